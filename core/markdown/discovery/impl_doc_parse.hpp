#pragma once

// Turns the text of one authoring document into its `ImplDoc`.

#include "core/diagnostics.hpp"
#include "core/lang.hpp"
#include "core/markdown/impl_doc.hpp"
#include "core/model.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace qel {

// Always produces a record: text without any recognisable structure gives empty parts. The
// findings of the document rules go to the run state.
ImplDoc parse_impl_doc_text(const Package& package, bool is_test, const Lang& lang,
                            const std::filesystem::path& path, std::string_view text,
                            RunState& run_state);

// Reads the file and parses it; an unreadable file is reported and gives none.
std::optional<ImplDoc> parse_impl_doc(const Package& package, bool is_test, const Lang& lang,
                                      const std::filesystem::path& path, RunState& run_state);

} // namespace qel
