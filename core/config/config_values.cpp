/*
 * Turns single TOML values into typed settings and checks the small texts used as keys or
 * versions. A reader tests the value's type first; on a mismatch it adds a finding to the caller's
 * `RunState` through `report_must_be` and returns a fallback. Where the fallback is an empty
 * optional, the caller can keep its earlier setting; the other fallbacks are ordinary values that
 * look like any other result. The helpers that take only a text report nothing and leave the
 * message to their caller.
 */
#include "core/config/config_values.hpp"

#include "core/text.hpp"

#include <array>
#include <limits>

namespace qel {

namespace {

std::string ticked(std::string_view text) {
    std::string out = "`";
    out += text;
    out += "`";
    return out;
}

bool is_lang_char(char c) {
    // Spelled out as ASCII ranges, so the answer depends on neither the locale nor the signedness
    // of `char`.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// Drops at most one leading plus: "+7" gives 7, while "+" alone is empty and "++7" stops at the
// second plus, so both give none. Leading zeros are accepted, so "007" is 7.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    // Wider than the result on purpose: before each step the value is at most 4294967295, so ten
    // times that plus 9 still fits. "4294967296" is turned down at its last digit, when 429496729
    // * 10 + 6 passes the limit.
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked per digit so long runs of digits cannot wrap the accumulator.
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

} // namespace

// `what` goes into the message as it is, so a caller that wants backticks around a literal has to
// pass them.
void report_must_be(const std::filesystem::path& path, std::string_view key, std::string_view what,
                    RunState& run_state) {
    std::string message = "config " + ticked(key) + " must be ";
    message += what;
    run_state.diagnostics.push_back(Diagnostic::error(path, std::move(message)));
}

bool bool_value(const toml::Value& value, const std::filesystem::path& path, std::string_view key,
                RunState& run_state) {
    if (value.is_boolean()) {
        return value.boolean;
    }
    report_must_be(path, key, "a boolean", run_state);
    return false;
}

std::string string_value(const toml::Value& value, const std::filesystem::path& path,
                         std::string_view key, RunState& run_state) {
    if (value.is_string()) {
        return value.string;
    }
    report_must_be(path, key, "a string", run_state);
    return {};
}

std::vector<std::string> string_array_value(const toml::Value& value,
                                            const std::filesystem::path& path, std::string_view key,
                                            RunState& run_state) {
    std::vector<std::string> out;
    if (!value.is_array()) {
        report_must_be(path, key, "an array of strings", run_state);
        return out;
    }
    for (const toml::Value& item : value.array) {
        // A bad element costs one finding and the rest are still read: `["a", 1, "", "b"]` gives
        // "a" and "b" with one error, the empty string being dropped silently.
        if (!item.is_string()) {
            run_state.diagnostics.push_back(
                Diagnostic::error(path, "config " + ticked(key) + " must contain only strings"));
            continue;
        }
        if (!item.string.empty()) {
            out.push_back(item.string);
        }
    }
    return out;
}

std::optional<std::string> canonical_root_value(const toml::Value& value,
                                                const std::filesystem::path& path,
                                                std::string_view key, std::string_view expected,
                                                RunState& run_state) {
    if (!value.is_string()) {
        report_must_be(path, key, "a string", run_state);
        return std::nullopt;
    }
    // The comparison is on the raw text, without path normalization, so ".qel/source/" does not
    // match ".qel/source".
    if (value.string != expected) {
        report_must_be(path, key, ticked(expected), run_state);
        return std::nullopt;
    }
    return value.string;
}

CommandSetting optional_command_setting(const toml::Value& value, const std::filesystem::path& path,
                                        std::string_view key, RunState& run_state) {
    if (value.is_string()) {
        // `command` is a view into the TOML value, which is why the text is copied into a string
        // of its own before it is returned.
        std::string_view command = trim(value.string);
        if (command.empty()) {
            return CommandSetting::default_state();
        }
        if (command == "false") {
            return CommandSetting::disabled_state();
        }
        return CommandSetting::of_command(std::string(command));
    }
    // Only false has a meaning as a boolean; true falls through to the error below.
    if (value.is_boolean() && !value.boolean) {
        return CommandSetting::disabled_state();
    }
    report_must_be(path, key, "a string or false", run_state);
    return CommandSetting::default_state();
}

std::optional<DiagnosticPolicy> check_diagnostic_policy_value(const toml::Value& value,
                                                              const std::filesystem::path& path,
                                                              std::string_view key,
                                                              RunState& run_state) {
    if (!value.is_string()) {
        report_must_be(path, key, "a string", run_state);
        return std::nullopt;
    }
    // The text is not trimmed here, unlike a command setting, so " warn" is rejected.
    std::optional<DiagnosticPolicy> policy = parse_diagnostic_policy(value.string);
    if (!policy) {
        report_must_be(path, key, "`warn`, `error`, or `allow`", run_state);
    }
    return policy;
}

std::optional<Lang> lang_from_key(std::string_view key) {
    if (key.empty()) {
        return std::nullopt;
    }
    for (char c : key) {
        if (!is_lang_char(c)) {
            return std::nullopt;
        }
    }
    return Lang(key);
}

// Compares exactly, so the caller has to lower-case the label first, as `apply_labels` does.
bool is_supported_label(std::string_view label) {
    static constexpr std::array<std::string_view, 16> labels = {
        "test",   "from",   "kind",    "name",    "rules",   "cases",   "source",   "covers",
        "expose", "target", "purpose", "exposes", "summary", "version", "contract", "architecture"};
    for (std::string_view known : labels) {
        if (label == known) {
            return true;
        }
    }
    return false;
}

void warn_unsupported(std::string_view what, std::string_view key,
                      const std::filesystem::path& path, RunState& run_state) {
    std::string message = "ignoring unsupported ";
    message += what;
    message += " " + ticked(key);
    run_state.diagnostics.push_back(Diagnostic::warning(path, std::move(message)));
}

std::optional<DoctorVersionFloor> parse_version_floor(std::string_view text) {
    text = trim(text);
    std::array<std::uint32_t, 3> parts{};
    std::size_t count = 0;
    // Takes one dotted part per round. "1.2" stores 1, then 2, and leaves the third part at its
    // initial 0, giving 1.2.0.
    for (;;) {
        std::size_t dot = text.find('.');
        // Without a dot, `dot` is `npos` and `substr` takes all that is left, so the last part
        // needs no case of its own.
        std::string_view part = text.substr(0, dot);
        if (count == parts.size()) {
            return std::nullopt;
        }
        std::optional<std::uint32_t> number = parse_u32(part);
        if (!number) {
            return std::nullopt;
        }
        parts[count++] = *number;
        if (dot == std::string_view::npos) {
            break;
        }
        text.remove_prefix(dot + 1);
    }
    return DoctorVersionFloor{parts[0], parts[1], parts[2]};
}

} // namespace qel
