#pragma once

// The parsed form of open documents' buffers. Every refresh of a package overlays its open
// documents on the documents read from disk; a keystroke changes one buffer, so the others are
// handed out as the very objects parsed before, and the index patch and the kept findings of
// those documents see that nothing of theirs changed.

#include "core/lang.hpp"
#include "core/model.hpp"
#include "lsp/workspace/state.hpp"

#include <filesystem>
#include <string>

namespace qel::lsp {

// `parse_impl_doc_text` of the buffer, in the package's descriptor frame. The same object again
// while the package (root, configuration, package manager), the registry of that frame, the
// document's kind and language and the text are the same; with caches off, parsed at every call.
DocRef parse_open_buffer(const Package& package, bool is_test, const Lang& language,
                         const std::filesystem::path& path, const std::string& text);

} // namespace qel::lsp
