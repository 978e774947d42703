#pragma once

// Incremental text synchronisation: the content changes of a didChange, applied to the text the
// server holds. Editors send a range and its replacement per keystroke; ranges count columns in
// the negotiated encoding.

#include "lsp/protocol/params.hpp"
#include "lsp/protocol/position_encoding.hpp"

#include <string>
#include <vector>

namespace qel::lsp {

// Applies `changes` to `text` one after the other, each against the result of the one before,
// as the protocol orders them. A change without a range replaces the whole text. Nothing here
// fails: a position past the end of its line or of the text is clamped to it (as editors' own
// text buffers do) and a range whose end lies before its start is taken the other way round;
// each such change is described in the returned list, for the log. Changes of the wrong shape
// never get here: decoding refuses them.
std::vector<std::string>
apply_content_changes(std::string& text, const std::vector<TextDocumentContentChangeEvent>& changes,
                      PositionEncoding encoding);

// Whether some change replaces the whole text: only then is a text known for a document the
// server does not hold.
bool has_full_text_change(const std::vector<TextDocumentContentChangeEvent>& changes);

} // namespace qel::lsp
