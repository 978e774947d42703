/*
 * Builds the text that names where a descriptor came from: the file path if known, else the source
 * path, else a placeholder, followed by the kind in parentheses.
 */
#include "core/descriptor/descriptor_origin.hpp"

#include "core/paths.hpp"

namespace qel {

std::string_view descriptor_source_kind_name(DescriptorSourceKind kind) {
    switch (kind) {
    case DescriptorSourceKind::PackageLocal:
        return "PackageLocal";
    case DescriptorSourceKind::Workspace:
        return "Workspace";
    case DescriptorSourceKind::Local:
        return "Local";
    case DescriptorSourceKind::Git:
        return "Git";
    case DescriptorSourceKind::Global:
        return "Global";
    case DescriptorSourceKind::Unknown:
        return "Unknown";
    }
    // Reached only for a value outside the enumerators; with no `default` label, compilers can
    // warn when a new kind is left unhandled.
    return "Unknown";
}

std::string render_origin(const DescriptorOrigin& origin) {
    std::string where = "<unresolved>";
    if (origin.file_path) {
        where = path_lossy(*origin.file_path);
    } else if (origin.source_path) {
        where = path_lossy(*origin.source_path);
    }
    return where + " (" + std::string(descriptor_source_kind_name(origin.kind)) + ")";
}

} // namespace qel
