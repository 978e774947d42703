#pragma once

// Which file a path named, and which version of it: device, inode, size and both time stamps to
// the nanosecond. Equal identities are taken to mean equal contents, except for a file whose
// time stamps are too recent to tell a later write in the same clock tick apart ("unsettled").

#include <cstdint>
#include <filesystem>
#include <optional>

struct stat;

namespace qel::fs {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::int64_t ctime_ns = 0;

    bool operator==(const FileIdentity&) const = default;
};

FileIdentity identity_of(const struct stat& st);

// The identity of the regular file the path names (following links), if there is one.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);
// The same, with the watcher's tick when it was asked (earlier in the action, when the action's
// snapshot kept it).
std::optional<FileIdentity> file_identity(const std::filesystem::path& path,
                                          std::uint64_t& asked_at);

// Whether a change made now could leave the identity as it is: a time stamp within the last
// couple of seconds, or in the future.
bool is_unsettled(const FileIdentity& identity);

} // namespace qel::fs
