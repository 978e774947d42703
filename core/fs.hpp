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

// Reads a whole file as UTF-8 text; invalid UTF-8 is a failure.
ReadResult read_text(const std::filesystem::path& path);
// Reads a whole file as bytes, with no encoding check.
ReadResult read_bytes(const std::filesystem::path& path);

// `read_text` without a copy: the text may be shared with the cache of file contents, and the
// same object comes back for as long as the file keeps its identity.
struct SharedReadResult {
    std::shared_ptr<const std::string> text;
    std::string error;

    explicit operator bool() const { return text != nullptr; }
};
SharedReadResult read_text_shared(const std::filesystem::path& path);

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

// Files larger than this are refused rather than read into memory.
inline constexpr std::uintmax_t max_file_size = 256ull * 1024 * 1024;

} // namespace qel::fs
