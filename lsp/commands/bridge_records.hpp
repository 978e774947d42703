#pragma once

// The records the generated-code bridge commands take and give, with the protocol's own
// positions, ranges, locations and text edits as the editor sent them.

#include "rpc/message.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace qel::lsp::bridge {

struct Position {
    std::uint32_t line = 0;
    std::uint32_t character = 0;

    bool operator==(const Position&) const = default;
};

struct Range {
    Position start;
    Position end;

    bool operator==(const Range&) const = default;
};

struct Location {
    std::string uri;
    Range range;

    bool operator==(const Location&) const = default;
};

struct TextEdit {
    Range range;
    std::string new_text;

    bool operator==(const TextEdit&) const = default;
};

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

rpc::Json to_json(const Position& position);
rpc::Json to_json(const Range& range);
rpc::Json to_json(const Location& location);
rpc::Json to_json(const TextEdit& edit);
rpc::Json to_json(const BridgeTextDocumentEdits& document);

} // namespace qel::lsp::bridge
