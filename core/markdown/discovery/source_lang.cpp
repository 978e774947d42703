/*
 * Finds the language of a source document in up to three stages: the path, the fence labels of the
 * Source section, then the labels of every section but Test. The first stage with a verdict ends
 * the search, and with implementation_section_only set the third is never reached. An inspection
 * ends as found, undetermined or rejected with a message, and the optional-returning functions
 * each pass on one of these outcomes. The lookup by package and path adds a store of earlier
 * inspections, tied to the file's text and the registry.
 */
#include "core/markdown/discovery/source_lang.hpp"

#include "core/descriptor/lang_resolution.hpp"
#include "core/descriptor/registry.hpp"
#include "core/fs.hpp"
#include "core/kept_values.hpp"
#include "core/markdown/code_blocks.hpp"
#include "core/markdown/discovery/fence_label_classification.hpp"
#include "core/markdown/discovery/package_descriptor_root.hpp"
#include "core/markdown/fences.hpp"
#include "core/text.hpp"

#include <vector>

namespace qel {

namespace stdfs = std::filesystem;

namespace {

using Kind = FenceLabelClassificationKind;

SourceLangInspection found(Lang lang) {
    return {SourceLangInspectionKind::Found, std::move(lang), {}};
}

SourceLangInspection undetermined() {
    return {};
}

SourceLangInspection rejected(std::string message) {
    return {SourceLangInspectionKind::Rejected, {}, std::move(message)};
}

// A section whose fences are all unlabelled still has an entry in the label map, so the labels
// themselves have to be looked at.
bool has_non_blank_label(const std::vector<std::string>& labels) {
    for (const std::string& label : labels) {
        if (!is_blank(label)) {
            return true;
        }
    }
    return false;
}

} // namespace

SourceLangInspection inspect_source_doc_lang_from_text(const stdfs::path& path,
                                                       std::string_view text,
                                                       const LabelOverrides& overrides,
                                                       bool implementation_section_only) {
    // A path that settles the language wins outright: the text is not examined, even if its fences
    // name another language.
    MarkdownPathLangResolution by_name = resolve_markdown_path_lang(path);
    if (by_name.kind == LangResolutionKind::Resolved) {
        return found(std::move(by_name.id));
    }
    if (by_name.kind == LangResolutionKind::Ambiguous) {
        return rejected("source md path suffix resolves ambiguously across languages: " +
                        format_fence_labels(by_name.ids));
    }

    LabelMap label_map = code_fence_labels_by_section_for_doc(text, overrides, false);
    std::vector<std::string> source_labels;
    // Without a Source section the list stays empty, which classifies as NoLabels just like a
    // section with bare fences.
    if (auto source = label_map.find("Source"); source != label_map.end()) {
        source_labels = source->second;
    }
    FenceLabelClassification by_source = inspect_source_doc_lang_from_fence_labels(source_labels);
    switch (by_source.kind) {
    case Kind::OneLanguage:
        return found(std::move(by_source.lang));
    case Kind::Ambiguous:
        return rejected("source md Source fence labels resolve ambiguously: " +
                        format_fence_labels(by_source.labels));
    case Kind::NoLabels:
        // Only Source counts under this switch, so no other section can supply the language.
        if (implementation_section_only) {
            return undetermined();
        }
        break;
    case Kind::Unknown:
        if (implementation_section_only) {
            return rejected("source md Source fence labels do not resolve to a known language: " +
                            format_fence_labels(by_source.labels));
        }
        // Not rejected yet, since another section may still carry a label that resolves.
        break;
    }

    // Code outside `Source` also reaches generation when the switch is off, so its labels may
    // name the language; `Test` code never does.
    std::vector<std::string> relevant_labels;
    bool other_sections_labelled = false;
    for (const auto& [title, labels] : label_map) {
        if (title == "Test") {
            continue;
        }
        // Source labels join in again. None of them resolved, or the function would have returned
        // above, so they cannot cause a conflict; they matter only for the messages. With an
        // unknown label in Source and one resolving label in another section, the result is that
        // section's language.
        relevant_labels.insert(relevant_labels.end(), labels.begin(), labels.end());
        // Blank labels do not count, so bare fences elsewhere do not change which message is
        // chosen below.
        if (title != "Source" && has_non_blank_label(labels)) {
            other_sections_labelled = true;
        }
    }
    FenceLabelClassification relevant = inspect_source_doc_lang_from_fence_labels(relevant_labels);
    switch (relevant.kind) {
    case Kind::OneLanguage:
        return found(std::move(relevant.lang));
    case Kind::Ambiguous:
        return rejected("source md relevant fence labels resolve ambiguously: " +
                        format_fence_labels(relevant.labels));
    case Kind::NoLabels:
        // Reached when neither Source nor any other section considered has a non-blank label; that
        // is no error.
        return undetermined();
    case Kind::Unknown:
        break;
    }
    // When only `Source` is labelled, name the problem the author will recognise.
    if (by_source.kind == Kind::Unknown && !other_sections_labelled) {
        // Here both classifications hold the same labels, so only the wording differs from the
        // rejection below.
        return rejected("source md Source fence labels do not resolve to a known language: " +
                        format_fence_labels(by_source.labels));
    }
    return rejected("source md relevant fence labels do not resolve to a known language: " +
                    format_fence_labels(relevant.labels));
}

std::optional<Lang> discover_source_doc_lang_from_text(const stdfs::path& path,
                                                       std::string_view text,
                                                       const LabelOverrides& overrides,
                                                       bool implementation_section_only) {
    SourceLangInspection inspection =
        inspect_source_doc_lang_from_text(path, text, overrides, implementation_section_only);
    // Undetermined and Rejected both end as no language; a caller that needs the reason has to use
    // source_doc_lang_rejection_from_text.
    if (inspection.kind != SourceLangInspectionKind::Found) {
        return std::nullopt;
    }
    return std::move(inspection.lang);
}

std::optional<std::string> source_doc_lang_rejection_from_text(const stdfs::path& path,
                                                               std::string_view text,
                                                               const LabelOverrides& overrides,
                                                               bool implementation_section_only) {
    SourceLangInspection inspection =
        inspect_source_doc_lang_from_text(path, text, overrides, implementation_section_only);
    // An empty result does not mean a language was found, because an undetermined document gives
    // none either.
    if (inspection.kind != SourceLangInspectionKind::Rejected) {
        return std::nullopt;
    }
    return std::move(inspection.message);
}

namespace {

// Holds the inputs of an inspection other than the text and the registry, which are passed to the
// store separately. Any further setting that sways the verdict has to be added here, or a result
// made under another setting would be returned.
struct InspectionKey {
    std::string path;
    LabelOverrides overrides;
    bool implementation_section_only = false;

    bool operator==(const InspectionKey&) const = default;
};

// Hashes the path alone. Keys that differ only in their settings share a hash and are told apart
// by operator==, so lookups stay correct.
struct InspectionKeyHash {
    std::size_t operator()(const InspectionKey& key) const {
        return std::hash<std::string>{}(key.path);
    }
};

// Inspections of files as the cache of file contents hands them out, kept while that text and
// the registry they were read with live: the editor asks about its open documents' files at
// every keystroke.
KeptValues<InspectionKey, SourceLangInspection, 2, InspectionKeyHash>& kept_inspections() {
    // A function-local static, so it is created at the first lookup and shared by all callers.
    static KeptValues<InspectionKey, SourceLangInspection, 2, InspectionKeyHash> kept(4096);
    return kept;
}

} // namespace

SourceLangInspection inspect_source_doc_lang(const Package& package, const stdfs::path& path) {
    fs::SharedReadResult read = fs::read_text_shared(path);
    // A failed read is not reported and looks the same to the caller as a text without labels.
    if (!read) {
        return undetermined();
    }
    // The frame must be in force before shared_registry() is called, since the registry follows
    // the thread's descriptor root. Outside it, an inspection could be made with, and tied to, the
    // registry of another root.
    return with_package_descriptor_root(package, [&] {
        auto inspect = [&] {
            return inspect_source_doc_lang_from_text(path, *read.text,
                                                     package.config.label_overrides,
                                                     package.config.implementation_section_only);
        };
        // The text and the registry go along as the objects the kept result depends on, so changed
        // file contents are not answered with the old verdict.
        return kept_inspections().get(InspectionKey{path.native(), package.config.label_overrides,
                                                    package.config.implementation_section_only},
                                      inspect, read.text, shared_registry());
    });
}

// Goes through the kept inspections, unlike discover_source_doc_lang_from_text, which works the
// verdict out anew on each call.
std::optional<Lang> discover_source_doc_lang(const Package& package, const stdfs::path& path) {
    SourceLangInspection inspection = inspect_source_doc_lang(package, path);
    if (inspection.kind != SourceLangInspectionKind::Found) {
        return std::nullopt;
    }
    return std::move(inspection.lang);
}

} // namespace qel
