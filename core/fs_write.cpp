/*
 * Creates, replaces, removes and locks through POSIX calls, turning errno values into messages.
 * Replacing and removing return the message, with an empty optional for success, while DirLock
 * keeps its message in the object for the caller to ask after construction. replace_file and
 * remove_file neither take the lock nor look for links among the parent directories, so a caller
 * that needs those guarantees obtains them first through DirLock and link_leading_out.
 */
#include "core/fs_write.hpp"

#include "core/paths.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::fs {

namespace stdfs = std::filesystem;

namespace {

std::string os_error(int err) {
    return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

std::string failed(const char* what, const stdfs::path& path, int err) {
    return std::string("failed to ") + what + " " + path_lossy(path) + ": " + os_error(err);
}

} // namespace

PathStatus path_status(const stdfs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        // ENOTDIR means a name on the way is not a directory, as with a/b when a is a plain file,
        // so nothing can exist there either.
        if (errno == ENOENT || errno == ENOTDIR) {
            return {PathKind::Absent, {}};
        }
        return {PathKind::Unknown, os_error(errno)};
    }
    if (S_ISLNK(st.st_mode)) {
        return {PathKind::Symlink, {}};
    }
    if (S_ISREG(st.st_mode)) {
        return {PathKind::File, {}};
    }
    if (S_ISDIR(st.st_mode)) {
        return {PathKind::Dir, {}};
    }
    return {PathKind::Other, {}};
}

std::optional<stdfs::path> link_leading_out(const stdfs::path& root, const stdfs::path& path) {
    // Folding `..` first turns /pkg/a/../../x into /x, which no longer has /pkg as its prefix;
    // such a path is itself the answer.
    std::optional<stdfs::path> relative = strip_prefix(path.lexically_normal(), root);
    if (!relative) {
        return path;
    }
    std::error_code ec;
    // Link targets are compared in resolved form, so the root must be resolved too, or a root
    // reached through a link would make its own inner links look foreign.
    stdfs::path real_root = stdfs::weakly_canonical(root, ec);
    if (ec) {
        return root;
    }
    stdfs::path at = root;
    // The last component is not examined: a rename over a link replaces the link and does not
    // write through it.
    stdfs::path parent = relative->parent_path();
    for (const stdfs::path& component : parent) {
        at /= component;
        PathStatus status = path_status(at);
        if (status.kind == PathKind::Absent) {
            return std::nullopt; // created as a real directory when written
        }
        if (status.kind != PathKind::Symlink) {
            continue;
        }
        // canonical follows the whole chain and needs the target to exist, so a dangling link sets
        // `ec` and is reported as well.
        stdfs::path target = stdfs::canonical(at, ec);
        if (ec || !path_starts_with(target, real_root)) {
            return at;
        }
    }
    return std::nullopt;
}

stdfs::path temp_sibling(const stdfs::path& path) {
    stdfs::path name = path.filename();
    // For src/lib.rs this gives src/.lib.rs.qel-tmp. The name is fixed, so writers of one path
    // must take turns.
    return path.parent_path() / ("." + name.native() + ".qel-tmp");
}

std::optional<std::string> replace_file(const stdfs::path& path, std::string_view content) {
    std::error_code ec;
    stdfs::create_directories(path.parent_path(), ec);
    if (ec) {
        return "failed to create directory " + path_lossy(path.parent_path()) + ": " +
               os_error(ec.value());
    }
    mode_t mode = 0666; // narrowed by the umask, as for any new file
    bool keep_mode = false;
    struct stat st {};
    // lstat keeps a link's target out of this: a link at `path` is replaced by a regular file with
    // the default mode.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        mode = st.st_mode & 07777;
        keep_mode = true;
    }
    stdfs::path temp = temp_sibling(path);
    // Never through a link: a planted link at the temporary name must not redirect the write.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        return failed("write", temp, errno);
    }
    const char* data = content.data();
    std::size_t left = content.size();
    // write may accept only part of the data, so the loop advances by what was taken. Empty
    // content skips it and leaves an empty file.
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Saved at once, because close and unlink may overwrite errno.
            int err = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            return failed("write", temp, err);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    // The umask narrowed the mode given to open, and a leftover temporary file kept its own. With
    // umask 022, a 0664 file would otherwise come back as 0644.
    if (keep_mode && ::fchmod(fd, mode) != 0) {
        int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return failed("set the permissions of", temp, err);
    }
    // Some file systems report a failed write only on close, so this must succeed before the
    // rename exposes the content.
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return failed("write", temp, err);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return failed("replace", path, err);
    }
    return std::nullopt;
}

std::optional<std::string> remove_file(const stdfs::path& path, const stdfs::path& stop) {
    // A file that is already gone counts as removed, and its empty parents are still cleaned up.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return failed("delete", path, errno);
    }
    stdfs::path dir = path.parent_path();
    // Removing /p/a/b/f with stop /p tries /p/a/b, then /p/a, and ends at /p. A directory outside
    // `stop` is not touched.
    while (path_starts_with(dir, stop) && !paths_equal(dir, stop)) {
        // rmdir refuses a directory that still holds anything, which is the test we want.
        if (::rmdir(dir.c_str()) != 0) {
            break;
        }
        dir = dir.parent_path();
    }
    return std::nullopt;
}

DirLock::DirLock(const stdfs::path& dir) {
    fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = failed("open", dir, errno);
        return;
    }
    // Waits until the other holder lets go; a signal only restarts the wait.
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            error_ = failed("lock", dir, errno);
            return;
        }
    }
}

DirLock::~DirLock() {
    if (fd_ >= 0) {
        ::close(fd_); // releases the lock
    }
}

} // namespace qel::fs
