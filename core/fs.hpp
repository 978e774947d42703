#pragma once

// The one place where the library touches the file system. Every file and directory read
// goes through here, so tests can build real trees and a later cache has a single seam.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel::fs {

// A read either gives the text or the reason it failed, worded like "No such file or
// directory (os error 2)".
struct ReadResult {
    std::optional<std::string> text;
    std::string error;

    explicit operator bool() const { return text.has_value(); }
};

// Files larger than this are refused rather than read into memory.
inline constexpr std::uintmax_t max_file_size = 256ull * 1024 * 1024;
// Settings, descriptors and structured package metadata (JSON, TOML, YAML) are a few kilobytes.
// Parsing a tree out of a huge one would cost many times its size in memory, so anything over
// this is refused before it is read, with a reason that says so. Files that are only scanned
// (the pattern-based metadata readers) cost no more than their size and keep the general limit.
inline constexpr std::uintmax_t max_small_file_size = 4ull * 1024 * 1024;

// Reads a whole file as UTF-8 text; invalid UTF-8 is a failure, and so is a file over
// `max_size` bytes ("file is too large ...").
ReadResult read_text(const std::filesystem::path& path, std::uintmax_t max_size = max_file_size);
// Reads a whole file as bytes, with no encoding check.
ReadResult read_bytes(const std::filesystem::path& path, std::uintmax_t max_size = max_file_size);
// `read_text` for the small configuration-like files.
ReadResult read_small_text(const std::filesystem::path& path);
// The reason given for a file of `size` bytes when at most `max_size` are read.
std::string too_large_text(std::uintmax_t size, std::uintmax_t max_size);

// `read_text` without a copy: the text may be shared with the cache of file contents, and the
// same object comes back for as long as the file keeps its identity.
struct SharedReadResult {
    std::shared_ptr<const std::string> text;
    std::string error;

    explicit operator bool() const { return text != nullptr; }
};
SharedReadResult read_text_shared(const std::filesystem::path& path,
                                  std::uintmax_t max_size = max_file_size);

// Whether the path exists (following symbolic links). Errors count as "no".
bool exists(const std::filesystem::path& path);
bool is_dir(const std::filesystem::path& path);
bool is_file(const std::filesystem::path& path);

enum class EntryType { File, Dir, Symlink, Other };

struct DirEntry {
    std::filesystem::path path;
    EntryType type = EntryType::Other; // the entry itself, symbolic links not followed
    std::string type_error;            // why the type could not be read (type is Other then)
};

struct ListResult {
    std::optional<std::vector<DirEntry>> entries;
    std::string error;
    bool entry_failed = false; // the directory opened, but reading one of its entries failed

    explicit operator bool() const { return entries.has_value(); }
};

// Lists one directory, in no particular order.
ListResult list_dir(const std::filesystem::path& dir);

std::optional<std::filesystem::path> current_dir();

} // namespace qel::fs
