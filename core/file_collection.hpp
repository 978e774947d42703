#pragma once

// Small file-system questions shared by document discovery, package discovery and generation
// planning. All reads go through core/fs.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

struct CollectResult {
    std::optional<std::vector<std::filesystem::path>> files;
    std::string error;

    explicit operator bool() const { return files.has_value(); }
};

// Every regular file below `directory`, sorted component by component. Symbolic links are
// never followed nor listed. With `skip_known_dirs`, directories named like a VCS store, a
// build output or a dependency cache are not entered. The first failure discards the whole
// listing and comes back as the error message.
CollectResult collect_files(const std::filesystem::path& directory, bool skip_known_dirs);

// Whole-text glob match over bytes: "*" is any run of bytes (including "/"), "?" one byte,
// anything else itself. No escapes, no classes.
bool glob_match_bytes(std::string_view pattern, std::string_view text);

// Whether `path`, made relative to `root` when it lies under it and written with "/", matches
// any of the patterns.
bool is_excluded(const std::filesystem::path& root, const std::filesystem::path& path,
                 const std::vector<std::string>& patterns);

// Whether `path`, with "." and ".." resolved lexically, stays under `root`. Used to keep
// generated paths inside their package, so nothing on disk is consulted.
bool path_within(const std::filesystem::path& root, const std::filesystem::path& path);

// Whether the file carries the generator's marker and so may be regenerated over.
bool is_qel_managed_file(const std::filesystem::path& path);

} // namespace qel
