#pragma once

// Loads every authoring document of a package from disk.

#include "core/diagnostics.hpp"
#include "core/markdown/discovery/impl_doc_parse.hpp"
#include "core/markdown/impl_doc.hpp"
#include "core/model.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qel {

// The documents, or why a Markdown root could not be listed.
struct LoadDocsResult {
    std::optional<std::vector<ImplDoc>> docs;
    std::string error;

    explicit operator bool() const { return docs.has_value(); }
};

// Source documents, test documents and overviews of the package, sorted by path, each path
// once. Problems with single documents go to the run state; only a failed listing fails the
// load. `Skip` leaves out the document rules' and the wiki links' findings, for callers that drop
// them.
LoadDocsResult load_workspace_index_docs(const Package& package, RunState& run_state,
                                         DocFindings findings = DocFindings::Report);

// The test documents whose covers entries reach the given source documents.
LoadDocsResult load_test_docs(const Package& package, const std::vector<ImplDoc>& source_docs,
                              RunState& run_state, DocFindings findings = DocFindings::Report);

// Every discoverable "overview.md" below `markdown_root`, parsed with the language key "md".
LoadDocsResult load_overview_docs(const Package& package, bool is_test,
                                  const std::filesystem::path& markdown_root, RunState& run_state,
                                  DocFindings findings = DocFindings::Report);

} // namespace qel
