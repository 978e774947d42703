#pragma once

// Readers that pick a package's name, version and dependencies out of build files with regular
// expressions: Zig, CMake, Meson, Conan, .NET projects and Bundler gemspecs. They never
// report: a file that cannot be read gives none, and whatever is not found takes its default.

#include "core/diagnostics.hpp"
#include "core/package/package_metadata.hpp"

#include <filesystem>
#include <optional>

namespace qel {

std::optional<PackageMetadata> read_zig_metadata(const std::filesystem::path& metadata_path,
                                                 RunState& run_state);

// Runtime dependencies: every `find_package(...)` call, with an empty version.
std::optional<PackageMetadata> read_cmake_metadata(const std::filesystem::path& metadata_path,
                                                   RunState& run_state);

std::optional<PackageMetadata> read_meson_metadata(const std::filesystem::path& metadata_path,
                                                   RunState& run_state);

// Name and version from the directory; every line holding "/" is a "name/version" reference,
// whatever section it stands in.
std::optional<PackageMetadata> read_conan_metadata(const std::filesystem::path& metadata_path,
                                                   RunState& run_state);

// Runtime dependencies: every `<PackageReference Include="..." Version="...">`.
std::optional<PackageMetadata> read_dotnet_metadata(const std::filesystem::path& metadata_path,
                                                    RunState& run_state);

// Reads the metadata file when it is a gemspec; otherwise the first readable gemspec directly
// in `root`, and failing that the generic reader on `root`.
std::optional<PackageMetadata> read_bundler_metadata(const std::filesystem::path& root,
                                                     const std::filesystem::path& metadata_path,
                                                     RunState& run_state);

} // namespace qel
