#pragma once

// Typed readers for single configuration values. Each one reports a wrongly typed value as a
// diagnostic on the configuration file (no line, no column) and hands back a usable result,
// so a merge never stops at the first bad key. `key` is the key as the user wrote it.

#include "core/config/config.hpp"
#include "core/diagnostics.hpp"
#include "core/lang.hpp"
#include "core/toml_value.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// Appends the error "config `{key}` must be {what}".
void report_must_be(const std::filesystem::path& path, std::string_view key, std::string_view what,
                    RunState& run_state);

// A boolean's value; false (with an error) for anything else.
bool bool_value(const toml::Value& value, const std::filesystem::path& path, std::string_view key,
                RunState& run_state);

// A string's text; the empty text (with an error) for anything else.
std::string string_value(const toml::Value& value, const std::filesystem::path& path,
                         std::string_view key, RunState& run_state);

// The non-empty strings of an array, in order. Each non-string element is reported and
// dropped; a value that is no array is reported and gives the empty list.
std::vector<std::string> string_array_value(const toml::Value& value,
                                            const std::filesystem::path& path, std::string_view key,
                                            RunState& run_state);

// `expected` when the value is exactly that string; none (with an error) otherwise.
std::optional<std::string> canonical_root_value(const toml::Value& value,
                                                const std::filesystem::path& path,
                                                std::string_view key, std::string_view expected,
                                                RunState& run_state);

// A string is trimmed: empty is the default state, "false" disables, anything else is the
// command. The boolean false disables. Anything else is reported and gives the default state.
CommandSetting optional_command_setting(const toml::Value& value, const std::filesystem::path& path,
                                        std::string_view key, RunState& run_state);

// "warn", "error" or "allow"; none (with an error) otherwise.
std::optional<DiagnosticPolicy> check_diagnostic_policy_value(const toml::Value& value,
                                                              const std::filesystem::path& path,
                                                              std::string_view key,
                                                              RunState& run_state);

// A configuration key names a language when it is non-empty and only holds ASCII letters,
// digits, `-` and `_`. The language keeps the key's spelling.
std::optional<Lang> lang_from_key(std::string_view key);

// Whether a lower-case label may be given an override title.
bool is_supported_label(std::string_view label);

// Appends the warning "ignoring unsupported {what} `{key}`".
void warn_unsupported(std::string_view what, std::string_view key,
                      const std::filesystem::path& path, RunState& run_state);

// "x", "x.y" or "x.y.z" after trimming, each part an unsigned 32-bit decimal that may start
// with "+"; none for anything else.
std::optional<DoctorVersionFloor> parse_version_floor(std::string_view text);

} // namespace qel
