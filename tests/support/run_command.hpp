#pragma once

// Runs the server binary as a command-line tool and collects what it printed.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qel::testing {

struct CommandResult {
    std::optional<int> status; // none when the process did not end in time and was killed
    std::string out;
    std::string err;
};

// Standard input is a pipe that stays open and silent, so a process that wrongly starts serving
// never ends and is reported as such.
CommandResult run_server_command(const std::vector<std::string>& args,
                                 const std::filesystem::path& cwd,
                                 const std::vector<std::pair<std::string, std::string>>& env = {},
                                 std::chrono::milliseconds timeout = std::chrono::seconds(30));

} // namespace qel::testing
