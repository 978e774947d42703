#pragma once

// The records the generated-code bridge commands take and give, with the protocol's own
// positions, ranges, locations and text edits as the editor sent them.

#include "lsp/protocol/positions.hpp"
#include "rpc/message.hpp"

#include <string>
#include <vector>

namespace qel::lsp::bridge {

struct BridgeTextDocumentEdits {
    std::string uri;
    std::vector<TextEdit> edits;

    bool operator==(const BridgeTextDocumentEdits&) const = default;
};

struct RemapGeneratedRangeParams {
    std::string uri;
    Range range;
};

struct RemapGeneratedLocationsParams {
    std::vector<Location> locations;
};

struct ResolveGeneratedPositionParams {
    std::string markdown_uri;
    Position position;
};

struct RemapGeneratedTextDocumentEditsParams {
    std::vector<BridgeTextDocumentEdits> documents;
};

rpc::Json to_json(const BridgeTextDocumentEdits& document);

} // namespace qel::lsp::bridge
