/*
 * Table-driven checks of the functions that turn one parsed TOML value, or one short text, into a
 * typed setting. The value readers take the value, the config path, the key name and a RunState;
 * on bad input they return a fallback and append a diagnostic there, so a test looks at both. The
 * parsers for language keys, version floors and policy names take only text and answer with an
 * empty optional instead. Each table row gets a fresh RunState, which keeps its diagnostics out of
 * the next row.
 */
#include "core/config/config_values.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel {
namespace {

using toml::Value;

const std::filesystem::path config_path = "/ws/qel.config.toml";

Value str(std::string text) {
    return Value::of_string(std::move(text));
}
Value boolean(bool b) {
    return Value::of_boolean(b);
}
Value integer(std::int64_t i) {
    return Value::of_integer(i);
}
Value array(toml::Array items) {
    return Value::of_array(std::move(items));
}

// Reduces the diagnostics to their texts, in the order they were reported, and checks on the way
// that each carries the config path and no line or column.
std::vector<std::string> messages(const RunState& rs) {
    std::vector<std::string> out;
    for (const Diagnostic& d : rs.diagnostics) {
        EXPECT_EQ(d.path, config_path);
        EXPECT_FALSE(d.line.has_value());
        EXPECT_FALSE(d.column.has_value());
        out.push_back(d.message);
    }
    return out;
}

using Messages = std::vector<std::string>;

// There is no coercion: the string "true" and the integer 1 both give false plus an error. Only
// the diagnostic tells that fallback from a real `false`.
TEST(ConfigValues, BoolValue) {
    struct Case {
        Value value;
        bool expected;
        Messages diagnostics;
    } cases[] = {
        {boolean(true), true, {}},
        {boolean(false), false, {}},
        {str("true"), false, {"config `enabled` must be a boolean"}},
        {integer(1), false, {"config `enabled` must be a boolean"}},
    };
    for (const Case& c : cases) {
        RunState rs;
        EXPECT_EQ(bool_value(c.value, config_path, "enabled", rs), c.expected);
        EXPECT_EQ(messages(rs), c.diagnostics) << toml::render(c.value);
        for (const Diagnostic& d : rs.diagnostics) {
            EXPECT_EQ(d.severity, Severity::Error);
        }
    }
}

// An empty string is valid and silent. A wrong type also yields an empty string, but with a
// diagnostic.
TEST(ConfigValues, StringValueKeepsTextUnchanged) {
    struct Case {
        Value value;
        std::string expected;
        Messages diagnostics;
    } cases[] = {
        {str("  spaced  "), "  spaced  ", {}},
        {str(""), "", {}},
        {integer(3), "", {"config `source_out` must be a string"}},
        {array({str("a")}), "", {"config `source_out` must be a string"}},
    };
    for (const Case& c : cases) {
        RunState rs;
        EXPECT_EQ(string_value(c.value, config_path, "source_out", rs), c.expected);
        EXPECT_EQ(messages(rs), c.diagnostics) << toml::render(c.value);
    }
}

// One bad item does not spoil the list. In `[1, "a", true]` the integer and the boolean add one
// message each, while "a" is still returned. Empty strings vanish without a message, and the order
// is kept, not sorted.
TEST(ConfigValues, StringArrayDropsEmptiesAndReportsEachNonString) {
    struct Case {
        Value value;
        std::vector<std::string> expected;
        Messages diagnostics;
    } cases[] = {
        {array({str("b"), str("a")}), {"b", "a"}, {}},
        {array({str("a"), str(""), str("b")}), {"a", "b"}, {}},
        {array({integer(1), str("a"), boolean(true)}),
         {"a"},
         {"config `excludes` must contain only strings",
          "config `excludes` must contain only strings"}},
        {array({}), {}, {}},
        {str("a"), {}, {"config `excludes` must be an array of strings"}},
    };
    for (const Case& c : cases) {
        RunState rs;
        EXPECT_EQ(string_array_value(c.value, config_path, "excludes", rs), c.expected);
        EXPECT_EQ(messages(rs), c.diagnostics) << toml::render(c.value);
    }
}

// The comparison is by exact text, not by path meaning, so `.qel/source/` with its trailing slash
// is refused.
TEST(ConfigValues, CanonicalRootOnlyAcceptsTheExpectedText) {
    struct Case {
        Value value;
        std::optional<std::string> expected;
        Messages diagnostics;
    } cases[] = {
        {str(".qel/source"), ".qel/source", {}},
        {str("docs"), std::nullopt, {"config `source_md` must be `.qel/source`"}},
        {str(".qel/source/"), std::nullopt, {"config `source_md` must be `.qel/source`"}},
        {integer(1), std::nullopt, {"config `source_md` must be a string"}},
    };
    for (const Case& c : cases) {
        RunState rs;
        EXPECT_EQ(canonical_root_value(c.value, config_path, "source_md", ".qel/source", rs),
                  c.expected);
        EXPECT_EQ(messages(rs), c.diagnostics) << toml::render(c.value);
    }
}

// Text is trimmed first, including the no-break space U+00A0, and only then compared: blank text
// means the default, and ` false ` disables just as the boolean does. The match is case-sensitive,
// so `False` is taken as a command. The boolean `true` is an error that leaves the default.
TEST(ConfigValues, OptionalCommandSettingHasThreeStates) {
    const CommandSetting default_state;
    const CommandSetting disabled = CommandSetting::disabled_state();
    const std::string wrong = "config `lint` must be a string or false";
    struct Case {
        Value value;
        CommandSetting expected;
        Messages diagnostics;
    } cases[] = {
        {str("ruff check ."), CommandSetting::of_command("ruff check ."), {}},
        {str("\t ruff check .\u00a0\n"), CommandSetting::of_command("ruff check ."), {}},
        {str(""), default_state, {}},
        {str("   "), default_state, {}},
        {str("false"), disabled, {}},
        {str(" false "), disabled, {}},
        {str("False"), CommandSetting::of_command("False"), {}},
        {boolean(false), disabled, {}},
        {boolean(true), default_state, {wrong}},
        {integer(0), default_state, {wrong}},
    };
    for (const Case& c : cases) {
        RunState rs;
        EXPECT_EQ(optional_command_setting(c.value, config_path, "lint", rs), c.expected)
            << toml::render(c.value);
        EXPECT_EQ(messages(rs), c.diagnostics) << toml::render(c.value);
    }
}

// An unknown name and a value that is no string get different messages, but both yield no policy.
// Case matters: `Warn` is refused.
TEST(ConfigValues, DiagnosticPolicyValue) {
    const std::string bad = "config `legacy_tables` must be `warn`, `error`, or `allow`";
    struct Case {
        Value value;
        std::optional<DiagnosticPolicy> expected;
        Messages diagnostics;
    } cases[] = {
        {str("warn"), DiagnosticPolicy::Warn, {}},
        {str("error"), DiagnosticPolicy::Error, {}},
        {str("allow"), DiagnosticPolicy::Allow, {}},
        {str("Warn"), std::nullopt, {bad}},
        {str("deny"), std::nullopt, {bad}},
        {boolean(true), std::nullopt, {"config `legacy_tables` must be a string"}},
    };
    for (const Case& c : cases) {
        RunState rs;
        EXPECT_EQ(check_diagnostic_policy_value(c.value, config_path, "legacy_tables", rs),
                  c.expected);
        EXPECT_EQ(messages(rs), c.diagnostics) << toml::render(c.value);
    }
}

// A key keeps its case and may hold ASCII letters, digits, hyphens and underscores; even a lone
// `-` passes.
TEST(ConfigValues, LangFromKey) {
    for (const char* key : {"python", "TypeScript", "c-sharp", "py_3", "9", "-", "_"}) {
        EXPECT_EQ(lang_from_key(key), std::optional<Lang>(key)) << key;
    }
    // The key is not trimmed before the check, so a trailing newline is enough to refuse it.
    for (const char* key : {"", "f#", "c++", "py thon", "日本", "a.b", "python\n"}) {
        EXPECT_EQ(lang_from_key(key), std::nullopt) << key;
    }
}

TEST(ConfigValues, SupportedLabelsAreExactlyTheSixteen) {
    for (const char* label :
         {"test", "from", "kind", "name", "rules", "cases", "source", "covers", "expose", "target",
          "purpose", "exposes", "summary", "version", "contract", "architecture"}) {
        EXPECT_TRUE(is_supported_label(label)) << label;
    }
    // Near misses: labels match as whole text, without case folding or trimming, so `purpose `
    // fails although `purpose` is listed.
    for (const char* label : {"Purpose", "api", "", "imports", "exports", "tests", "purpose "}) {
        EXPECT_FALSE(is_supported_label(label)) << label;
    }
}

TEST(ConfigValues, WarnUnsupportedIsAWarning) {
    RunState rs;
    warn_unsupported("adapter config `python`", "foo", config_path, rs);
    ASSERT_EQ(rs.diagnostics.size(), 1u);
    EXPECT_EQ(
        rs.diagnostics[0],
        Diagnostic::warning(config_path, "ignoring unsupported adapter config `python` `foo`"));
}

// Takes one to three dot-separated parts and fills missing ones with 0, so `3` becomes 3.0.0.
// Outer blanks are trimmed but inner ones are not, and each part may have its own plus sign and
// leading zeros. A part must fit 32 unsigned bits: 4294967295 passes, while 4294967296 yields
// nothing instead of wrapping.
TEST(ConfigValues, VersionFloorText) {
    using Floor = DoctorVersionFloor;
    struct Case {
        const char* text;
        std::optional<Floor> expected;
    } cases[] = {
        {"3.11", Floor{3, 11, 0}},
        {"3", Floor{3, 0, 0}},
        {"1.2.3", Floor{1, 2, 3}},
        {" 3.1 ", Floor{3, 1, 0}},
        {"+3.+1", Floor{3, 1, 0}},
        {"007.0", Floor{7, 0, 0}},
        {"4294967295", Floor{4294967295u, 0, 0}},
        {"4294967296", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"3.11.2.1", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"v3", std::nullopt},
        {"3..1", std::nullopt},
        {"3.", std::nullopt},
        {".3", std::nullopt},
        {"+", std::nullopt},
        {"-1", std::nullopt},
        {"3. 1", std::nullopt},
        {"3.1a", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_version_floor(c.text), c.expected) << '"' << c.text << '"';
    }
}

// The round trip catches a name known in only one direction. The literal checks below pin the
// spelling, which could otherwise change on both sides unnoticed.
TEST(ConfigValues, PolicyNamesRoundTrip) {
    for (LinkPolicy p : {LinkPolicy::WikiOnly, LinkPolicy::MarkdownOnly, LinkPolicy::Mixed}) {
        EXPECT_EQ(parse_link_policy(link_policy_name(p)), p);
    }
    EXPECT_EQ(link_policy_name(LinkPolicy::WikiOnly), "wiki-only");
    EXPECT_EQ(link_policy_name(LinkPolicy::MarkdownOnly), "markdown-only");
    EXPECT_EQ(parse_link_policy("wiki"), std::nullopt);
    EXPECT_EQ(parse_diagnostic_policy("allow"), DiagnosticPolicy::Allow);
}

} // namespace
} // namespace qel
