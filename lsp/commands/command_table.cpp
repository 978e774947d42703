/*
 * Binds command names to plain functions that turn a request's JSON arguments into a reply. An
 * adapter instantiated for the command checks and decodes the argument, passes the record to a
 * small function that forwards it with the context's state, and encodes what comes back. The table
 * of these adapters serves both the dispatch and the list of names, so a new command needs an
 * entry there and, if it takes an argument, a record type that can be decoded.
 */
#include "lsp/commands/command_table.hpp"

#include "lsp/commands/generated_remap.hpp"
#include "lsp/commands/resolved_languages.hpp"
#include "lsp/protocol/decoding.hpp"
#include "lsp/protocol/to_json.hpp"

#include <optional>
#include <string>

namespace qel::lsp {

namespace {

using namespace bridge;

rpc::Error missing_argument() {
    return rpc::Error::invalid_params("expected a single command argument");
}

rpc::Error extra_arguments() {
    return rpc::Error::invalid_params("expected exactly one command argument");
}

rpc::Error undecodable_argument(const std::string& reason) {
    return rpc::Error::invalid_params("failed to decode command arguments: " + reason);
}

rpc::Error unencodable_result(const std::string& reason) {
    return rpc::Error::invalid_params("failed to encode command result: " + reason);
}

// A command that takes one argument record: checks that there is exactly one, decodes it,
// computes the result with it and encodes that.
template <typename Argument, auto compute>
rpc::Reply with_argument(CommandContext& context, const rpc::Json* arguments,
                         const rpc::RepeatedKeys& repeated_keys) {
    // The type is tested before the count because an object would otherwise be counted by its
    // keys. An object is refused with "invalid type: map, expected a sequence".
    if (arguments != nullptr && !arguments->is_array()) {
        return undecodable_argument("invalid type: " + describe_json_value(*arguments) +
                                    ", expected a sequence");
    }
    // Absent arguments and an empty array get the same error. Past this point `arguments` is not
    // null, which the size test and the indexing below rely on.
    if (arguments == nullptr || arguments->empty()) {
        return missing_argument();
    }
    if (arguments->size() > 1) {
        return extra_arguments();
    }
    // The pointer text has to name the very element passed beside it, counted from the params,
    // because the repeated keys are recorded by such paths.
    Argument argument;
    if (auto error = decode({(*arguments)[0], "/arguments/0", repeated_keys}, argument)) {
        return undecodable_argument(*error);
    }
    // The computation runs inside the block as well, so a JSON exception from it or from the
    // encoding becomes an error reply. Exceptions of other types pass through.
    try {
        return to_json(compute(context, argument));
    } catch (const nlohmann::json::exception& error) {
        // Results are built from decoded input and the index; this is the adapter's last word.
        return unencodable_result(error.what());
    }
}

// A command that takes no argument: whatever arguments come are ignored.
template <auto compute>
rpc::Reply without_argument(CommandContext& context, const rpc::Json*, const rpc::RepeatedKeys&) {
    return to_json(compute(context));
}

std::optional<Location> resolve_position(CommandContext& c,
                                         const ResolveGeneratedPositionParams& p) {
    return resolve_generated_position(c.state, p.markdown_uri, p.position);
}

std::vector<std::optional<Location>> remap_locations(CommandContext& c,
                                                     const RemapGeneratedLocationsParams& p) {
    // One entry goes out per location, in order, and it is empty where the range did not map, so
    // the caller can pair results with inputs by index.
    std::vector<std::optional<Location>> out;
    for (const Location& location : p.locations) {
        out.push_back(remap_generated_location(c.state, location));
    }
    return out;
}

std::optional<Location> remap_range(CommandContext& c, const RemapGeneratedRangeParams& p) {
    return remap_generated_range(c.state, p.uri, p.range);
}

std::optional<BridgeTextDocumentEdits> remap_edits(CommandContext& c,
                                                   const BridgeTextDocumentEdits& p) {
    return remap_generated_text_edits(c.state, p);
}

std::vector<std::optional<BridgeTextDocumentEdits>>
remap_document_edits(CommandContext& c, const RemapGeneratedTextDocumentEditsParams& p) {
    // Documents are remapped independently: one that fails leaves an empty entry in its place and
    // does not affect the others.
    std::vector<std::optional<BridgeTextDocumentEdits>> out;
    for (const BridgeTextDocumentEdits& document : p.documents) {
        out.push_back(remap_generated_text_edits(c.state, document));
    }
    return out;
}

std::vector<ResolvedLanguageInfo> list_languages(CommandContext& c) {
    return resolved_languages(c.state);
}

} // namespace

const std::vector<Command>& command_table() {
    // Built once, on the first call, and shared afterwards; the initialization of a function-local
    // static is thread-safe.
    static const std::vector<Command> table = {
        {"qel.resolveGeneratedPosition",
         with_argument<ResolveGeneratedPositionParams, resolve_position>},
        {"qel.remapGeneratedLocations",
         with_argument<RemapGeneratedLocationsParams, remap_locations>},
        {"qel.remapGeneratedRange", with_argument<RemapGeneratedRangeParams, remap_range>},
        {"qel.remapGeneratedTextEdits", with_argument<BridgeTextDocumentEdits, remap_edits>},
        {"qel.remapGeneratedTextDocumentEdits",
         with_argument<RemapGeneratedTextDocumentEditsParams, remap_document_edits>},
        {"qel.resolvedLanguages", without_argument<list_languages>},
    };
    return table;
}

std::vector<std::string> command_names() {
    // The names are copied into strings the caller owns, while the table itself holds views.
    std::vector<std::string> names;
    for (const Command& command : command_table()) {
        names.emplace_back(command.name);
    }
    return names;
}

} // namespace qel::lsp
