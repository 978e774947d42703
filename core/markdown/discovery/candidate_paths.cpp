#include "core/markdown/discovery/candidate_paths.hpp"

#include "core/fs_utils.hpp"
#include "core/paths.hpp"

namespace qel {

namespace stdfs = std::filesystem;

bool has_md_extension(const stdfs::path& path) {
    return path.extension().native() == ".md";
}

bool is_template_asset_markdown(const stdfs::path& path) {
    if (!has_md_extension(path)) {
        return false;
    }
    for (const stdfs::path& component : path) {
        if (component.native() == "templates") {
            return true;
        }
    }
    return false;
}

bool is_authoring_doc_candidate_path(const Package& package, const stdfs::path& path) {
    if (!has_md_extension(path)) {
        return false;
    }
    if (is_excluded(package.root, path, package.config.excludes)) {
        return false;
    }
    if (is_template_asset_markdown(path)) {
        return false;
    }
    return path_starts_with(path, source_markdown_root(package)) ||
           path_starts_with(path, test_markdown_root(package));
}

} // namespace qel
