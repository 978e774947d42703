#pragma once

// The parameters of every request and notification the server handles, as typed records. Only
// the fields the server reads are listed; other keys are ignored. `decoding.hpp` fills them.

#include "lsp/protocol/positions.hpp"
#include "rpc/json_fwd.hpp" // rpc::Json, for the raw command arguments

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qel::lsp {

// initialize. Read leniently: whatever does not fit is left out, so a client with odd
// capabilities still gets served.
struct InitializeParams {
    // The URIs of `workspaceFolders` that are strings; none when the key is not a list.
    std::optional<std::vector<std::string>> workspace_folders;
    std::optional<std::string> root_uri;
};

struct TextDocumentIdentifier {
    std::string uri;
};

// textDocument/completion, hover, definition and references. The position is in the client's
// encoding.
struct TextDocumentPositionParams {
    TextDocumentIdentifier text_document;
    Position position;
};

// textDocument/documentSymbol and textDocument/codeAction: the server looks at the whole
// document.
struct TextDocumentParams {
    TextDocumentIdentifier text_document;
};

struct WorkspaceSymbolParams {
    std::string query;
};

struct ExecuteCommandParams {
    std::string command;
    // As sent, inside the request's params; each command decodes its own argument record from
    // it. None when absent or null.
    const rpc::Json* arguments = nullptr;
};

struct TextDocumentItem {
    std::string uri;
    std::string text;
    std::int32_t version = 0;
};

struct DidOpenTextDocumentParams {
    TextDocumentItem text_document;
};

struct VersionedTextDocumentIdentifier {
    std::string uri;
    std::int32_t version = 0;
};

// A change replaces `range` with `text`, or the whole text when it has no range.
struct TextDocumentContentChangeEvent {
    std::optional<Range> range;
    std::string text;
};

struct DidChangeTextDocumentParams {
    VersionedTextDocumentIdentifier text_document;
    std::vector<TextDocumentContentChangeEvent> content_changes;
};

struct DidSaveTextDocumentParams {
    TextDocumentIdentifier text_document;
    std::optional<std::string> text;
};

struct DidCloseTextDocumentParams {
    TextDocumentIdentifier text_document;
};

struct FileEvent {
    std::string uri;
};

struct DidChangeWatchedFilesParams {
    std::vector<FileEvent> changes;
};

// The arguments of the generated-code bridge commands. Each may also come as an array of its
// fields in order.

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

} // namespace qel::lsp
