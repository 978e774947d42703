#pragma once

// What the process was asked to do. Editors start us without arguments or with `--stdio`;
// everything else is for people and CI.

#include <string>
#include <vector>

namespace qel::lsp {

enum class CheckFormat { Text, Json };

struct CommandLine {
    enum class Mode { Server, Version, Help, Check, Generate, UsageError };
    Mode mode = Mode::Server;
    std::vector<std::string> dirs; // check, generate: the workspace roots, "." when none given
    CheckFormat format = CheckFormat::Text;
    bool check_only = false; // generate --check
    bool force = false;      // generate --force
    std::string error;       // usage error: what was wrong
};

// `args` without the program name.
CommandLine parse_command_line(const std::vector<std::string>& args);

std::string usage_text();

// "qel-lsp 0.4.0alpha": the name and version of the initialize reply.
std::string version_text();

} // namespace qel::lsp
