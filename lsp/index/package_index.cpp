/*
 * Works out a package index in two steps: constructing a `PackageIndexUpdate` does the gathering,
 * and `patch` or `take` then hands over the result. The cache switch is read in the constructor
 * alone; after that, whether `parts_` is set decides the way. Without caches, one map of documents
 * feeds the generation plan first and the module entries after it.
 */
#include "lsp/index/package_index.hpp"

#include "core/cache_switch.hpp"
#include "core/descriptor/descriptor_root.hpp"
#include "core/descriptor/markdown_module_path.hpp"
#include "core/descriptor/overview_paths.hpp"
#include "core/generation/plan.hpp"
#include "lsp/index/index_cache.hpp"
#include "lsp/index/indexing.hpp"

#include <map>

namespace qel::lsp {

namespace fs = std::filesystem;

namespace {

// Every document read and parsed afresh, the open ones put over them.
WorkspaceIndex build_uncached(const Package& package, const WorkspaceState& state) {
    std::map<fs::path, DocRef, PathLess> by_path = package_documents(package, state);
    WorkspaceIndex index;
    with_workspace_descriptor_root(package.root, [&] {
        RunState problems;
        GenerationPlan plan = package_generation_plan(package, by_path, problems);
        index.plan_problems = std::move(problems.diagnostics);
        index.source_map = std::move(plan.source_map);
        for (const GeneratedFile& file : plan.files) {
            index.generated_paths.insert(file.path);
        }
        for (const auto& [path, doc] : by_path) {
            // Overview documents get no module entry, yet they are still stored in `docs` below.
            if (!is_overview_markdown_path(doc->path)) {
                add_to_index(index, SharedPath(doc->path),
                             markdown_module_path_for_lang(doc->lang, doc->root_path),
                             markdown_module_id_for_lang(doc->lang, doc->root_path),
                             exported_names_of_doc(*doc));
            }
            // The map yields its paths in order, so the end is given as the hint for each
            // insertion.
            index.docs.insert_or_assign(index.docs.end(), doc->path, doc);
        }
    });
    return index;
}

} // namespace

PackageIndexUpdate::PackageIndexUpdate(const Package& package, const WorkspaceState& state) {
    if (caching_enabled()) {
        parts_ = index_parts(package, state);
    } else {
        index_ = build_uncached(package, state);
    }
}

bool PackageIndexUpdate::patch(WorkspaceIndex& index) const {
    // Without parts this answers false and leaves `index` untouched, so the caller has to fall
    // back on `take`.
    return parts_ && patch_index(index, parts_);
}

WorkspaceIndex PackageIndexUpdate::take() {
    // The uncached index is moved out, which is why a second call would not give it again.
    return parts_ ? index_from_parts(parts_) : std::move(*index_);
}

WorkspaceIndex build_workspace_index_with_state(const Package& package,
                                                const WorkspaceState& state) {
    return PackageIndexUpdate(package, state).take();
}

} // namespace qel::lsp
