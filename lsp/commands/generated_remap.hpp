#pragma once

// Moving locations, ranges and text edits between generated files and the authoring documents
// their code came from, through each package's source map.

#include "lsp/protocol/params.hpp"
#include "lsp/workspace/state.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qel::lsp::bridge {

// Where a range of a generated file came from. A mapped line holds the same text on both sides,
// so a column, in whatever encoding the editor counts it, is carried over unchanged.
struct MarkdownRange {
    std::filesystem::path markdown_path;
    std::string uri;
    Range range;
};

// The package whose generation writes `generated_path`: the first in package order.
const PackageState* package_generating(const WorkspaceState& state,
                                       const std::filesystem::path& generated_path);

// One range of a generated file of `package` in its authoring document. None when
// either end lies outside the source map, the ends lie in different blocks, or the document's
// path cannot be written as a URI.
std::optional<MarkdownRange> remap_generated_range(const PackageState& package,
                                                   const std::filesystem::path& generated_path,
                                                   const Range& range);

// A range of the generated file `uri`, as a Markdown location.
std::optional<Location> remap_generated_range(const WorkspaceState& state, const std::string& uri,
                                              const Range& range);

// A location outside any generated file comes back as it is; one in a generated file comes back
// mapped, or as none when its range does not map.
std::optional<Location> remap_generated_location(const WorkspaceState& state,
                                                 const Location& location);

// Edits of a generated file, mapped as a whole into one authoring document: none when there are
// no edits, when any edit does not map, or when they land in different documents. Edits of
// other files come back as they are.
std::optional<BridgeTextDocumentEdits>
remap_generated_text_edits(const WorkspaceState& state, const BridgeTextDocumentEdits& document);

// A position of an authoring document, as an empty range in the generated file its line went to.
std::optional<Location> resolve_generated_position(const WorkspaceState& state,
                                                   const std::string& markdown_uri,
                                                   const Position& position);

} // namespace qel::lsp::bridge
