/*
 * Checks the links of implementation documents in two passes over the same module reference index.
 * One pass reports links whose kind the package's policy forbids and resolves the module
 * references in Markdown links; the other resolves the targets of wiki links. Both turn a target
 * into a canonical reference, drop repeats and modules covered by a test document, and hand the
 * rest to `validate_package_link_target` for the lookup. Findings are appended to
 * `run_state.diagnostics`; nothing is returned. The index has to be complete before either pass
 * runs, since a link may name a module from a document later in the list.
 */
#include "core/markdown/link_policy.hpp"

#include "core/fs.hpp"
#include "core/markdown/link_validation.hpp"
#include "core/markdown/links.hpp"
#include "core/markdown/module_refs.hpp"
#include "core/markdown/places.hpp"
#include "core/markdown/unreadable_doc.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>

namespace qel {
namespace {

// A test document may name the modules it covers without documenting anything about them
// here; a module-only reference to a covered module is therefore not checked.
bool covered_by_test_doc(const ImplDoc& doc, std::string_view reference) {
    // The exemption is for whole modules only: in a test document that covers `pkg.mod`, the
    // reference `pkg.mod` is exempt, but `pkg.mod#Symbol` is still checked.
    if (!doc.is_test || reference.find('#') != std::string_view::npos) {
        return false;
    }
    return std::any_of(doc.covers.begin(), doc.covers.end(), [&](const std::string& entry) {
        // This comparison accepts both spellings, so a cover entry `pkg.mod` also exempts a
        // reference written `pkg/mod`.
        return cover_targets_module(entry, reference);
    });
}

std::string policy_message(LinkPolicy policy, std::string_view required, const ParsedLink& link) {
    return "link policy `" + std::string(link_policy_name(policy)) + "` requires " +
           std::string(required) + ": `" + link.raw + "`";
}

} // namespace

void validate_link_policy_text(const Package& package, const std::vector<ImplDoc>& docs,
                               const ImplDoc& doc, std::string_view text, RunState& run_state) {
    if (!package.config.markdown_links) {
        return;
    }
    // The index is built from the files on disk, while `text` comes from the caller; links in
    // `text` are therefore resolved against what the stored documents say.
    const ModuleReferenceMap index = build_module_reference_index(package, docs, run_state);
    validate_link_policy_for_doc_text(package, doc, text, index, run_state);
    validate_wiki_link_targets_for_doc_text(package, doc, text, index, run_state);
}

void validate_link_policy_for_doc_text(const Package& package, const ImplDoc& doc,
                                       std::string_view text, const ModuleReferenceMap& index,
                                       RunState& run_state) {
    validate_link_policy_for_doc_text(package, doc, placed_links_outside_fences(text), index,
                                      run_state);
}

void validate_link_policy_for_doc_text(const Package& package, const ImplDoc& doc,
                                       const std::vector<PlacedLink>& links,
                                       const ModuleReferenceMap& index, RunState& run_state) {
    const LinkPolicy policy = package.config.link_policy;
    // Holds the references already looked up, so a module linked five times yields at most one
    // finding about its target, at the first place. Policy findings are not limited this way: they
    // are reported for each link.
    std::unordered_set<std::string> handled;
    for (const auto& [link, place] : links) {
        // This check stands apart from the target check below. A Markdown link under `WikiOnly` is
        // reported here and still has its target resolved, so one link can give two findings.
        if (policy == LinkPolicy::WikiOnly && link.kind == LinkKind::Markdown) {
            run_state.diagnostics.push_back(Diagnostic::error_at(
                doc.path, place.line, place.column, policy_message(policy, "wiki links", link)));
        } else if (policy == LinkPolicy::MarkdownOnly && link.kind == LinkKind::Wiki) {
            run_state.diagnostics.push_back(
                Diagnostic::error_at(doc.path, place.line, place.column,
                                     policy_message(policy, "Markdown links", link)));
        }
        if (link.kind != LinkKind::Markdown) {
            continue;
        }
        std::optional<std::string> reference =
            canonical_module_target(package, doc.path, link.target);
        // The order of these conditions matters: `reference` must be known to hold a value before
        // it is dereferenced, and only references that name a module enter `handled`.
        if (!reference || !should_validate_module_link(*reference) ||
            !handled.insert(*reference).second || covered_by_test_doc(doc, *reference)) {
            continue;
        }
        validate_package_link_target(doc.path, *reference, link.raw, "link", index,
                                     package.config.unresolved_module_symbols, run_state, place);
    }
}

void validate_wiki_link_targets_for_doc_text(const Package& package, const ImplDoc& doc,
                                             std::string_view text, const ModuleReferenceMap& index,
                                             RunState& run_state) {
    validate_wiki_link_targets_for_doc_text(package, doc, placed_links_outside_fences(text), index,
                                            run_state);
}

void validate_wiki_link_targets_for_doc_text(const Package& package, const ImplDoc& doc,
                                             const std::vector<PlacedLink>& links,
                                             const ModuleReferenceMap& index, RunState& run_state) {
    // This set belongs to the wiki pass alone, so a missing module named by both a Markdown link
    // and a wiki link is reported once by each pass.
    std::unordered_set<std::string> handled;
    for (const auto& [link, place] : links) {
        if (link.kind != LinkKind::Wiki) {
            continue;
        }
        std::string reference;
        if (std::optional<std::string> canonical =
                canonical_module_target(package, doc.path, link.target)) {
            reference = std::move(*canonical);
        } else {
            // Unlike in the Markdown pass, a target without a canonical form is not dropped here:
            // its own text becomes the reference, so a misspelt wiki link still gets a finding.
            // Only empty, external and same-document targets are skipped.
            reference = std::string(strip_angle_brackets(trim(link.target)));
            if (reference.empty() || is_external_or_fragment_target(reference)) {
                continue;
            }
        }
        if (!handled.insert(reference).second || covered_by_test_doc(doc, reference)) {
            continue;
        }
        validate_package_link_target(doc.path, reference, link.raw, "wiki link", index,
                                     package.config.unresolved_module_symbols, run_state, place);
    }
}

void validate_wiki_link_targets(const Package& package, const std::vector<ImplDoc>& docs,
                                RunState& run_state) {
    if (!package.config.markdown_links) {
        return;
    }
    // Indexing all the documents before the loop lets the first document link to a module that
    // only the last one describes.
    const ModuleReferenceMap index = build_module_reference_index(package, docs, run_state);
    for (const ImplDoc& doc : docs) {
        fs::ReadResult read = fs::read_text(doc.path);
        if (!read) {
            run_state.diagnostics.push_back(unreadable_implementation_md(doc.path, read.error));
            // One unreadable document does not stop the run; the remaining ones are still checked.
            continue;
        }
        validate_wiki_link_targets_for_doc_text(package, doc, *read.text, index, run_state);
    }
}

} // namespace qel
