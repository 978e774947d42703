#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qel {

// Paths are compared component by component, never as text.
bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b);

// True when `dir`'s components are a prefix of `path`'s components (a path lies under itself).
bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& dir);

// `path` with the leading components of `base` removed, when it lies under `base`.
std::optional<std::filesystem::path> strip_prefix(const std::filesystem::path& path,
                                                  const std::filesystem::path& base);

// Number of components, used to pick the deepest of several roots.
std::size_t component_count(const std::filesystem::path& path);

// The path as UTF-8 text, invalid sequences replaced by U+FFFD.
std::string path_lossy(const std::filesystem::path& path);

// The file name as text when it exists and is valid UTF-8.
std::optional<std::string> file_name_utf8(const std::filesystem::path& path);

// Strict weak order by components, for sorting and ordered maps.
bool path_less(const std::filesystem::path& a, const std::filesystem::path& b);

struct PathLess {
    bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const {
        return path_less(a, b);
    }
};

} // namespace qel
