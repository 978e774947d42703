/*
 * Decides whether a Markdown path counts as an authoring document of a package. The tests build on
 * each other: the discoverable test first requires a candidate, and a candidate must pass the
 * extension, exclusion and template checks before its root is compared. Only the last stage looks
 * up a document's language.
 */
#include "core/markdown/discovery/candidate_paths.hpp"

#include "core/file_collection.hpp"
#include "core/markdown/discovery/source_lang.hpp"
#include "core/paths.hpp"

#include <algorithm>

namespace qel {

namespace stdfs = std::filesystem;

bool has_md_extension(const stdfs::path& path) {
    return path.extension().native() == ".md";
}

bool is_template_asset_markdown(const Package& package, const stdfs::path& path) {
    if (!has_md_extension(path)) {
        return false;
    }
    std::optional<stdfs::path> below = strip_prefix(path, source_markdown_root(package));
    if (!below) {
        return false;
    }
    // Whole directory names are compared: templates/a.md matches, my-templates/a.md does not.
    stdfs::path dirs = below->parent_path();
    return std::any_of(dirs.begin(), dirs.end(),
                       [](const stdfs::path& component) { return component == "templates"; });
}

bool is_authoring_doc_candidate_path(const Package& package, const stdfs::path& path) {
    if (!has_md_extension(path)) {
        return false;
    }
    if (is_excluded(package.root, path, package.config.excludes)) {
        return false;
    }
    if (is_template_asset_markdown(package, path)) {
        return false;
    }
    return path_starts_with(path, source_markdown_root(package)) ||
           path_starts_with(path, test_markdown_root(package));
}

bool is_discoverable_authoring_doc_path(const Package& package, const stdfs::path& path) {
    if (!is_authoring_doc_candidate_path(package, path)) {
        return false;
    }
    if (path_starts_with(path, source_markdown_root(package))) {
        // Comes before the language lookup, so an overview needs no language.
        if (path.filename().native() == "overview.md") {
            return true;
        }
        std::optional<Lang> lang = discover_source_doc_lang(package, path);
        if (!lang) {
            return false;
        }
        auto adapter = package.config.adapters.find(*lang);
        // A language without an entry counts as switched on; only an explicit false drops the
        // document.
        return adapter == package.config.adapters.end() || adapter->second;
    }
    // A candidate not under the source root is under the test root.
    return true;
}

} // namespace qel
