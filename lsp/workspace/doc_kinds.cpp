/*
 * Sorts a path into a kind by trying rules in a fixed order and stopping at the first that
 * answers. The guided kinds pick out overviews and root modules first and leave the rest to the
 * plain source-or-test decision, which goes from package roots to relative roots, language and
 * file name.
 */
#include "lsp/workspace/doc_kinds.hpp"

#include "core/descriptor/descriptor_root.hpp"
#include "core/descriptor/overview_paths.hpp"
#include "core/paths.hpp"
#include "lsp/workspace/labels.hpp"
#include "lsp/workspace/resolution.hpp"

namespace qel::lsp {

namespace fs = std::filesystem;

DocKind doc_kind_for_path(const std::optional<fs::path>& path, const Config& config,
                          const WorkspaceState* state) {
    if (!path) {
        return DocKind::Source;
    }
    const PackageState* package = state != nullptr ? state->package_for_path(*path) : nullptr;
    if (package != nullptr) {
        // The test root first: a test tree may well contain a directory named like the
        // source root.
        const fs::path& root = package->package.root;
        if (path_starts_with(*path, root / config.roots.test_md)) {
            return DocKind::Test;
        }
        if (path_starts_with(*path, root / config.roots.source_md)) {
            return DocKind::Source;
        }
    }
    // Also reached by a path inside a package but outside both its roots. The relative root may
    // sit at any depth: with `docs/tests`, `/w/x/docs/tests/a.md` is a test.
    if (path_contains_relative_root(*path, config.roots.test_md)) {
        return DocKind::Test;
    }
    if (path_contains_relative_root(*path, config.roots.source_md)) {
        return DocKind::Source;
    }
    const OpenFile* open = state != nullptr ? state->open_file_for_path(*path) : nullptr;
    if (resolve_active_language_impl(*path, open != nullptr ? &open->text : nullptr, state)) {
        return DocKind::Source;
    }
    // No language was found, so a Markdown file counts as a test unless its path marks an
    // overview.
    if (path->extension() == ".md") {
        return is_overview_markdown_path(*path) ? DocKind::Source : DocKind::Test;
    }
    return DocKind::Source;
}

GuidedKind guided_authoring_path_kind(const std::optional<fs::path>& path, const Config& config,
                                      const WorkspaceState* state) {
    if (!path) {
        return GuidedKind::Source;
    }
    const PackageState* package = state != nullptr ? state->package_for_path(*path) : nullptr;
    std::optional<fs::path> package_root;
    if (package != nullptr) {
        package_root = package->package.root;
    }
    // Asked before the directory test, so a path that passes both gets the narrower kind. Other
    // package overviews go on to the tests below.
    if (package_overview_kind_for_path(*path, package_root, config.roots) ==
        PackageOverviewKind::Source) {
        return GuidedKind::PackageSourceOverview;
    }
    if (is_overview_markdown_path(*path)) {
        return GuidedKind::DirectoryOverview;
    }
    // Asked under the path's own descriptor root, not the one in force before the call.
    bool root_module = with_workspace_descriptor_root(descriptor_root_for_path(*path, state), [&] {
        return is_root_module_markdown_path(*path);
    });
    if (root_module) {
        return GuidedKind::RootModule;
    }
    return doc_kind_for_path(path, config, state) == DocKind::Test ? GuidedKind::Test
                                                                   : GuidedKind::Source;
}

} // namespace qel::lsp
