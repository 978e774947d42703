/*
 * Puts questions to the file system (contents, existence, type, listings, working directory) and
 * notes them for the recorders active on the calling thread. The content readers all end in one
 * shared read, which first looks for kept bytes under the file's present identity and otherwise
 * goes to the disk. An answer's watcher tick is taken before the system is asked, so that a change
 * made meanwhile counts as later than the answer. Failed system calls come back as values in the
 * results.
 */
#include "core/fs.hpp"

#include "core/cache_switch.hpp"
#include "core/fs_cache.hpp"
#include "core/fs_deps.hpp"
#include "core/fs_watch.hpp"
#include "core/hash.hpp"
#include "core/nul_path.hpp"
#include "core/text.hpp"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::fs {

namespace stdfs = std::filesystem;

namespace {

std::string os_error_text(int err) {
    return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

// `identity` is set only when the read succeeded.
struct RawRead {
    ReadResult result;
    std::optional<FileIdentity> identity;
};

// Type, size and identity are asked of the open descriptor and not of the path, so they belong to
// the very file whose bytes are read, even if another is renamed over the path meanwhile.
RawRead read_from_disk(const stdfs::path& path, std::uintmax_t max_size) {
    if (holds_nul_byte(path)) {
        return {{std::nullopt, os_error_text(ENOENT)}, {}};
    }
    // Non-blocking, so a FIFO or a device cannot hang the reader; only regular files are read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return {{std::nullopt, os_error_text(errno)}, {}};
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved first, because `close` may overwrite errno.
        int err = errno;
        ::close(fd);
        return {{std::nullopt, os_error_text(err)}, {}};
    }
    // Opening a directory read-only succeeds, so it has to be turned away here.
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return {{std::nullopt, os_error_text(EISDIR)}, {}};
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return {{std::nullopt, "not a regular file"}, {}};
    }
    // A file of exactly `max_size` bytes still passes.
    if (static_cast<std::uintmax_t>(st.st_size) > max_size) {
        ::close(fd);
        return {{std::nullopt, too_large_text(static_cast<std::uintmax_t>(st.st_size), max_size)},
                {}};
    }
    // Taken before the first byte is read, so that a write during the reading cannot lend its
    // newer identity to older bytes.
    FileIdentity identity = identity_of(st);
    std::string data;
    // Only a hint for the allocation: the loop reads up to the end, whatever the size has become.
    data.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            int err = errno;
            ::close(fd);
            return {{std::nullopt, os_error_text(err)}, {}};
        }
        if (n == 0) {
            break;
        }
        // The file grew while it was read.
        if (data.size() + static_cast<std::size_t>(n) > max_size) {
            ::close(fd);
            // The size named here is what was read so far with this chunk, which may be less than
            // the whole file.
            return {
                {std::nullopt, too_large_text(data.size() + static_cast<std::size_t>(n), max_size)},
                {}};
        }
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return {{std::move(data), {}}, identity};
}

// Chooses what a later check will compare: the error text of a failed read, the identity of a
// settled file, which spares reading it again, or else a hash of the bytes.
void record_read(const stdfs::path& path, const ReadResult& result,
                 const std::optional<FileIdentity>& identity, std::uintmax_t max_size,
                 const Asking& asking) {
    if (!recording()) {
        return;
    }
    Query query{QueryKind::Read, path, result.text.has_value(), {}, {}, max_size};
    if (!result.text) {
        query.detail = result.error;
    } else if (identity && !is_unsettled(*identity)) {
        query.identity = identity;
    } else {
        // An unsettled file may change again without its identity showing it, so the bytes
        // themselves must decide.
        query.detail = sha256(*result.text);
    }
    record_query(query, asking);
}

// `bytes` is null exactly when the read failed. An empty `utf8` means that the encoding has not
// been checked yet.
struct SharedBytes {
    std::shared_ptr<const std::string> bytes;
    std::string error;
    std::optional<bool> utf8;
    std::optional<FileIdentity> settled; // the bytes' file, when its identity vouches for them
};

// Null bytes in the result send the caller to the disk: the file has no identity, is unsettled, or
// is not kept under this identity.
KeptBytes cached_read(const stdfs::path& path, std::optional<FileIdentity>& identity,
                      Asking& asking) {
    identity = file_identity(path, asking.asked_at);
    if (!identity || is_unsettled(*identity)) {
        return {};
    }
    KeptBytes kept = cached_bytes(path, *identity);
    if (kept.bytes && recording()) {
        record_query(Query{QueryKind::Read, path, true, {}, identity}, asking);
    }
    return kept;
}

SharedBytes read_shared(const stdfs::path& path, std::uintmax_t max_size) {
    Asking asking = recording() ? before_asking(path.parent_path()) : Asking{};
    if (caching_enabled()) {
        std::optional<FileIdentity> identity;
        if (KeptBytes kept = cached_read(path, identity, asking); kept.bytes) {
            // Kept by a reader that allowed more than this one does.
            if (kept.bytes->size() > max_size) {
                // For example, a 5 MiB file kept under the general limit is refused here when a
                // reader asks with the 4 MiB one.
                return {nullptr, too_large_text(kept.bytes->size(), max_size), std::nullopt};
            }
            return {std::move(kept.bytes), {}, kept.utf8, identity};
        }
    }
    // Taken again, so that the tick marks the disk read and not the cache lookup before it.
    asking.asked_at = watch_tick_now();
    RawRead raw = read_from_disk(path, max_size);
    record_read(path, raw.result, raw.identity, max_size, asking);
    if (!raw.result.text) {
        return {nullptr, std::move(raw.result.error), std::nullopt};
    }
    auto bytes = std::make_shared<const std::string>(std::move(*raw.result.text));
    // The encoding is checked only for bytes that are offered to the cache, where later hits reuse
    // the verdict. Otherwise it stays open, and a caller that wants plain bytes does not pay for
    // the scan.
    if (caching_enabled() && raw.identity && !is_unsettled(*raw.identity)) {
        bool utf8 = is_valid_utf8(*bytes);
        keep_bytes(path, *raw.identity, KeptBytes{bytes, utf8});
        return {std::move(bytes), {}, utf8, raw.identity};
    }
    return {std::move(bytes), {}, std::nullopt};
}

void record_answer(QueryKind kind, const stdfs::path& path, bool answer, const Asking& asking) {
    if (recording()) {
        record_query(Query{kind, path, answer, {}, {}}, asking);
    }
}

// To be called before the question is put. The parent directory is the one whose events tell of
// the path appearing or vanishing.
Asking asking_about(const stdfs::path& path) {
    return recording() ? before_asking(path.parent_path()) : Asking{};
}

} // namespace

std::string too_large_text(std::uintmax_t size, std::uintmax_t max_size) {
    return "file is too large (" + std::to_string(size) + " bytes; at most " +
           std::to_string(max_size) + " are read)";
}

// Copies the bytes, since the shared string may also belong to the cache.
ReadResult read_bytes(const stdfs::path& path, std::uintmax_t max_size) {
    SharedBytes read = read_shared(path, max_size);
    if (!read.bytes) {
        return {std::nullopt, std::move(read.error)};
    }
    return {*read.bytes, {}};
}

// An empty file succeeds with a pointer to an empty string; only a null pointer is a failure.
// Invalid UTF-8 fails after the read was recorded as a success, which is enough because the
// verdict follows from the bytes.
SharedReadResult read_text_shared(const stdfs::path& path, std::uintmax_t max_size) {
    SharedBytes read = read_shared(path, max_size);
    if (!read.bytes) {
        return {nullptr, std::move(read.error)};
    }
    bool utf8 = read.utf8 ? *read.utf8 : is_valid_utf8(*read.bytes);
    if (!utf8) {
        return {nullptr, "stream did not contain valid UTF-8"};
    }
    return {std::move(read.bytes), {}};
}

ReadResult read_text(const stdfs::path& path, std::uintmax_t max_size) {
    SharedReadResult read = read_text_shared(path, max_size);
    if (!read) {
        return {std::nullopt, std::move(read.error)};
    }
    return {*read.text, {}};
}

ReadResult read_small_text(const stdfs::path& path) {
    return read_text(path, max_small_file_size);
}

// Inside a snapshot the first answer for a path is reused until the action ends, even if the file
// comes or goes in between. Outside one `kept` is null and every call asks the disk.
bool exists(const stdfs::path& path) {
    Asking asking = asking_about(path);
    SnapshotAnswer<bool>* kept = snapshot_exists(path);
    bool answer = false;
    if (kept != nullptr && kept->answer.has_value()) {
        answer = *kept->answer;
        // The recorded tick must be that of the first asking: the present one would hide a change
        // made since.
        asking.asked_at = kept->asked_at;
    } else if (!holds_nul_byte(path)) {
        asking.asked_at = watch_tick_now();
        std::error_code ec;
        answer = stdfs::exists(path, ec);
        if (kept != nullptr) {
            kept->answer = answer;
            kept->asked_at = asking.asked_at;
        }
    }
    record_answer(QueryKind::Exists, path, answer, asking);
    return answer;
}

bool is_dir(const stdfs::path& path) {
    Asking asking = asking_about(path);
    std::error_code ec;
    // The NUL check comes first because the system call would stop at that byte and answer for a
    // shorter name.
    bool answer = !holds_nul_byte(path) && stdfs::is_directory(path, ec);
    record_answer(QueryKind::IsDir, path, answer, asking);
    return answer;
}

bool is_file(const stdfs::path& path) {
    Asking asking = asking_about(path);
    std::error_code ec;
    bool answer = !holds_nul_byte(path) && stdfs::is_regular_file(path, ec);
    record_answer(QueryKind::IsFile, path, answer, asking);
    return answer;
}

namespace {

// The entry types come from the directory itself where the file system records them, so a
// listing costs no `lstat` per entry.
ListResult list_dir_uncached(const stdfs::path& dir) {
    // Listing the directory named before the NUL would give back entries under the longer
    // name, and a walk over them would list the same directory again and again.
    if (holds_nul_byte(dir)) {
        return {std::nullopt, os_error_text(ENOENT)};
    }
    DIR* handle = ::opendir(dir.c_str());
    if (handle == nullptr) {
        return {std::nullopt, os_error_text(errno)};
    }
    std::vector<DirEntry> entries;
    for (;;) {
        // `readdir` returns null both at the end and on failure, and only a changed errno tells
        // them apart.
        errno = 0;
        struct dirent* entry = ::readdir(handle);
        if (entry == nullptr) {
            int err = errno;
            ::closedir(handle);
            if (err != 0) {
                // The entries gathered so far are dropped, so a partial listing is not mistaken
                // for a whole one.
                return {std::nullopt, os_error_text(err), true};
            }
            break;
        }
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        stdfs::path path = dir / name;
        EntryType type = EntryType::Other;
        std::string type_error;
        unsigned char kind = entry->d_type;
        if (kind == DT_UNKNOWN) {
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0) {
                // One unreadable type does not fail the listing; the reason travels with the entry
                // and the caller decides.
                type_error = os_error_text(errno);
            } else {
                // Mapped back to the directory's own codes, so the chain below serves both
                // sources. Sockets, devices and the like end as `Other`.
                kind = S_ISLNK(st.st_mode)   ? DT_LNK
                       : S_ISDIR(st.st_mode) ? DT_DIR
                       : S_ISREG(st.st_mode) ? DT_REG
                                             : DT_UNKNOWN;
            }
        }
        if (kind == DT_LNK) {
            type = EntryType::Symlink;
        } else if (kind == DT_DIR) {
            type = EntryType::Dir;
        } else if (kind == DT_REG) {
            type = EntryType::File;
        }
        entries.push_back({std::move(path), type, std::move(type_error)});
    }
    return {std::move(entries), {}};
}

} // namespace

// The full text of a listing, not a hash. File "x" in "/a" gives ".", NUL, "/a/x", NUL, "0"; names
// cannot hold a NUL, so fields do not run together. Entries keep the order they were read in, so
// another order counts as a change.
std::string listing_digest(const ListResult& listed) {
    std::string out = listed.error;
    out += listed.entry_failed ? '!' : '.';
    if (listed.entries) {
        for (const DirEntry& entry : *listed.entries) {
            out += '\0';
            out += entry.path.native();
            out += '\0';
            out += static_cast<char>('0' + static_cast<int>(entry.type));
            out += entry.type_error;
        }
    }
    return out;
}

// Yields the same detail that `record_read` notes for a failed or an unsettled read, so the two
// can be compared directly.
DigestRead read_digest(const stdfs::path& path, std::uintmax_t max_size) {
    // With the reader's own limit: a file refused for its size is refused again, unread.
    SharedBytes read = read_shared(path, max_size);
    if (!read.bytes) {
        return {false, std::move(read.error), std::nullopt};
    }
    return {true, sha256(*read.bytes), std::move(read.settled)};
}

ListResult list_dir(const stdfs::path& dir) {
    // The directory itself is asked about, not its parent, because its own events tell of entries
    // that come and go.
    Asking asking = recording() ? before_asking(dir) : Asking{};
    ListResult listed = list_dir_uncached(dir);
    if (recording()) {
        record_query(Query{QueryKind::List, dir, false, listing_digest(listed), {}}, asking);
    }
    return listed;
}

std::optional<stdfs::path> current_dir() {
    std::error_code ec;
    stdfs::path p = stdfs::current_path(ec);
    if (recording()) {
        // Recorded without an asking, since no directory's events tell of a changed working
        // directory.
        record_query(Query{QueryKind::CurrentDir, {}, !ec, ec ? std::string() : p.native(), {}});
    }
    if (ec) {
        return std::nullopt;
    }
    return p;
}

} // namespace qel::fs
