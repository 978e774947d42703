#pragma once

// A package manager exists for qel only through a manifest file: which metadata file marks a
// package of that manager, which lock files show it is in use, and which metadata reader
// extracts name, version and dependencies.

#include "core/descriptor/toml_fields.hpp"
#include "core/toml_value.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// Kept with the manifest for other tools; this program runs none of them.
struct PackageManagerCommands {
    std::optional<std::string> install;
    std::optional<std::string> build;
    std::optional<std::string> typecheck;
    std::optional<std::string> lint;
    std::optional<std::string> test;

    bool operator==(const PackageManagerCommands&) const = default;
};

struct PackageManagerManifest {
    std::string id;
    std::vector<std::string> aliases;
    std::string display_name;
    std::string lang;
    // In order of preference; an entry may hold one `*` matching within a file name of the
    // package root itself.
    std::vector<std::string> metadata_files;
    std::vector<std::string> lockfiles;
    std::string metadata_reader;
    PackageManagerCommands commands;
    // Where `lang` and `metadata_reader` stand in the file, for findings about their values.
    toml::Position lang_at;
    toml::Position metadata_reader_at;

    // The first metadata file of this manager that exists below `root`. The file system is
    // asked afresh on every call.
    std::optional<std::filesystem::path> metadata_path(const std::filesystem::path& root) const;

    // How many of `lockfiles` exist below `root`, files or directories alike.
    std::size_t detected_lockfile_count(const std::filesystem::path& root) const;

    bool operator==(const PackageManagerManifest&) const = default;
};

// Either the manifest or the reason the whole file was rejected, with where the reason is.
struct PackageManagerManifestParseResult {
    std::optional<PackageManagerManifest> manifest;
    std::string error;
    toml::Position error_at;
    std::vector<UnknownKey> unknown_keys;

    explicit operator bool() const { return manifest.has_value(); }
};

// Reads the whole text of one manifest file. Malformed TOML, a missing `id` or `display_name`,
// or a value of the wrong type rejects the file; unknown keys are listed but do not reject it.
PackageManagerManifestParseResult parse_package_manager_manifest(std::string_view text);

} // namespace qel
