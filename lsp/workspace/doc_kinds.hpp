#pragma once

// Which kind of authoring document a path is, for the checks and the editor features that
// shape their answers by it. Pure functions of the path, the configuration and the read-only
// state; both run with the state's read lock held (or with no state).

#include "core/config/config.hpp"
#include "lsp/workspace/state.hpp"

#include <filesystem>
#include <optional>

namespace qel::lsp {

enum class DocKind { Source = 0, Test = 1 };

// Which family of templates and headings applies to a document.
enum class GuidedKind {
    Source = 0,
    Test = 1,
    DirectoryOverview = 2,
    PackageSourceOverview = 3,
    RootModule = 4,
};

// A path under a package's Markdown roots is classified by the root; outside packages the
// relative roots, then the document's language and finally its file name decide.
DocKind doc_kind_for_path(const std::optional<std::filesystem::path>& path, const Config& config,
                          const WorkspaceState* state);

GuidedKind guided_authoring_path_kind(const std::optional<std::filesystem::path>& path,
                                      const Config& config, const WorkspaceState* state);

} // namespace qel::lsp
