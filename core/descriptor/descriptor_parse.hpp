#pragma once

#include "core/descriptor/descriptor.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace qel {

// Either the descriptor or the reason the whole file was rejected.
struct DescriptorParseResult {
    std::optional<Descriptor> descriptor;
    std::string error;

    explicit operator bool() const { return descriptor.has_value(); }
};

// Reads the whole text of one language descriptor file. Malformed TOML, a missing required key
// or a value of the wrong type rejects the file; unknown keys are ignored. Values are not
// judged beyond their type here (an empty id parses).
DescriptorParseResult parse_descriptor(std::string_view text);

} // namespace qel
