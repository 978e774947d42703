/*
 * Hands out named spdlog loggers that share one stderr sink, and sets their level from the
 * environment. One mutex covers the remembered level as well as the lookup and registration of
 * loggers. install_log reaches loggers that already exist through spdlog's registry, and later
 * ones take the remembered level when they are created, so the two may be called in either order.
 */
#include "rpc/log.hpp"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace rpc {

namespace {

std::mutex& registry_mutex() {
    static std::mutex m;
    return m;
}

spdlog::level::level_enum& current_level() {
    static spdlog::level::level_enum level = spdlog::level::info;
    return level;
}

spdlog::sink_ptr shared_sink() {
    static spdlog::sink_ptr sink = [] {
        auto s = std::make_shared<spdlog::sinks::stderr_sink_mt>();
        // The Z in the pattern is literal text, so the formatter must be told to print UTC; its
        // default is local time.
        s->set_formatter(std::make_unique<spdlog::pattern_formatter>(
            "%Y-%m-%dT%H:%M:%S.%fZ %l %n: %v", spdlog::pattern_time_type::utc));
        return s;
    }();
    return sink;
}

} // namespace

// Only ASCII case is folded, so "WARN" is accepted, but nothing is trimmed: " debug" gives none.
std::optional<spdlog::level::level_enum> parse_log_level(std::string_view text) {
    std::string lower;
    for (char c : text) {
        lower.push_back(static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c));
    }
    if (lower == "trace") {
        return spdlog::level::trace;
    }
    if (lower == "debug") {
        return spdlog::level::debug;
    }
    if (lower == "info") {
        return spdlog::level::info;
    }
    if (lower == "warn" || lower == "warning") {
        return spdlog::level::warn;
    }
    if (lower == "error") {
        return spdlog::level::err;
    }
    if (lower == "critical") {
        return spdlog::level::critical;
    }
    if (lower == "off") {
        return spdlog::level::off;
    }
    return std::nullopt;
}

void install_log() {
    spdlog::level::level_enum level = spdlog::level::info;
    if (const char* value = std::getenv(log_level_variable)) {
        level = parse_log_level(value).value_or(spdlog::level::info);
    }
    std::lock_guard lock(registry_mutex());
    current_level() = level;
    spdlog::apply_all([level](const std::shared_ptr<spdlog::logger>& l) { l->set_level(level); });
}

std::shared_ptr<spdlog::logger> logger(const std::string& origin) {
    std::lock_guard lock(registry_mutex());
    // Lookup and registration share one lock because spdlog throws when a name is registered
    // twice, which two threads asking for the same new origin could cause.
    if (auto existing = spdlog::get(origin)) {
        return existing;
    }
    auto created = std::make_shared<spdlog::logger>(origin, shared_sink());
    created->set_level(current_level());
    // Trace is the lowest level, so each line that gets logged is flushed at once.
    created->flush_on(spdlog::level::trace);
    spdlog::register_logger(created);
    return created;
}

} // namespace rpc
