#pragma once

#include "core/descriptor/descriptor.hpp"
#include "core/descriptor/toml_fields.hpp"
#include "core/toml_value.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace qel {

// Either the descriptor or the reason the whole file was rejected, with where the reason is
// (unknown when the file as a whole is concerned, as for a key missing from the root table).
struct DescriptorParseResult {
    std::optional<Descriptor> descriptor;
    std::string error;
    toml::Position error_at;
    // Keys of a file that parsed which no part of the format knows: most often a misspelling.
    std::vector<UnknownKey> unknown_keys;

    explicit operator bool() const { return descriptor.has_value(); }
};

// Reads the whole text of one language descriptor file. Malformed TOML, a missing required key
// or a value of the wrong type rejects the file; unknown keys are listed but do not reject it.
// Values are not judged beyond their type here (an empty id parses).
DescriptorParseResult parse_descriptor(std::string_view text);

// What a descriptor that was rejected still says about the language it meant to define, read
// leniently: its id (empty when it names none) and every key documents could reach it by (id,
// aliases, suffixes and primary extension). A text that is not TOML is read line by line.
struct DescriptorClaim {
    std::string id;
    std::vector<std::string> keys;
};
DescriptorClaim salvage_descriptor_claim(std::string_view text);

} // namespace qel
