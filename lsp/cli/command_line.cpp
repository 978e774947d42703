/*
 * Turns the program's arguments into one CommandLine value and supplies the help and version
 * texts. The first argument picks the mode; `check` and `generate` hand the whole list to a shared
 * parser, which collects directories and options from left to right. Nothing is printed or run
 * here: a mistake comes back as a CommandLine in UsageError mode with its message. The argument
 * list is expected without the program's name, since the first element is already read as a
 * subcommand or option.
 */
#include "lsp/cli/command_line.hpp"

#include "lsp/protocol/initialize_result.hpp"
#include "rpc/message.hpp"

#include <optional>

namespace qel::lsp {

namespace {

// The match is exact, so `JSON` or an empty value gives nullopt, and the caller words the error.
std::optional<CheckFormat> parse_format(const std::string& value) {
    if (value == "text") {
        return CheckFormat::Text;
    }
    if (value == "json") {
        return CheckFormat::Json;
    }
    return std::nullopt;
}

// Starts from a fresh CommandLine, so directories and options gathered before the mistake are
// dropped.
CommandLine usage_error(std::string message) {
    CommandLine out;
    out.mode = CommandLine::Mode::UsageError;
    out.error = std::move(message);
    return out;
}

// `check` and `generate` share their arguments; `generate` has two options more.
CommandLine parse_subcommand(const std::vector<std::string>& args, CommandLine::Mode mode) {
    CommandLine out;
    out.mode = mode;
    bool generate = mode == CommandLine::Mode::Generate;
    bool options_done = false;
    // Element 0 is the subcommand itself, kept in the list so that the error for an unknown option
    // can name it.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone `-`, an empty argument and everything after `--` count as directories. With
        // `check -- --help`, the directory is `--help` and no help is shown.
        if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
            out.dirs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
        } else if (arg == "--help") {
            // Help wins over whatever follows, which is not looked at, but a mistake further left
            // has already returned its error.
            out.mode = CommandLine::Mode::Help;
            return out;
        } else if (arg == "--format" || arg.rfind("--format=", 0) == 0) {
            std::string value;
            if (arg == "--format") {
                // The value is the next argument, so one has to exist before `++i` steps onto it.
                // That step also keeps the loop from reading the value again as a directory.
                if (i + 1 == args.size()) {
                    return usage_error("`--format` needs a value: `text` or `json`");
                }
                value = args[++i];
            } else {
                // 9 is the length of `--format=`: `--format=json` leaves `json`, and a bare
                // `--format=` leaves an empty value that is refused below.
                value = arg.substr(9);
            }
            std::optional<CheckFormat> format = parse_format(value);
            if (!format) {
                return usage_error("unknown format `" + value + "`; use `text` or `json`");
            }
            // When the option is repeated, the last value holds.
            out.format = *format;
        } else if (generate && arg == "--check") {
            out.check_only = true;
        } else if (generate && arg == "--force") {
            out.force = true;
        } else {
            return usage_error("unknown option `" + arg + "` for `" + args[0] + "`");
        }
    }
    // The default can only be set after the loop, once it is certain that no directory was given.
    if (out.dirs.empty()) {
        out.dirs.push_back(".");
    }
    return out;
}

} // namespace

CommandLine parse_command_line(const std::vector<std::string>& args) {
    if (args.empty() || (args.size() == 1 && args[0] == "--stdio")) {
        return CommandLine{};
    }
    if (args[0] == "check") {
        return parse_subcommand(args, CommandLine::Mode::Check);
    }
    if (args[0] == "generate") {
        return parse_subcommand(args, CommandLine::Mode::Generate);
    }
    if (args.size() == 1 && args[0] == "--version") {
        CommandLine out;
        out.mode = CommandLine::Mode::Version;
        return out;
    }
    if (args.size() == 1 && args[0] == "--help") {
        CommandLine out;
        out.mode = CommandLine::Mode::Help;
        return out;
    }
    // A lone known option has returned above, so here it must have something after it and
    // `args[1]` exists. `--version x` complains about `x`, while `serve x` complains about
    // `serve`.
    bool known = args[0] == "--stdio" || args[0] == "--version" || args[0] == "--help";
    return usage_error("unexpected argument `" + (known ? args[1] : args[0]) + "`");
}

// The options and defaults described here are written by hand, so a change to the parser above
// needs the same change in this text.
std::string usage_text() {
    return "usage: qel-lsp [--stdio]\n"
           "       qel-lsp check [--format text|json] [DIR...]\n"
           "       qel-lsp generate [--check] [--force] [--format text|json] [DIR...]\n"
           "       qel-lsp --version | --help\n"
           "\n"
           "Without arguments (or with --stdio) qel-lsp is a language server speaking the\n"
           "Language Server Protocol on standard input and output; editors start it this way.\n"
           "\n"
           "check    treats each DIR (default: the current directory) as a workspace root and\n"
           "         prints the findings of every authoring document of every enabled package\n"
           "         and of every qel.config.toml, as `path:line:col: error|warning: message`,\n"
           "         then a summary. --format json prints one JSON array instead.\n"
           "         Exit status: 0 without errors, 1 with errors, 2 for a usage error or a\n"
           "         directory that cannot be read.\n"
           "\n"
           "generate writes the files generated from the documents of every enabled package\n"
           "         under each DIR, as check finds them, and the package's .qel/manifest.toml.\n"
           "         A package with error findings is not written; a file that qel did not\n"
           "         write, or that was edited by hand since, is not replaced (--force replaces\n"
           "         hand edits). Outputs that are no longer generated are removed.\n"
           "         --check writes nothing and exits 1 when anything is out of date.\n"
           "         Exit status as for check; 1 also when a file was refused.\n"
           "\n"
           "The log goes to standard error; set QEL_LSP_LOG to trace, debug, info, warn, error,\n"
           "critical or off.\n";
}

// Adds no line break at the end, unlike the usage text, which brings its own.
std::string version_text() {
    return std::string(server_name) + " " + server_version;
}

} // namespace qel::lsp
