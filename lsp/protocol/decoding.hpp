#pragma once

// JSON to parameter records: one decoder per record. A record is an object with its fields by
// name (other keys ignored); the bridge commands' argument records may also be arrays of their
// fields in order. A value that does not fit gives a message that names the field and what was
// expected, e.g. "missing field `range`" or "invalid type: string \"a\", expected u32".

#include "lsp/protocol/params.hpp"
#include "rpc/duplicate_keys.hpp"
#include "rpc/json_fwd.hpp"

#include <optional>
#include <string>

namespace qel::lsp {

// Where a record sits in a request's params, and the keys those params repeated. A listed field
// named twice is refused: the JSON reader would silently keep only the last value. Pass no
// repeats where the last value may win.
struct JsonSource {
    const rpc::Json& value;
    std::string pointer; // JSON Pointer of `value` within the params, e.g. "/arguments/0"
    const rpc::RepeatedKeys& repeated_keys;
};

// Each gives the decoder's message when the value does not fit, else fills `out`.
std::optional<std::string> decode(const JsonSource& source, TextDocumentPositionParams& out);
std::optional<std::string> decode(const JsonSource& source, TextDocumentParams& out);
std::optional<std::string> decode(const JsonSource& source, WorkspaceSymbolParams& out);
std::optional<std::string> decode(const JsonSource& source, ExecuteCommandParams& out);
std::optional<std::string> decode(const JsonSource& source, DidOpenTextDocumentParams& out);
std::optional<std::string> decode(const JsonSource& source, DidChangeTextDocumentParams& out);
std::optional<std::string> decode(const JsonSource& source, DidSaveTextDocumentParams& out);
std::optional<std::string> decode(const JsonSource& source, DidCloseTextDocumentParams& out);
std::optional<std::string> decode(const JsonSource& source, DidChangeWatchedFilesParams& out);
std::optional<std::string> decode(const JsonSource& source, RemapGeneratedRangeParams& out);
std::optional<std::string> decode(const JsonSource& source, RemapGeneratedLocationsParams& out);
std::optional<std::string> decode(const JsonSource& source, ResolveGeneratedPositionParams& out);
std::optional<std::string> decode(const JsonSource& source, BridgeTextDocumentEdits& out);
std::optional<std::string> decode(const JsonSource& source,
                                  RemapGeneratedTextDocumentEditsParams& out);

// Throws rpc::InvalidParams with `message`.
[[noreturn]] void throw_invalid_params(std::string message);

// The params of a protocol method; the last of repeated keys wins. Throws rpc::InvalidParams
// ("failed to decode params: {}"), which is answered with -32602, or logged for a notification.
template <typename T> T decode_params(const rpc::Json& params) {
    static const rpc::RepeatedKeys no_repeats;
    T out;
    if (std::optional<std::string> error = decode(JsonSource{params, "", no_repeats}, out)) {
        throw_invalid_params("failed to decode params: " + *error);
    }
    return out;
}

// Never fails: what does not fit is left out.
InitializeParams read_initialize_params(const rpc::Json& params);

// How a decoder names a JSON value it did not expect, e.g. "string \"a\"" or "map".
std::string describe_json_value(const rpc::Json& value);

} // namespace qel::lsp
