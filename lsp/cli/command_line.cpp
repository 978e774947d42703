#include "lsp/cli/command_line.hpp"

#include "lsp/protocol/initialize_result.hpp"

#include <optional>

namespace qel::lsp {

namespace {

std::optional<CheckFormat> parse_format(const std::string& value) {
    if (value == "text") {
        return CheckFormat::Text;
    }
    if (value == "json") {
        return CheckFormat::Json;
    }
    return std::nullopt;
}

CommandLine usage_error(std::string message) {
    CommandLine out;
    out.mode = CommandLine::Mode::UsageError;
    out.error = std::move(message);
    return out;
}

CommandLine parse_check(const std::vector<std::string>& args) {
    CommandLine out;
    out.mode = CommandLine::Mode::Check;
    bool options_done = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
            out.dirs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
        } else if (arg == "--help") {
            out.mode = CommandLine::Mode::Help;
            return out;
        } else if (arg == "--format" || arg.rfind("--format=", 0) == 0) {
            std::string value;
            if (arg == "--format") {
                if (i + 1 == args.size()) {
                    return usage_error("`--format` needs a value: `text` or `json`");
                }
                value = args[++i];
            } else {
                value = arg.substr(9);
            }
            std::optional<CheckFormat> format = parse_format(value);
            if (!format) {
                return usage_error("unknown format `" + value + "`; use `text` or `json`");
            }
            out.format = *format;
        } else {
            return usage_error("unknown option `" + arg + "` for `check`");
        }
    }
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
        return parse_check(args);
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
    bool known = args[0] == "--stdio" || args[0] == "--version" || args[0] == "--help";
    return usage_error("unexpected argument `" + (known ? args[1] : args[0]) + "`");
}

std::string usage_text() {
    return "usage: qel-lsp [--stdio]\n"
           "       qel-lsp check [--format text|json] [DIR...]\n"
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
           "The log goes to standard error; set QEL_LSP_LOG to trace, debug, info, warn, error,\n"
           "critical or off.\n";
}

std::string version_text() {
    return std::string(server_name) + " " + server_version;
}

} // namespace qel::lsp
