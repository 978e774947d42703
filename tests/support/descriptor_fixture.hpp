#pragma once

// Descriptor files for fixture trees: the smallest text that parses, with the fields the
// registry and resolution look at.

#include "core/toml_value.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qel::testing {

struct LangSpec {
    std::string id;
    std::vector<std::string> match_suffixes;
    std::vector<std::string> aliases;
    std::optional<std::string> primary_ext; // the id when not given
    // Lines under `[files.source]` and `[files.test]` besides `extension`.
    std::string source_rule;
    std::string test_rule;
    std::string source_extension = "out";
    std::string test_extension = "out";
    // Appended at the end, for further tables such as `[[special_files]]`.
    std::string extra;
};

// A language with the fields most fixtures set; the others keep their defaults.
inline LangSpec lang(std::string id, std::vector<std::string> match_suffixes = {},
                     std::vector<std::string> aliases = {},
                     std::optional<std::string> primary_ext = std::nullopt) {
    LangSpec spec;
    spec.id = std::move(id);
    spec.match_suffixes = std::move(match_suffixes);
    spec.aliases = std::move(aliases);
    spec.primary_ext = std::move(primary_ext);
    return spec;
}

inline std::string toml_string(const std::string& text) {
    return toml::render(toml::Value::of_string(text));
}

inline std::string toml_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += (i == 0 ? "" : ", ") + toml_string(items[i]);
    }
    return out + "]";
}

inline std::string descriptor_toml(const LangSpec& spec) {
    std::string ext = spec.primary_ext.value_or(spec.id);
    return "id = " + toml_string(spec.id) + "\n" +
           "match_suffixes = " + toml_list(spec.match_suffixes) + "\n" +
           "aliases = " + toml_list(spec.aliases) + "\n" +
           "[language]\nprimary_ext = " + toml_string(ext) + "\n" +
           "[files.source]\nextension = " + toml_string(spec.source_extension) + "\n" +
           spec.source_rule + "\n" +
           "[files.test]\nextension = " + toml_string(spec.test_extension) + "\n" + spec.test_rule +
           "\n" + spec.extra + "\n";
}

} // namespace qel::testing
