#pragma once

#include "core/diagnostics.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

// What a package's own metadata file says about it.
struct PackageMetadata {
    std::string name;
    std::string version;
    std::map<std::string, std::string> dependencies;     // name -> version text, maybe empty
    std::map<std::string, std::string> dev_dependencies; // name -> version text, maybe empty

    bool operator==(const PackageMetadata&) const = default;
};

// The version given to packages whose metadata states none.
inline constexpr std::string_view default_package_version = "0.1.0";
// The name given to packages whose directory has no usable name.
inline constexpr std::string_view anonymous_package_name = "qel-package";

// The last named component of `dir` ("." components and trailing separators do not count),
// or "qel-package" when there is none, it is "..", or it is not valid UTF-8.
std::string directory_package_name(const std::filesystem::path& dir);

// The name of the directory holding the metadata file, as directory_package_name reads it.
std::string fallback_package_name(const std::filesystem::path& metadata_path);

// Name from the root directory, the default version, no dependencies. Never fails.
PackageMetadata read_generic_metadata(const std::filesystem::path& root, RunState& run_state);

} // namespace qel
