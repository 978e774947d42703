/*
 * Recognises two kinds of Markdown path: package overviews, which must have a fixed file name
 * directly in the source or test Markdown root, and root-module documents, which are decided by
 * the language the file name resolves to. The overview checks compare paths only, while the
 * root-module check goes through the descriptor registry.
 */
#include "core/descriptor/overview_paths.hpp"

#include "core/descriptor/lang_resolution.hpp"
#include "core/descriptor/markdown_module_path.hpp"
#include "core/paths.hpp"

#include <vector>

namespace qel {

namespace stdfs = std::filesystem;

namespace {

constexpr const char* overview_file = "overview.md";

// Iterating a path with a trailing separator yields an empty last component, which would spoil the
// comparison by position.
std::vector<stdfs::path> components(const stdfs::path& path) {
    std::vector<stdfs::path> out;
    for (const stdfs::path& component : path) {
        if (!component.empty()) {
            out.push_back(component);
        }
    }
    return out;
}

// Whether `path`'s last components are exactly `tail`'s components.
bool path_ends_with(const stdfs::path& path, const stdfs::path& tail) {
    // Comparing components instead of text keeps "mydocs/overview.md" from matching the tail
    // "docs/overview.md". The size check must come first, or the iterator below would start before
    // the beginning.
    std::vector<stdfs::path> whole = components(path);
    std::vector<stdfs::path> end = components(tail);
    if (end.size() > whole.size()) {
        return false;
    }
    return std::equal(
        end.begin(), end.end(), whole.end() - static_cast<std::ptrdiff_t>(end.size()),
        [](const stdfs::path& a, const stdfs::path& b) { return a.native() == b.native(); });
}

} // namespace

bool is_overview_markdown_path(const stdfs::path& path) {
    return path.filename().native() == overview_file;
}

bool is_root_module_markdown_path(const stdfs::path& path) {
    std::optional<std::string> name = file_name_utf8(path);
    if (!name) {
        return false;
    }
    // A name that fits no language, or several, gives no descriptor and so counts as not a root
    // module.
    std::optional<Descriptor> descriptor = descriptor_for_markdown_name(*name);
    return descriptor && is_root_module_markdown_name(*descriptor, *name);
}

bool is_package_overview_markdown_path(const stdfs::path& path,
                                       const std::optional<stdfs::path>& package_root,
                                       const Roots& roots, bool test) {
    if (!is_overview_markdown_path(path)) {
        return false;
    }
    stdfs::path expected = stdfs::path(test ? roots.test_md : roots.source_md) / overview_file;
    // With a known package root the whole path has to agree. Without one only the tail is
    // compared, so for the root "docs/test" the path "pkg/docs/test/overview.md" is accepted under
    // any parent.
    if (package_root) {
        return paths_equal(path, *package_root / expected);
    }
    return path_ends_with(path, expected);
}

std::optional<PackageOverviewKind>
package_overview_kind_for_path(const stdfs::path& path,
                               const std::optional<stdfs::path>& package_root, const Roots& roots) {
    // Source is asked first, so a path that satisfies both checks, as when both roots are the same
    // directory, is reported as Source.
    if (is_package_overview_markdown_path(path, package_root, roots, false)) {
        return PackageOverviewKind::Source;
    }
    if (is_package_overview_markdown_path(path, package_root, roots, true)) {
        return PackageOverviewKind::Test;
    }
    return std::nullopt;
}

} // namespace qel
