/*
 * Answers per-path questions about languages and authoring documents. Apart from the refresh check
 * at the end, the functions ignore their arguments and return a constant "no": no value, an empty
 * list or false. They touch neither the disk nor the workspace state.
 */
#include "lsp/resolution.hpp"

namespace qel::lsp {

// Until document discovery is wired in, no path resolves to a language or an authoring
// document: every document is treated as outside the packages.

std::optional<std::filesystem::path> descriptor_root_for_path(const std::filesystem::path&,
                                                              const WorkspaceState*) {
    return std::nullopt;
}

std::optional<std::string> resolve_active_language_impl(const std::filesystem::path&,
                                                        const std::string*, const WorkspaceState*) {
    return std::nullopt;
}

std::optional<std::string> resolve_source_doc_language(const Package&, const std::filesystem::path&,
                                                       const std::string*) {
    return std::nullopt;
}

std::optional<std::string> resolve_test_doc_language(const Package&, const std::filesystem::path&,
                                                     const std::string*, const WorkspaceState*) {
    return std::nullopt;
}

// No value means that the path is not an authoring document, so a caller must test the result
// before using the configuration.
std::optional<Config> resolve_authoring_doc(const std::filesystem::path&, const WorkspaceState&) {
    return std::nullopt;
}

std::optional<std::string> matched_markdown_suffix_for_path(const std::filesystem::path&,
                                                            const std::string&) {
    return std::nullopt;
}

std::vector<std::string> resolve_markdown_suffixes(const std::filesystem::path&,
                                                   const WorkspaceState*) {
    return {};
}

std::vector<std::string> resolve_fence_labels_for_path(const std::filesystem::path&,
                                                       const WorkspaceState*) {
    return {};
}

bool is_workspace_authoring_doc_candidate_path(const WorkspaceState&,
                                               const std::filesystem::path&) {
    return false;
}

// Compares only the last component of the path, exactly and with case: "pkg/qel.config.toml"
// matches, "qel.config.toml/notes.md" does not. The file need not exist, so a path that was just
// deleted matches as well.
bool path_requires_workspace_refresh(const WorkspaceState&, const std::filesystem::path& path) {
    return path.filename() == "qel.config.toml";
}

} // namespace qel::lsp
