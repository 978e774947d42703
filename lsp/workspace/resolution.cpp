/*
 * Decides what a path means to the workspace: its descriptor root, its language, whether it is an
 * authoring document, and whether a change to it calls for a refresh. Most answers start from the
 * effective package of the path and then run the language lookups under the path's descriptor
 * root, because suffixes and languages are looked up in the descriptors in force. Where a
 * document's text matters, an open buffer is used before the file on disk. Nothing is stored here;
 * the results follow from the path, the state and the files.
 */
#include "lsp/workspace/resolution.hpp"

#include "lsp/workspace/coverable_docs.hpp"

#include "core/config/layered_config.hpp"
#include "core/descriptor/descriptor_root.hpp"
#include "core/descriptor/lang_resolution.hpp"
#include "core/fs.hpp"
#include "core/generation/lang_header.hpp"
#include "core/markdown/discovery/candidate_paths.hpp"
#include "core/markdown/discovery/source_lang.hpp"
#include "core/markdown/discovery/test_lang.hpp"
#include "core/paths.hpp"

#include <algorithm>

namespace qel::lsp {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_text_or_none(const fs::path& path) {
    qel::fs::ReadResult read = qel::fs::read_text(path);
    return read.text;
}

} // namespace

// A known package answers at once, and a configuration file belongs to its own directory. Any
// other path climbs to the nearest directory with a configuration file or a `.qel` directory: for
// `/w/a/x.md` with only `/w/.qel` present, `/w/a` is tried, then `/w` is returned.
std::optional<fs::path> descriptor_root_for_path(const fs::path& path,
                                                 const WorkspaceState* state) {
    if (state != nullptr) {
        if (const PackageState* package = state->package_for_path(path)) {
            return package->package.root;
        }
    }
    if (is_config_file(path)) {
        if (!path.has_parent_path()) {
            return std::nullopt;
        }
        return path.parent_path();
    }
    fs::path dir;
    // A directory is itself the first candidate; a file starts at its parent. A bare relative file
    // name has no parent and so no root.
    if (qel::fs::is_dir(path)) {
        dir = path;
    } else if (path.has_parent_path() && path.parent_path() != path) {
        dir = path.parent_path();
    } else {
        return std::nullopt;
    }
    for (;;) {
        if (qel::fs::is_file(config_file_in(dir)) || qel::fs::is_dir(dir / ".qel")) {
            return dir;
        }
        // The parent of the file system root is that root again, so without the second test the
        // loop would never end.
        if (!dir.has_parent_path() || dir.parent_path() == dir) {
            return std::nullopt;
        }
        dir = dir.parent_path();
    }
}

std::optional<std::string> resolve_source_doc_language(const Package& package, const fs::path& path,
                                                       const std::string* text) {
    if (!path_starts_with(path, source_markdown_root(package))) {
        return std::nullopt;
    }
    // Given text decides, so an unsaved edit counts; without it the lookup is left to work from
    // the path.
    if (text != nullptr) {
        return discover_source_doc_lang_from_text(path, *text, package.config.label_overrides,
                                                  package.config.implementation_section_only);
    }
    return discover_source_doc_lang(package, path);
}

// A test document's language is worked out with the help of the source documents it may cover, so
// it needs the state's index as well as the text. The roots and the configuration come from
// `package`, the index from the package state that holds the path.
std::optional<std::string> resolve_test_doc_language(const Package& package, const fs::path& path,
                                                     const std::string* text,
                                                     const WorkspaceState* state) {
    if (state == nullptr || !path_starts_with(path, test_markdown_root(package))) {
        return std::nullopt;
    }
    const PackageState* holder = state->package_for_path(path);
    if (holder == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> owned;
    if (text == nullptr) {
        owned = read_text_or_none(path);
        if (!owned) {
            return std::nullopt;
        }
        // Points into `owned`, which therefore has to live until the lookup below is done.
        text = &*owned;
    }
    RunState scratch;
    return discover_test_doc_lang_from_text(
        package, path, *text, *coverable_sources_for(holder->index, package), scratch);
}

// Tries the language the file name resolves to, then the source lookup, then the test lookup, and
// last the general guess from the path. A rejected source document is barred only from that last
// guess, so a language found earlier still stands. `package` may be null, which skips the package
// lookups.
std::optional<std::string> active_language_in(const Package* package, const fs::path& path,
                                              const std::string* text,
                                              const WorkspaceState* state) {
    return with_workspace_descriptor_root(
        descriptor_root_for_path(path, state), [&]() -> std::optional<std::string> {
            // Rejection can be found only when the caller passes the text; with null it counts as
            // not rejected.
            bool rejected =
                package && path_starts_with(path, source_markdown_root(*package)) &&
                text != nullptr &&
                source_doc_lang_rejection_from_text(path, *text, package->config.label_overrides,
                                                    package->config.implementation_section_only)
                    .has_value();
            if (auto lang = resolve_markdown_lang(path)) {
                return *lang;
            }
            if (package) {
                if (auto lang = resolve_source_doc_language(*package, path, text)) {
                    return lang;
                }
                if (auto lang = resolve_test_doc_language(*package, path, text, state)) {
                    return lang;
                }
            }
            if (rejected) {
                return std::nullopt;
            }
            return lang_from_path(path);
        });
}

std::optional<std::string> resolve_active_language_impl(const fs::path& path,
                                                        const std::string* text,
                                                        const WorkspaceState* state) {
    std::optional<Package> package;
    if (state != nullptr) {
        package = state->effective_package_for_path(path);
    }
    // The pointer refers to the local copy of the package, which outlives the call.
    return active_language_in(package ? &*package : nullptr, path, text, state);
}

// The path alone may settle it. Otherwise the document must lie below the source root, have
// readable text, and either be rejected for its language or have a language whose adapter is not
// switched off.
bool is_authoring_doc_in(const Package& package, const fs::path& path,
                         const WorkspaceState& state) {
    std::optional<std::string> read;
    const std::string* text = nullptr;
    if (const OpenFile* open = state.open_file_for_path(path)) {
        text = &open->text;
    } else {
        read = read_text_or_none(path);
        // Null text is no failure yet: an unreadable file can still pass the path test below.
        text = read ? &*read : nullptr;
    }
    bool decided = with_workspace_descriptor_root(descriptor_root_for_path(path, &state), [&] {
        return is_discoverable_authoring_doc_path(package, path);
    });
    if (decided) {
        return true;
    }
    if (!path_starts_with(path, source_markdown_root(package)) || text == nullptr) {
        return false;
    }
    bool rejected = with_workspace_descriptor_root(descriptor_root_for_path(path, &state), [&] {
        return source_doc_lang_rejection_from_text(path, *text, package.config.label_overrides,
                                                   package.config.implementation_section_only)
            .has_value();
    });
    if (rejected) {
        return true; // an authoring document whose language validation explains
    }
    std::optional<std::string> language = active_language_in(&package, path, text, &state);
    if (!language) {
        return false;
    }
    auto adapter = package.config.adapters.find(*language);
    // A language missing from the adapters counts as switched on. With only `go` set to false, a
    // `go` document is refused and a `rust` one accepted.
    return adapter == package.config.adapters.end() || adapter->second;
}

std::optional<Config> resolve_authoring_doc(const fs::path& path, const WorkspaceState& state) {
    std::optional<Package> package = state.effective_package_for_path(path);
    if (!package || !is_authoring_doc_in(*package, path, state)) {
        return std::nullopt;
    }
    // The package is a local copy, so its configuration can be moved out without touching the
    // state.
    return std::move(package->config);
}

// Gives the first of the language's suffixes that ends the file name, with its dot and `.md`. The
// leading dot keeps whole parts apart: suffix `go` matches `main.go.md` but not `cargo.md`. Call
// it under the path's descriptor root, as `resolve_markdown_suffixes` does.
std::optional<std::string> matched_markdown_suffix_for_path(const fs::path& path,
                                                            const std::string& language) {
    if (!path.has_filename()) {
        return std::nullopt;
    }
    std::string name = path_lossy(path.filename());
    for (const std::string& suffix : markdown_suffixes_for_lang(language)) {
        std::string formatted = "." + suffix + ".md";
        // The length test comes first because the subtraction below would wrap for a shorter name.
        if (name.size() >= formatted.size() &&
            name.compare(name.size() - formatted.size(), formatted.size(), formatted) == 0) {
            return formatted;
        }
    }
    return std::nullopt;
}

namespace {

// A file that is not open goes on with null text; `resolve_test_doc_language` then reads it from
// disk itself.
std::optional<std::string> language_for_path(const fs::path& path, const WorkspaceState* state) {
    const std::string* text = nullptr;
    if (state != nullptr) {
        if (const OpenFile* open = state->open_file_for_path(path)) {
            text = &open->text;
        }
    }
    return resolve_active_language_impl(path, text, state);
}

} // namespace

std::vector<std::string> resolve_markdown_suffixes(const fs::path& path,
                                                   const WorkspaceState* state) {
    std::optional<std::string> language = language_for_path(path, state);
    if (!language) {
        return {};
    }
    // The descriptor root set during the language lookup ended with that call, so it is set again
    // for the suffixes.
    return with_workspace_descriptor_root(descriptor_root_for_path(path, state), [&] {
        std::vector<std::string> out;
        // The suffix the path already has goes first, and the loop below skips it when it comes up
        // again.
        if (auto matched = matched_markdown_suffix_for_path(path, *language)) {
            out.push_back(*matched);
        }
        for (const std::string& suffix : markdown_suffixes_for_lang(*language)) {
            std::string formatted = "." + suffix + ".md";
            if (std::find(out.begin(), out.end(), formatted) == out.end()) {
                out.push_back(formatted);
            }
        }
        // With no suffix listed, the language's single suffix stands in, and failing that one made
        // from its name, such as `.go.md` for `go`. The result is thus empty only when no language
        // was found.
        if (out.empty()) {
            std::string single = markdown_suffix_for_lang(*language);
            out.push_back(single.empty() ? "." + *language + ".md" : single);
        }
        return out;
    });
}

std::vector<std::string> resolve_fence_labels_for_path(const fs::path& path,
                                                       const WorkspaceState* state) {
    std::optional<std::string> language = language_for_path(path, state);
    if (!language) {
        return {};
    }
    return with_workspace_descriptor_root(descriptor_root_for_path(path, state),
                                          [&] { return fence_labels_for_lang(*language); });
}

bool is_workspace_authoring_doc_candidate_path(const WorkspaceState& state, const fs::path& path) {
    std::optional<Package> package = state.effective_package_for_path(path);
    if (!package) {
        return false;
    }
    return is_authoring_doc_candidate_path(*package, path);
}

// Recognises the two sources files directly in a `.qel` directory, anything at or below
// `.qel/descriptors`, the two directories read from each descriptor source, and a path with a
// recorded problem.
bool is_descriptor_file_path(const WorkspaceState& state, const fs::path& path) {
    fs::path name = path.filename();
    if ((name == "descriptor-sources.toml" || name == "descriptor-sources.lock") &&
        path.parent_path().filename() == ".qel") {
        return true;
    }
    bool after_qel = false;
    for (const fs::path& component : path) {
        const std::string& c = component.native();
        if (c.empty() || c == "/" || c == "." || c == "..") {
            // Skipped components leave `after_qel` as it was, so `.qel/./descriptors` still
            // matches, while in `.qel/x/descriptors` the `x` resets it.
            continue;
        }
        if (after_qel && c == "descriptors") {
            return true;
        }
        after_qel = c == ".qel";
    }
    // Only these two directories of a source are read; a source may well be a directory
    // that holds much else.
    for (const fs::path& dir : state.descriptor_source_dirs) {
        if (path_starts_with(path, dir / "languages") ||
            path_starts_with(path, dir / "package-managers")) {
            return true;
        }
    }
    // A file the last reindex complained about counts wherever it lies, so a change to it leads to
    // a refresh.
    return std::any_of(state.descriptor_problems.begin(), state.descriptor_problems.end(),
                       [&](const Diagnostic& d) { return paths_equal(d.path, path); });
}

// The tests on the path run first, since resolving an authoring document may read the file. The
// candidate test at the end covers paths that do not resolve now, such as a document that can no
// longer be read.
bool path_requires_workspace_refresh(const WorkspaceState& state, const fs::path& path) {
    if (is_config_file(path) || is_descriptor_file_path(state, path)) {
        return true;
    }
    return resolve_authoring_doc(path, state).has_value() ||
           is_workspace_authoring_doc_candidate_path(state, path);
}

} // namespace qel::lsp
