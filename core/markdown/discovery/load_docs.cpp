/*
 * Walks the Markdown roots of a package and turns their files into document records. Source
 * documents load first, because the language of a test document is worked out with their help;
 * overviews are then read one after another, and the joined list is sorted and freed of repeated
 * paths. Source and test files are handled in parallel, each writing to its own outcome slot, and
 * gather joins the slots afterwards. A root that cannot be listed ends the load, while a problem
 * with one file at most costs that file's record.
 */
#include "core/markdown/discovery/load_docs.hpp"

#include "core/descriptor/parallel_frame.hpp"
#include "core/file_collection.hpp"
#include "core/fs.hpp"
#include "core/markdown/discovery/candidate_paths.hpp"
#include "core/markdown/discovery/impl_doc_parse.hpp"
#include "core/markdown/discovery/package_descriptor_root.hpp"
#include "core/markdown/discovery/source_lang.hpp"
#include "core/markdown/discovery/test_lang.hpp"
#include "core/markdown/link_policy.hpp"
#include "core/paths.hpp"

#include <algorithm>

namespace qel {

namespace stdfs = std::filesystem;

namespace {

constexpr const char* overview_file_name = "overview.md";

// The whole file name is compared exactly, so "Overview.md" or "my-overview.md" does not match.
bool is_overview_file(const stdfs::path& path) {
    return path.filename().native() == overview_file_name;
}

// A document record is large to move: the order is worked out on their places, and each record
// then moved once, or not at all when the listings already gave them in order.
void sort_by_path(std::vector<ImplDoc>& docs) {
    auto less = [](const ImplDoc& a, const ImplDoc& b) { return path_less(a.path, b.path); };
    if (std::is_sorted(docs.begin(), docs.end(), less)) {
        return;
    }
    std::vector<std::size_t> order(docs.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    // Stability matters: records with equal paths keep their relative order, which the removal of
    // duplicates in load_workspace_index_docs depends on. For paths c, a, b the order becomes 1,
    // 2, 0.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return less(docs[a], docs[b]); });
    std::vector<ImplDoc> sorted;
    sorted.reserve(docs.size());
    for (std::size_t i : order) {
        // Each place occurs once in order, so no record is read after it was moved from.
        sorted.push_back(std::move(docs[i]));
    }
    docs = std::move(sorted);
}

// What one file of a Markdown root gives: a document, problems, or nothing. Files are looked at
// side by side; their outcomes are put together in the listing's order.
struct FileOutcome {
    std::optional<ImplDoc> doc;
    std::vector<Diagnostic> problems;
};

// Runs after the parallel loop has ended, so the run state is touched by one thread only and
// diagnostics come out in listing order whatever file finished first. One file may contribute both
// problems and a document. The outcomes are left moved from.
std::vector<ImplDoc> gather(std::vector<FileOutcome>& outcomes, RunState& run_state) {
    std::vector<ImplDoc> docs;
    for (FileOutcome& outcome : outcomes) {
        std::move(outcome.problems.begin(), outcome.problems.end(),
                  std::back_inserter(run_state.diagnostics));
        if (outcome.doc) {
            docs.push_back(std::move(*outcome.doc));
        }
    }
    return docs;
}

// Source documents are recognised by their content, not their extension: any file under the
// source root whose language can be found is one.
FileOutcome source_file_outcome(const Package& package, const stdfs::path& file,
                                DocFindings findings) {
    FileOutcome out;
    // Tested before the read, so files ruled out by their path are never opened.
    if (is_excluded(package.root, file, package.config.excludes) ||
        is_template_asset_markdown(package, file)) {
        return out;
    }
    fs::SharedReadResult read = fs::read_text_shared(file);
    // Passed over without a diagnostic: without its text, nothing tells whether this file is a
    // source document at all.
    if (!read) {
        return out;
    }
    SourceLangInspection inspection =
        inspect_source_doc_lang_from_text(file, *read.text, package.config.label_overrides,
                                          package.config.implementation_section_only);
    switch (inspection.kind) {
    case SourceLangInspectionKind::Found: {
        auto adapter = package.config.adapters.find(inspection.lang);
        // Only an entry that is present and tests false drops the document. A language with no
        // entry in the adapters still gets parsed.
        if (adapter != package.config.adapters.end() && !adapter->second) {
            break;
        }
        // A state of its own for this file, since other files are parsed at the same time and the
        // caller's run state must not be written from here.
        RunState found;
        out.doc =
            parse_impl_doc_text(package, false, inspection.lang, file, read.text, found, findings);
        out.problems = std::move(found.diagnostics);
        break;
    }
    // Normal for a root that may hold files of any kind, so nothing is reported.
    case SourceLangInspectionKind::Undetermined:
        break;
    case SourceLangInspectionKind::Rejected:
        out.problems.push_back(Diagnostic::error(file, inspection.message));
        break;
    }
    return out;
}

LoadDocsResult load_source_docs(const Package& package, const stdfs::path& root,
                                RunState& run_state, DocFindings findings) {
    CollectResult files = collect_files(root, false);
    if (!files) {
        return {std::nullopt, std::move(files.error)};
    }
    // Sized in full before the loop: each call writes only the element of its own index, and the
    // vector never reallocates while others write to it.
    std::vector<FileOutcome> outcomes(files.files->size());
    for_each_in_parallel_frame(outcomes.size(), [&](std::size_t i) {
        outcomes[i] = source_file_outcome(package, (*files.files)[i], findings);
    });
    return {gather(outcomes, run_state), {}};
}

FileOutcome test_file_outcome(const Package& package, const stdfs::path& file,
                              const CoverableSourceDocs& coverable, DocFindings findings) {
    FileOutcome out;
    // Unlike source files, test documents are picked by name. Overviews are left out here because
    // load_overview_docs loads them with the "md" key.
    if (is_excluded(package.root, file, package.config.excludes) || !has_md_extension(file) ||
        is_overview_file(file)) {
        return out;
    }
    fs::SharedReadResult read = fs::read_text_shared(file);
    if (!read) {
        // Reported, unlike for source files: the name checks have already marked this file as a
        // test document.
        out.problems.push_back(Diagnostic::error(file, "failed to read test md: " + read.error));
        return out;
    }
    RunState found;
    // Findings of the language search and of the parse collect in the same local state, so they
    // are handed on even when no language was found and there is no document.
    std::optional<Lang> lang =
        discover_test_doc_lang_from_text(package, file, *read.text, coverable, found);
    if (lang) {
        // Passing the shared pointer picks the overload that shares the text with the record
        // instead of copying it.
        out.doc = parse_impl_doc_text(package, true, *lang, file, read.text, found, findings);
    }
    out.problems = std::move(found.diagnostics);
    return out;
}

} // namespace

LoadDocsResult load_test_docs(const Package& package, const std::vector<ImplDoc>& source_docs,
                              RunState& run_state, DocFindings findings) {
    return with_package_descriptor_root(package, [&]() -> LoadDocsResult {
        stdfs::path root = test_markdown_root(package);
        // A missing test root gives an empty list, not an error, so a package without tests still
        // loads.
        if (!fs::exists(root)) {
            return {std::vector<ImplDoc>{}, {}};
        }
        CollectResult files = collect_files(root, false);
        if (!files) {
            return {std::nullopt, std::move(files.error)};
        }
        // Built once from all source documents and then only read by the parallel calls, which
        // take it by const reference.
        CoverableSourceDocs coverable = coverable_source_docs(source_docs);
        std::vector<FileOutcome> outcomes(files.files->size());
        for_each_in_parallel_frame(outcomes.size(), [&](std::size_t i) {
            outcomes[i] = test_file_outcome(package, (*files.files)[i], coverable, findings);
        });
        return {gather(outcomes, run_state), {}};
    });
}

LoadDocsResult load_overview_docs(const Package& package, bool is_test,
                                  const stdfs::path& markdown_root, RunState& run_state,
                                  DocFindings findings) {
    return with_package_descriptor_root(package, [&]() -> LoadDocsResult {
        if (!fs::exists(markdown_root)) {
            return {std::vector<ImplDoc>{}, {}};
        }
        CollectResult files = collect_files(markdown_root, false);
        if (!files) {
            return {std::nullopt, std::move(files.error)};
        }
        std::vector<ImplDoc> docs;
        // Done in sequence, so the parse can report straight to the caller's run state. A file
        // that cannot be read is reported there and skipped.
        for (const stdfs::path& file : *files.files) {
            if (!is_overview_file(file) || !is_discoverable_authoring_doc_path(package, file)) {
                continue;
            }
            if (std::optional<ImplDoc> doc =
                    parse_impl_doc(package, is_test, "md", file, run_state, findings)) {
                docs.push_back(std::move(*doc));
            }
        }
        return {std::move(docs), {}};
    });
}

LoadDocsResult load_workspace_index_docs(const Package& package, RunState& run_state,
                                         DocFindings findings) {
    return with_package_descriptor_root(package, [&]() -> LoadDocsResult {
        std::vector<ImplDoc> docs;
        stdfs::path source_root = source_markdown_root(package);
        if (!fs::exists(source_root)) {
            run_state.diagnostics.push_back(
                Diagnostic::error(source_root, "markdown root does not exist"));
        } else {
            LoadDocsResult sources = load_source_docs(package, source_root, run_state, findings);
            if (!sources) {
                return sources;
            }
            // Must come before the source records are moved into docs, because the test loader
            // reads them.
            LoadDocsResult tests = load_test_docs(package, *sources.docs, run_state, findings);
            if (!tests) {
                return tests;
            }
            docs = std::move(*sources.docs);
            std::move(tests.docs->begin(), tests.docs->end(), std::back_inserter(docs));
        }
        if (findings == DocFindings::Report) {
            // Placed before the overview pass, so the records that pass adds are not in the list
            // being checked.
            validate_wiki_link_targets(package, docs, run_state);
        }
        sort_by_path(docs);

        // Runs even if the source root is missing: load_overview_docs answers that with an empty
        // list, and the test overviews are still picked up.
        for (bool is_test : {false, true}) {
            stdfs::path root = is_test ? test_markdown_root(package) : source_root;
            LoadDocsResult overviews =
                load_overview_docs(package, is_test, root, run_state, findings);
            if (!overviews) {
                return overviews;
            }
            std::move(overviews.docs->begin(), overviews.docs->end(), std::back_inserter(docs));
        }

        // A source overview whose fences name a language was already loaded as a source
        // document; the earlier entry of a path wins.
        sort_by_path(docs);
        // Equal paths are neighbours after the sort, and std::unique keeps the first of each run.
        // If overview.md was loaded as a source document and again under "md", the source record
        // came earlier in docs and stays.
        docs.erase(std::unique(docs.begin(), docs.end(),
                               [](const ImplDoc& a, const ImplDoc& b) {
                                   return paths_equal(a.path, b.path);
                               }),
                   docs.end());
        return {std::move(docs), {}};
    });
}

} // namespace qel
