#include "core/fs.hpp"

#include "core/text.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::fs {

namespace stdfs = std::filesystem;

namespace {

std::string os_error_text(int err) {
    return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

} // namespace

std::string too_large_text(std::uintmax_t size, std::uintmax_t max_size) {
    return "file is too large (" + std::to_string(size) + " bytes; at most " +
           std::to_string(max_size) + " are read)";
}

ReadResult read_bytes(const stdfs::path& path, std::uintmax_t max_size) {
    // Non-blocking, so a FIFO or a device cannot hang the reader; only regular files are read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return {std::nullopt, os_error_text(errno)};
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return {std::nullopt, os_error_text(err)};
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return {std::nullopt, os_error_text(EISDIR)};
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return {std::nullopt, "not a regular file"};
    }
    if (static_cast<std::uintmax_t>(st.st_size) > max_size) {
        ::close(fd);
        return {std::nullopt, too_large_text(static_cast<std::uintmax_t>(st.st_size), max_size)};
    }
    std::string data;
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
            return {std::nullopt, os_error_text(err)};
        }
        if (n == 0) {
            break;
        }
        // The file grew while it was read.
        if (data.size() + static_cast<std::size_t>(n) > max_size) {
            ::close(fd);
            return {std::nullopt,
                    too_large_text(data.size() + static_cast<std::size_t>(n), max_size)};
        }
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return {std::move(data), {}};
}

ReadResult read_text(const stdfs::path& path, std::uintmax_t max_size) {
    ReadResult result = read_bytes(path, max_size);
    if (result.text && !is_valid_utf8(*result.text)) {
        return {std::nullopt, "stream did not contain valid UTF-8"};
    }
    return result;
}

ReadResult read_small_text(const stdfs::path& path) {
    return read_text(path, max_small_file_size);
}

bool exists(const stdfs::path& path) {
    std::error_code ec;
    return stdfs::exists(path, ec);
}

bool is_dir(const stdfs::path& path) {
    std::error_code ec;
    return stdfs::is_directory(path, ec);
}

bool is_file(const stdfs::path& path) {
    std::error_code ec;
    return stdfs::is_regular_file(path, ec);
}

ListResult list_dir(const stdfs::path& dir) {
    std::error_code ec;
    stdfs::directory_iterator it(dir, ec);
    if (ec) {
        return {std::nullopt, os_error_text(ec.value())};
    }
    std::vector<DirEntry> entries;
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            return {std::nullopt, os_error_text(ec.value()), true};
        }
        std::error_code tec;
        stdfs::file_status st = it->symlink_status(tec);
        EntryType type = EntryType::Other;
        std::string type_error;
        if (tec) {
            type_error = os_error_text(tec.value());
        } else if (stdfs::is_symlink(st)) {
            type = EntryType::Symlink;
        } else if (stdfs::is_directory(st)) {
            type = EntryType::Dir;
        } else if (stdfs::is_regular_file(st)) {
            type = EntryType::File;
        }
        entries.push_back({it->path(), type, std::move(type_error)});
    }
    if (ec) {
        return {std::nullopt, os_error_text(ec.value()), true};
    }
    return {std::move(entries), {}};
}

std::optional<stdfs::path> current_dir() {
    std::error_code ec;
    stdfs::path p = stdfs::current_path(ec);
    if (ec) {
        return std::nullopt;
    }
    return p;
}

} // namespace qel::fs
