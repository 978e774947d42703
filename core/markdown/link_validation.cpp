/*
 * Resolves link targets in two ways. Targets that look like files are checked on disk, relative to
 * the document's directory, while module references are looked up in an index prepared by the
 * caller. A link that resolves leaves no trace; a failure adds a diagnostic to the run state.
 */
#include "core/markdown/link_validation.hpp"

#include "core/fs.hpp"
#include "core/markdown/h5.hpp"
#include "core/markdown/links.hpp"
#include "core/text.hpp"

#include <string>

namespace qel {

void validate_markdown_links(const std::filesystem::path& doc_path, std::string_view text,
                             RunState& run_state) {
    validate_markdown_links(doc_path, placed_links_outside_fences(text), run_state);
}

void validate_markdown_links(const std::filesystem::path& doc_path,
                             const std::vector<PlacedLink>& links, RunState& run_state) {
    std::filesystem::path dir = doc_path.parent_path();
    // A bare file name such as `notes.md` has no parent path, so its links are resolved from the
    // current directory.
    if (dir.empty()) {
        dir = ".";
    }
    for (const auto& [link, place] : links) {
        const std::string_view target = link.target;
        if (target.empty() || is_external_or_fragment_target(target)) {
            continue;
        }
        // The fragment is not part of the file name: `guide.md#setup` is checked as `guide.md`.
        // Without a "#", the search gives `npos` and the whole target is kept.
        const std::string_view base = target.substr(0, target.find('#'));
        if (!base.ends_with(".md") && base.find('/') == std::string_view::npos) {
            continue; // a module reference; the link policy checks those
        }
        // Each end is stripped on its own, which matters because the cut at "#" may already have
        // removed the closing bracket: `<docs/a.md#top>` becomes `<docs/a.md`, then `docs/a.md`.
        const std::string_view file = strip_angle_brackets(trim(base));
        if (file.empty() || fs::exists(dir / std::filesystem::path(std::string(file)))) {
            continue;
        }
        run_state.diagnostics.push_back(
            Diagnostic::error_at(doc_path, place.line, place.column,
                                 "Markdown link target does not exist: `" + link.target + "`"));
    }
}

void validate_package_link_target(const std::filesystem::path& doc_path, std::string_view reference,
                                  std::string_view raw, std::string_view kind_word,
                                  const ModuleReferenceMap& index, DiagnosticPolicy policy,
                                  RunState& run_state, const std::optional<TextPlace>& place) {
    std::optional<unsigned> line;
    std::optional<unsigned> column;
    if (place) {
        line = place->line;
        column = place->column;
    }
    // Most links resolve: the words of a finding are put together only for one.
    auto subject = [&] { return std::string(kind_word) + " target `" + std::string(raw) + "`"; };
    const std::size_t hash = reference.find('#');
    if (hash != std::string_view::npos) {
        const std::string module(reference.substr(0, hash));
        const std::string_view symbol = trim(reference.substr(hash + 1));
        auto entries = index.find(module);
        // A symbol can be looked up only when exactly one document has the module id. An unknown
        // or ambiguous module falls through to the same finding as an undocumented symbol, and so
        // follows `policy` too.
        if (entries != index.end() && entries->second.size() == 1) {
            const auto& symbols = entries->second.front().symbols();
            // The index holds names as written along with their slugs, so a link may use either
            // the exact name or any spelling that gives the same slug.
            if (symbols.count(std::string(symbol)) > 0 ||
                symbols.count(slugify_heading(symbol)) > 0) {
                return;
            }
        }
        push_policy_diagnostic(policy, doc_path,
                               subject() + " does not resolve to a documented symbol", run_state,
                               line, column);
        return;
    }
    auto entries = index.find(std::string(reference));
    const std::size_t count = entries == index.end() ? 0 : entries->second.size();
    if (count == 1) {
        return;
    }
    // This is an error whatever `policy` says, because the module itself is in doubt: no entry
    // means it is unknown, two or more mean the reference could stand for several documents.
    run_state.diagnostics.push_back(
        placed(Diagnostic::error(doc_path, subject() + (count == 0 ? " does not resolve to a module"
                                                                   : " resolves ambiguously")),
               line, column));
}

} // namespace qel
