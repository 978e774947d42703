#pragma once

#include <memory>
#include <optional>
#include <spdlog/logger.h>
#include <string>
#include <string_view>

namespace rpc {

// The environment variable that selects the log level ("trace", "debug", "info", "warn",
// "error", "critical", "off"). Unset or unreadable means "info".
inline constexpr const char* log_level_variable = "QEL_LSP_LOG";

// Installs the stderr log. Standard output is left to protocol messages alone.
void install_log();

// Parses a level name; none for anything unknown.
std::optional<spdlog::level::level_enum> parse_log_level(std::string_view text);

// A logger whose name is the origin shown on each line. All of them share one stderr sink.
std::shared_ptr<spdlog::logger> logger(const std::string& origin);

} // namespace rpc
