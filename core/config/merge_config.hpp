#pragma once

// Reading a `qel.config.toml` into an existing configuration. A merge writes only what the
// file states, so merging the workspace file and then the package file gives the package
// file the last word, key by key. Problems become diagnostics on the file; the merge goes on.

#include "core/config/config.hpp"
#include "core/diagnostics.hpp"
#include "core/toml_value.hpp"

#include <filesystem>
#include <string_view>

namespace qel {

// Applies the TOML `text` of the file at `path` to `config`. False, with `config` untouched,
// when the text is not TOML; true otherwise, even when errors were reported.
bool merge_config_text(Config& config, const std::filesystem::path& path, std::string_view text,
                       RunState& run_state);

// Applies an already parsed document. False, with `config` untouched, when `root` is not a
// table.
bool merge_config_value(Config& config, const std::filesystem::path& path, const toml::Value& root,
                        RunState& run_state);

// Reads the file as UTF-8 text and merges it. False when it cannot be read or is not TOML.
bool merge_config_file(Config& config, const std::filesystem::path& path, RunState& run_state);

} // namespace qel
