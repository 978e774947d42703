#pragma once

// The only code in the library that changes the file system. `qel-lsp generate` uses it; the
// language server never does. Reads still go through core/fs.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qel::fs {

// What a path names, without following a symbolic link at its end.
enum class PathKind { Absent, File, Dir, Symlink, Other, Unknown };

struct PathStatus {
    PathKind kind = PathKind::Unknown;
    std::string error; // why the kind is Unknown
};

PathStatus path_status(const std::filesystem::path& path);

// The first existing directory between `root` (excluded) and `path` (excluded) that is a
// symbolic link whose target lies outside `root`, or that cannot be resolved. A write through
// such a directory would land outside the package although the path looks inside it.
std::optional<std::filesystem::path> link_leading_out(const std::filesystem::path& root,
                                                      const std::filesystem::path& path);

// The temporary file a replacement of `path` is written to before it is renamed into place:
// a hidden sibling, so the rename stays within one directory and one file system.
std::filesystem::path temp_sibling(const std::filesystem::path& path);

// Writes `content` to the temporary sibling and renames it over `path`, creating the missing
// parent directories. A reader sees the old file or the new one, never a part. An existing
// file's permission bits are kept. The error text says what failed.
std::optional<std::string> replace_file(const std::filesystem::path& path,
                                        std::string_view content);

// Removes one file (never a directory), then each parent directory that this left empty, up
// to `stop` (which stays).
std::optional<std::string> remove_file(const std::filesystem::path& path,
                                       const std::filesystem::path& stop);

// An exclusive lock on a directory for as long as the object lives, so that two runs of the
// generator in one package take turns. The system drops it when the process ends, however it
// ends.
class DirLock {
public:
    explicit DirLock(const std::filesystem::path& dir);
    ~DirLock();
    DirLock(const DirLock&) = delete;
    DirLock& operator=(const DirLock&) = delete;

    const std::optional<std::string>& error() const { return error_; }

private:
    int fd_ = -1;
    std::optional<std::string> error_;
};

} // namespace qel::fs
