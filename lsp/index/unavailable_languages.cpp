/*
 * Finds which rejected language descriptors a document needs and reports each as an error on that
 * document. Keys come from the file name, the fence labels and the package's manager, and all go
 * through one lookup that drops repeats. The findings therefore follow the order in which the
 * descriptors were first needed.
 */
#include "lsp/index/unavailable_languages.hpp"

#include "core/descriptor/descriptor_root.hpp"
#include "core/descriptor/registry.hpp"
#include "core/generation/lang_header.hpp"
#include "core/markdown/fences.hpp"
#include "core/package_manager/registry.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "lsp/workspace/resolution.hpp"

#include <algorithm>

namespace qel::lsp {

namespace fs = std::filesystem;

namespace {

// The file as the user sees it in the workspace: below the workspace root that holds it.
std::string shown_path(const fs::path& given, const WorkspaceState& state) {
    fs::path file = given.lexically_normal();
    const fs::path* best = nullptr;
    // Roots may be nested, and the deepest one wins: with roots `/w` and `/w/a`, the file
    // `/w/a/d/x` is shown as `d/x`.
    for (const fs::path& root : state.roots) {
        if (path_starts_with(file, root) &&
            (best == nullptr || component_count(root) > component_count(*best))) {
            best = &root;
        }
    }
    if (best != nullptr) {
        if (std::optional<fs::path> relative = strip_prefix(file, *best)) {
            return path_lossy(*relative);
        }
    }
    // A file below none of the roots is shown with its whole normalized path.
    return path_lossy(file);
}

// The first word after each opening fence, in document order. Repeated labels stay in; the
// caller's lookup drops them.
std::vector<std::string> fence_labels(const std::string& text) {
    std::vector<std::string> out;
    FenceTracker fences;
    for (std::string_view line : split_lines(text)) {
        FenceLine fence = fences.classify(line);
        if (fence.kind != FenceLineKind::Open) {
            continue;
        }
        std::string_view info = trim(fence.info);
        std::size_t end = 0;
        // Stops at the first whitespace: for `cpp title=x` the end is 3 and the label is `cpp`. A
        // bare fence leaves it at 0 and adds nothing.
        while (end < info.size() && whitespace_prefix_len(info.substr(end)) == 0) {
            ++end;
        }
        if (end > 0) {
            out.emplace_back(info.substr(0, end));
        }
    }
    return out;
}

} // namespace

std::vector<Diagnostic> unavailable_language_findings(const fs::path& path, const std::string& text,
                                                      const WorkspaceState& state) {
    // Must be in place before the registry is fetched, since the registry depends on the thread's
    // descriptor frame.
    DescriptorRootScope scope(descriptor_root_for_path(path, &state));
    std::shared_ptr<const DescriptorRegistry> languages = shared_registry();
    // With nothing rejected, the text is not scanned at all.
    if (languages->broken.empty()) {
        return {};
    }
    std::vector<const BrokenDescriptor*> needed;
    // Compares descriptors rather than keys, so two labels claimed by the same rejected descriptor
    // give one finding. The pointers lead into the registry, which `languages` keeps alive until
    // the messages are built.
    auto consider = [&](const std::string& key) {
        const BrokenDescriptor* broken = languages->broken_descriptor_for_key(key);
        if (broken != nullptr && std::find(needed.begin(), needed.end(), broken) == needed.end()) {
            needed.push_back(broken);
        }
    };
    if (std::optional<Lang> named = lang_from_path(path)) {
        consider(*named);
    }
    for (const std::string& label : fence_labels(text)) {
        consider(label);
    }
    if (const PackageState* package = state.package_for_path(path)) {
        const PackageManagerManifest* manager =
            shared_package_manager_registry()->find_package_manager(
                package->package.package_manager);
        if (manager != nullptr && !manager->lang.empty()) {
            consider(manager->lang);
        }
    }
    std::vector<Diagnostic> out;
    for (const BrokenDescriptor* broken : needed) {
        out.push_back(Diagnostic::error(
            path, "language `" + broken->language + "` is unavailable: its descriptor `" +
                      shown_path(broken->file, state) + "` has errors"));
    }
    return out;
}

} // namespace qel::lsp
