#pragma once

// Turns the text of one authoring document into its `ImplDoc`.

#include "core/diagnostics.hpp"
#include "core/lang.hpp"
#include "core/markdown/impl_doc.hpp"
#include "core/model.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

// Whether a parse or a load checks the documents against the authoring rules. The record is the
// same either way; `Skip` is for callers that throw the findings away (the index), since the
// checks cost more than the parse itself.
enum class DocFindings { Report, Skip };

// Always produces a record: text without any recognisable structure gives empty parts. The
// findings of the document rules go to the run state unless `findings` is `Skip`. The record
// keeps the text it was given; the first form shares it, the second copies it.
ImplDoc parse_impl_doc_text(const Package& package, bool is_test, const Lang& lang,
                            const std::filesystem::path& path,
                            std::shared_ptr<const std::string> text, RunState& run_state,
                            DocFindings findings = DocFindings::Report);
ImplDoc parse_impl_doc_text(const Package& package, bool is_test, const Lang& lang,
                            const std::filesystem::path& path, std::string_view text,
                            RunState& run_state, DocFindings findings = DocFindings::Report);

// Reads the file and parses it; an unreadable file is reported and gives none.
std::optional<ImplDoc> parse_impl_doc(const Package& package, bool is_test, const Lang& lang,
                                      const std::filesystem::path& path, RunState& run_state,
                                      DocFindings findings = DocFindings::Report);

} // namespace qel
