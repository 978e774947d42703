/*
 * Table-driven checks of `parse_command_line`, which turns a list of argument strings into a mode,
 * directories, options and an error text. One table holds lines that parse cleanly, one holds
 * lines that end in a usage error, and one covers the options of `generate`. A row is parsed on
 * its own and compared field by field with non-fatal expectations, so a wrong row does not hide
 * the ones after it.
 */
#include "lsp/cli/command_line.hpp"

#include <gtest/gtest.h>

namespace qel::lsp {
namespace {

using Mode = CommandLine::Mode;

// The lists start after the program name. `check` without a directory means ".", a repeated
// `--format` keeps the last value, and `--help` after `check` turns the mode into Help and leaves
// no directory, not even the default one.
TEST(CommandLine, ModesAndCheckArguments) {
    struct Case {
        std::vector<std::string> args;
        Mode mode;
        std::vector<std::string> dirs;
        CheckFormat format;
    };
    const Case cases[] = {
        {{}, Mode::Server, {}, CheckFormat::Text},
        {{"--stdio"}, Mode::Server, {}, CheckFormat::Text},
        {{"--version"}, Mode::Version, {}, CheckFormat::Text},
        {{"--help"}, Mode::Help, {}, CheckFormat::Text},
        {{"check"}, Mode::Check, {"."}, CheckFormat::Text},
        {{"check", "a", "b"}, Mode::Check, {"a", "b"}, CheckFormat::Text},
        {{"check", "--format", "json", "a"}, Mode::Check, {"a"}, CheckFormat::Json},
        {{"check", "a", "--format=json"}, Mode::Check, {"a"}, CheckFormat::Json},
        {{"check", "--format", "json", "--format", "text"}, Mode::Check, {"."}, CheckFormat::Text},
        // After "--" a directory may start with a dash.
        {{"check", "--", "--format"}, Mode::Check, {"--format"}, CheckFormat::Text},
        {{"check", "--help"}, Mode::Help, {}, CheckFormat::Text},
    };
    for (const Case& c : cases) {
        CommandLine parsed = parse_command_line(c.args);
        std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(parsed.mode, c.mode) << shown;
        EXPECT_EQ(parsed.dirs, c.dirs) << shown;
        EXPECT_EQ(parsed.format, c.format) << shown;
        EXPECT_EQ(parsed.error, "") << shown;
    }
}

// `--format` at the end of the line lacks a value, while `--format=` has an empty one, so the two
// give different messages. For `--stdio --verbose` the message names the second argument, since
// the first is valid alone.
TEST(CommandLine, EverythingElseIsAUsageErrorNamingTheCulprit) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {{"serve"}, "unexpected argument `serve`"},
        {{"--stdio", "--verbose"}, "unexpected argument `--verbose`"},
        {{"--version", "check"}, "unexpected argument `check`"},
        {{"-h"}, "unexpected argument `-h`"},
        {{"check", "--format"}, "`--format` needs a value: `text` or `json`"},
        {{"check", "--format", "xml"}, "unknown format `xml`; use `text` or `json`"},
        {{"check", "--format="}, "unknown format ``; use `text` or `json`"},
        {{"check", "-v", "dir"}, "unknown option `-v` for `check`"},
        {{"check", "--force"}, "unknown option `--force` for `check`"},
        {{"generate", "--dry-run"}, "unknown option `--dry-run` for `generate`"},
    };
    for (const Case& c : cases) {
        CommandLine parsed = parse_command_line(c.args);
        EXPECT_EQ(parsed.mode, Mode::UsageError) << c.error;
        EXPECT_EQ(parsed.error, c.error);
    }
}

// Options may stand before or after the directory. After "--" the same text is a directory:
// `generate -- --check` gives dirs {"--check"} and leaves `check_only` false.
TEST(CommandLine, GenerateOptions) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> dirs;
        bool check_only;
        bool force;
        CheckFormat format;
    };
    const Case cases[] = {
        {{"generate"}, {"."}, false, false, CheckFormat::Text},
        {{"generate", "--check", "w"}, {"w"}, true, false, CheckFormat::Text},
        {{"generate", "w", "--force", "--format", "json"}, {"w"}, false, true, CheckFormat::Json},
        {{"generate", "--", "--check"}, {"--check"}, false, false, CheckFormat::Text},
    };
    for (const Case& c : cases) {
        CommandLine parsed = parse_command_line(c.args);
        std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(parsed.mode, Mode::Generate) << shown;
        EXPECT_EQ(parsed.dirs, c.dirs) << shown;
        EXPECT_EQ(parsed.check_only, c.check_only) << shown;
        EXPECT_EQ(parsed.force, c.force) << shown;
        EXPECT_EQ(parsed.format, c.format) << shown;
    }
}

} // namespace
} // namespace qel::lsp
