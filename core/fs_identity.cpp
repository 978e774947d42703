/*
 * Finds the identity of the regular file a path names, from the thread's snapshot if it already
 * holds one, else by `stat`, and judges whether its time stamps are too recent to rely on.
 */
#include "core/fs_identity.hpp"

#include "core/fs_deps.hpp"
#include "core/fs_watch.hpp"
#include "core/nul_path.hpp"

#include <ctime>
#include <sys/stat.h>

namespace qel::fs {

namespace {

// Wide enough for file systems that stamp times from a coarse clock, or in whole seconds.
constexpr std::int64_t settle_ns = 2'000'000'000;

std::int64_t ns_of(const struct timespec& ts) {
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

} // namespace

FileIdentity identity_of(const struct stat& st) {
    return FileIdentity{
        static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
        static_cast<std::int64_t>(st.st_size), ns_of(st.st_mtim), ns_of(st.st_ctim)};
}

std::optional<FileIdentity> file_identity(const std::filesystem::path& path,
                                          std::uint64_t& asked_at) {
    SnapshotAnswer<std::optional<FileIdentity>>* kept = snapshot_identity(path);
    // The outer optional tells whether the path was asked before; an empty identity inside it is
    // an answer too, so a missing file isn't looked up again.
    if (kept != nullptr && kept->answer.has_value()) {
        asked_at = kept->asked_at;
        return *kept->answer;
    }
    // Read before `stat`, so that an event handled meanwhile gets a later tick than this answer.
    asked_at = watch_tick_now();
    std::optional<FileIdentity> identity;
    struct stat st {};
    // `stat` would stop at an embedded NUL and look at a shorter path.
    if (!holds_nul_byte(path) && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        identity = identity_of(st);
    }
    if (kept != nullptr) {
        kept->answer = identity;
        kept->asked_at = asked_at;
    }
    return identity;
}

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
    std::uint64_t asked_at = 0;
    return file_identity(path, asked_at);
}

bool is_unsettled(const FileIdentity& identity) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // With the clock at 10 s the limit is 8 s: stamps of 8 s, 9 s or even 12 s are unsettled.
    std::int64_t limit = ns_of(now) - settle_ns;
    return identity.mtime_ns >= limit || identity.ctime_ns >= limit;
}

} // namespace qel::fs
