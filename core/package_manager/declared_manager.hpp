#pragma once

// The manager a Node package declares for itself in the "packageManager" member of its
// `package.json`, such as "pnpm@9.1.0".

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

// The manager name of a "packageManager" value: the trimmed text up to its first "@", trimmed
// again; none when that leaves nothing.
std::optional<std::string> declared_manager_name(std::string_view value);

// The manager name declared by the JSON file at `metadata_path`. A file that cannot be read or
// parsed, a document that is not an object, or a missing or non-string member declares none.
std::optional<std::string>
read_declared_package_manager(const std::filesystem::path& metadata_path);

} // namespace qel
