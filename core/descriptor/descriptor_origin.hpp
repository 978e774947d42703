#pragma once

// Where descriptor files are looked for and where a loaded one came from. Shared by the
// language registry and the package-manager registry, which are built from the same sources.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

enum class DescriptorSourceKind { PackageLocal, Workspace, Local, Git, Global, Unknown };

// The kind's name as shown in messages: "PackageLocal", "Workspace", ...
std::string_view descriptor_source_kind_name(DescriptorSourceKind kind);

// One place to look. A smaller `priority` wins when two sources define the same key.
struct DescriptorSource {
    std::string name;
    std::optional<std::filesystem::path> path;
    unsigned priority = 0;
    DescriptorSourceKind kind = DescriptorSourceKind::Unknown;

    bool operator==(const DescriptorSource&) const = default;
};

struct DescriptorOrigin {
    std::string source_name;
    std::optional<std::filesystem::path> source_path;
    std::optional<std::filesystem::path> file_path;
    unsigned priority = 0;
    DescriptorSourceKind kind = DescriptorSourceKind::Unknown;

    bool operator==(const DescriptorOrigin&) const = default;
};

// "<file or source path or <unresolved>> (<Kind>)", the form every collision message uses.
std::string render_origin(const DescriptorOrigin& origin);

// A parsed record (language descriptor or package-manager manifest) with where it came from.
template <class T> struct LoadedDescriptor {
    T value;
    DescriptorOrigin origin;
};

} // namespace qel
