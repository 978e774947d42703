#pragma once

// A package's effective configuration: the defaults, then the workspace root's
// `qel.config.toml`, then the package root's own file when it is a different one. Because a
// merge writes only what a file states, the package file wins key by key.

#include "core/config/config.hpp"
#include "core/diagnostics.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

inline constexpr std::string_view config_file_name = "qel.config.toml";

// `dir`'s configuration file.
std::filesystem::path config_file_in(const std::filesystem::path& dir);
// Whether the path names a configuration file, wherever it is.
bool is_config_file(const std::filesystem::path& path);

// The text of an unsaved editor buffer for a configuration file, or none to use the disk.
using ConfigBufferLookup =
    std::function<std::optional<std::string>(const std::filesystem::path& file)>;

enum class MissingConfig { Skip, Fail };

enum class LayerOutcome { Merged, Missing, Failed };

// Merges one file: the buffer text when `buffers` has one, else the file on disk. A file
// that does not exist is `Missing` (nothing reported) when `missing` is `Skip`; with `Fail`
// it is read anyway, so the read error is reported and the layer fails.
LayerOutcome merge_config_layer(Config& config, const std::filesystem::path& file,
                                const ConfigBufferLookup& buffers, MissingConfig missing,
                                RunState& run_state);

struct LayeredConfig {
    std::optional<Config> config; // none when a layer failed to merge
    std::size_t merged_layers = 0;
};

// Defaults, then `base_dir`'s file, then `package_root`'s file unless both are the same
// file. `package_missing` says whether a package without its own file is acceptable.
LayeredConfig layer_package_config(const std::filesystem::path& base_dir,
                                   const std::filesystem::path& package_root,
                                   const ConfigBufferLookup& buffers, MissingConfig package_missing,
                                   RunState& run_state);

} // namespace qel
