#pragma once

// Small readers shared by the package metadata readers: regular-expression captures, Python
// requirement strings, and the version text of a dependency entry in JSON, TOML or YAML.

#include "core/json_value.hpp"
#include "core/toml_value.hpp"
#include "core/yaml_value.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// Patterns are written as the metadata readers store them; `\s` means Unicode white space.

// Group 1 of the first pattern, in order, that matches `text` with group 1 taking part,
// trimmed. A pattern that does not compile is skipped.
std::optional<std::string> capture_first(std::string_view text,
                                         const std::vector<std::string_view>& patterns);

// Calls `on_match` for every non-overlapping match of `pattern` in `text`, left to right, with
// groups 1..n of the match (untrimmed; none for a group that did not take part), until it
// returns false. Nothing is collected, so a huge text costs no memory beyond the text.
using MatchCallback = std::function<bool(const std::vector<std::optional<std::string_view>>&)>;
void for_each_capture(std::string_view text, std::string_view pattern,
                      const MatchCallback& on_match);

struct DependencySpec {
    std::string name;
    std::string version; // operator and requirement, e.g. ">=2.0"; empty without an operator

    bool operator==(const DependencySpec&) const = default;
};

// Splits a requirement such as "requests >= 2.0". The operators are tried in a fixed order
// (">=", "<=", "==", "~=", "!=", ">", "<") and the first one present anywhere decides, even
// when another operator occurs earlier in the text.
DependencySpec split_dependency_spec(std::string_view spec);

// A string is the version; else a string member "version"; else the value's compact JSON.
std::string json_dependency_version(const json::Value& value);

// A string is the version; else a string key `version` of a table; else the value's TOML text.
std::string toml_dependency_version(const toml::Value& value);

// A string (tags looked through) is the version; else the value's YAML text, trimmed, or empty
// when it cannot be written.
std::string yaml_dependency_version(const yaml::Node& value);

} // namespace qel
