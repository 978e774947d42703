/*
 * Finds the language of a test document by matching its Covers entries against an index of source
 * documents. The index keeps one language per document and, for each reference string, the
 * positions of the documents it reaches, so those positions are only valid while `langs` keeps its
 * order. Discovery looks up each entry, narrows several matches with a hint taken from the test
 * document itself, and requires one language across the entries. The overload that takes parsed
 * documents sets up the descriptor root and builds the index; the other relies on both being
 * ready.
 */
#include "core/markdown/discovery/test_lang.hpp"

#include "core/descriptor/lang_resolution.hpp"
#include "core/descriptor/markdown_module_path.hpp"
#include "core/descriptor/registry.hpp"
#include "core/markdown/code_blocks.hpp"
#include "core/markdown/discovery/package_descriptor_root.hpp"
#include "core/markdown/module_refs.hpp"
#include "core/markdown/places.hpp"
#include "core/markdown/sections.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <memory>

namespace qel {

namespace stdfs = std::filesystem;

namespace {

// Checking only the last position is enough because a document's references are added together,
// before the next document gets a higher index. If two references of document 4 are both `a/b`,
// the second call finds 4 at the back and adds nothing; a repeated 4 would make the entry look
// ambiguous.
void add_reference(CoverableSourceDocs& docs, std::string reference, std::size_t index) {
    std::vector<std::size_t>& indexes = docs.by_reference[std::move(reference)];
    // One document reachable under several equal names is still one document.
    if (indexes.empty() || indexes.back() != index) {
        indexes.push_back(index);
    }
}

// A language the test document's own code suggests, used only to choose between covered
// documents of different languages.
std::optional<Lang> language_hint(const stdfs::path& path, const LabelMap& label_map) {
    std::vector<std::string> labels;
    // Labels of a filled Test section stand alone, so a block in another language elsewhere in the
    // document cannot make the hint conflict.
    if (auto test = label_map.find("Test"); test != label_map.end() && !test->second.empty()) {
        labels = test->second;
    } else {
        for (const auto& [title, section_labels] : label_map) {
            labels.insert(labels.end(), section_labels.begin(), section_labels.end());
        }
    }
    // Without labels there is no hint, even if the file name alone would resolve to a language.
    if (labels.empty()) {
        return std::nullopt;
    }
    std::shared_ptr<const DescriptorRegistry> registry = shared_registry();
    if (std::optional<std::string> name = file_name_utf8(path)) {
        MarkdownPathLangResolution by_name = resolve_markdown_name(*registry, *name);
        // A file name that resolves outranks the labels, which are then not compared with it.
        if (by_name.kind == LangResolutionKind::Resolved) {
            return std::move(by_name.id);
        }
        // A name that fits several languages ends the search; the labels do not break the tie.
        if (by_name.kind == LangResolutionKind::Ambiguous) {
            return std::nullopt;
        }
    }
    std::optional<Lang> hint;
    for (const std::string& label : labels) {
        std::optional<Descriptor> descriptor = descriptor_for_fence_label(*registry, label);
        // A label without a descriptor is neutral: it neither sets the hint nor conflicts with it.
        if (!descriptor) {
            continue;
        }
        // Descriptor ids are compared, not labels, so two labels of one language agree. The first
        // differing id voids the hint.
        if (!hint) {
            hint = descriptor->id;
        } else if (*hint != descriptor->id) {
            return std::nullopt;
        }
    }
    return hint;
}

} // namespace

CoverableSourceDocs coverable_source_docs(const std::vector<ImplDoc>& source_docs) {
    std::vector<const ImplDoc*> pointers;
    pointers.reserve(source_docs.size());
    for (const ImplDoc& doc : source_docs) {
        pointers.push_back(&doc);
    }
    // The pointers need to live only for this call, since the index holds its own languages and
    // strings.
    return coverable_source_docs(pointers);
}

void add_coverable_source_doc(CoverableSourceDocs& docs, const Lang& lang, std::string module_id,
                              std::string module_path, std::string below_root) {
    // Taken before the push, this is the position the new language is about to get, and all three
    // references share it.
    const std::size_t index = docs.langs.size();
    docs.langs.push_back(lang);
    add_reference(docs, std::move(module_id), index);
    add_reference(docs, std::move(module_path), index);
    add_reference(docs, std::move(below_root), index);
}

CoverableSourceDocs coverable_source_docs(const std::vector<const ImplDoc*>& source_docs) {
    CoverableSourceDocs docs;
    docs.langs.reserve(source_docs.size());
    for (const ImplDoc* doc : source_docs) {
        // Two languages are in play here: the one resolved from the path, with the document's own
        // as fallback, only shapes the module path, while `doc->lang` is what the index stores and
        // entries are compared by.
        Lang lang = resolve_markdown_lang(doc->path).value_or(doc->lang);
        add_coverable_source_doc(docs, doc->lang, logical_module_id_for_doc(*doc),
                                 markdown_module_path_for_lang(lang, doc->root_path),
                                 path_lossy(doc->root_path));
    }
    return docs;
}

std::optional<Lang> discover_test_doc_lang_from_text(const Package& package,
                                                     const stdfs::path& path, std::string_view text,
                                                     const CoverableSourceDocs& source_docs,
                                                     RunState& run_state) {
    const LabelOverrides& overrides = package.config.label_overrides;
    SectionMap sections = sections_with_labels_for_doc(text, overrides, true);
    LabelMap label_map = code_fence_labels_by_section_for_doc(text, overrides, true);
    std::vector<CoversEntry> covers = covers_entries(package, path, sections);
    // Each finding sits on the entry it is about, the missing list on the Covers heading.
    DocumentPlaces places(text, overrides, true);
    // An empty list has to stop here, because the loop below would run zero times and return no
    // language without a diagnostic.
    if (covers.empty()) {
        run_state.diagnostics.push_back(
            placed(Diagnostic::error(path, "test md requires at least one Covers entry"),
                   places.heading_line("Covers"), 1));
        return std::nullopt;
    }

    std::optional<Lang> hint = language_hint(path, label_map);
    std::optional<Lang> common;
    for (const CoversEntry& covers_entry : covers) {
        const std::string& entry = covers_entry.reference;
        auto report = [&](RunState& into, const stdfs::path& at, std::string message) {
            into.diagnostics.push_back(placed(Diagnostic::error(at, std::move(message)),
                                              places.body_line("Covers", covers_entry.body_line),
                                              covers_entry.column));
        };
        // Only the part before `#` names a document: `a/b#c` is looked up as `a/b`. Without a `#`,
        // `find` gives `npos` and the whole entry is kept.
        std::string reference(trim(std::string_view(entry).substr(0, entry.find('#'))));
        std::vector<std::size_t> covered;
        if (auto found = source_docs.by_reference.find(reference);
            found != source_docs.by_reference.end()) {
            covered = found->second;
        }
        // The hint can narrow the matches but never empty them. For matches in languages X, Y and
        // X, hint Y leaves one and hint X leaves two, which is still ambiguous; hint Z changes
        // nothing.
        if (hint) {
            std::vector<std::size_t> of_hint;
            std::copy_if(covered.begin(), covered.end(), std::back_inserter(of_hint),
                         [&](std::size_t i) { return source_docs.langs[i] == *hint; });
            if (!of_hint.empty()) {
                covered = std::move(of_hint);
            }
        }
        if (covered.empty()) {
            report(run_state, path,
                   "test md Covers entry `" + entry + "` does not resolve to a source md");
            return std::nullopt;
        }
        // Several matches are an error even when they share one language, since an entry must name
        // a single document.
        if (covered.size() > 1) {
            report(run_state, path, "test md Covers entry `" + entry + "` resolves ambiguously");
            return std::nullopt;
        }
        const Lang& lang = source_docs.langs[covered.front()];
        if (common && *common != lang) {
            report(run_state, path,
                   "test md Covers entries must resolve to source docs of the same language");
            return std::nullopt;
        }
        common = lang;
    }
    // `common` is set here: there is at least one entry, and each pass that does not return
    // assigns it.
    return common;
}

std::optional<Lang> discover_test_doc_lang_from_text(const Package& package,
                                                     const stdfs::path& path, std::string_view text,
                                                     const std::vector<ImplDoc>& source_docs,
                                                     RunState& run_state) {
    // The index has to be built inside the callback, because its module paths and the later hint
    // both depend on the descriptor root in force on this thread.
    return with_package_descriptor_root(package, [&] {
        return discover_test_doc_lang_from_text(package, path, text,
                                                coverable_source_docs(source_docs), run_state);
    });
}

} // namespace qel
