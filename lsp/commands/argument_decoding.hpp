#pragma once

// Decoding of the single argument of a bridge command. An argument record is an object with its
// fields by name (other keys ignored) or an array of its fields in order. A missing field, and a
// field the editor's JSON names twice, make the argument undecodable: a repeat would otherwise
// silently keep only the last value.

#include "lsp/commands/bridge_records.hpp"
#include "rpc/duplicate_keys.hpp"
#include "rpc/message.hpp"

#include <optional>
#include <string>

namespace qel::lsp::bridge {

// Where the argument sits in the request's params, and the keys those params repeated.
struct ArgumentSource {
    const rpc::Json& value;
    std::string pointer; // JSON Pointer of `value` within the params, e.g. "/arguments/0"
    const rpc::RepeatedKeys& repeated_keys;
};

// Each gives the decoder's message when the argument does not fit, else fills `out`.
std::optional<std::string> decode_argument(const ArgumentSource& source,
                                           RemapGeneratedRangeParams& out);
std::optional<std::string> decode_argument(const ArgumentSource& source,
                                           RemapGeneratedLocationsParams& out);
std::optional<std::string> decode_argument(const ArgumentSource& source,
                                           ResolveGeneratedPositionParams& out);
std::optional<std::string> decode_argument(const ArgumentSource& source,
                                           BridgeTextDocumentEdits& out);
std::optional<std::string> decode_argument(const ArgumentSource& source,
                                           RemapGeneratedTextDocumentEditsParams& out);

// How a decoder names a JSON value it did not expect, e.g. "string \"a\"" or "map".
std::string describe_json_value(const rpc::Json& value);

} // namespace qel::lsp::bridge
