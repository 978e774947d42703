#pragma once

// Output path patterns of `qel.config.toml` (`output.source`, `output.test` and the override
// rules), such as "{source_out}/{module}.{ext}".

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

// The values a pattern may name.
struct OutputPatternContext {
    std::string source_out;
    std::string test_out;
    std::string module;
    std::string ext;
};

// Either the expanded text or the reason the pattern is unusable.
struct PatternExpansion {
    std::optional<std::string> text;
    std::string error;

    explicit operator bool() const { return text.has_value(); }
};

// "{{" and "}}" are literal braces; "{name}" is a placeholder for one of the context's fields.
PatternExpansion expand_output_pattern(std::string_view pattern,
                                       const OutputPatternContext& context);

// A path as pattern text: invalid UTF-8 replaced, and "/" as the only separator so that the
// same configuration expands alike on every platform.
std::string path_pattern_value(const std::filesystem::path& path);

} // namespace qel
