#include "lsp/commands/execute_command.hpp"

#include "lsp/commands/argument_decoding.hpp"
#include "lsp/commands/generated_remap.hpp"
#include "lsp/commands/resolved_languages.hpp"
#include "lsp/protocol/to_json.hpp"
#include "lsp/server/server.hpp"
#include "lsp/workspace/file_texts.hpp"

#include <functional>
#include <optional>
#include <string>

namespace qel::lsp {

namespace {

using namespace bridge;

rpc::Error unsupported_command(const std::string& command) {
    return rpc::Error::invalid_params("unsupported executeCommand `" + command + "`");
}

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

// Decodes the single argument, computes the result with it and encodes that.
template <typename Argument>
rpc::Reply run_with_argument(const rpc::Json& arguments, const rpc::RepeatedKeys& repeated_keys,
                             const std::function<rpc::Json(const Argument&)>& compute) {
    if (arguments.empty()) {
        return missing_argument();
    }
    if (arguments.size() > 1) {
        return extra_arguments();
    }
    Argument argument;
    if (auto error = decode_argument({arguments[0], "/arguments/0", repeated_keys}, argument)) {
        return undecodable_argument(*error);
    }
    try {
        return compute(argument);
    } catch (const nlohmann::json::exception& error) {
        // Results are built from decoded input and the index; this is the adapter's last word.
        return unencodable_result(error.what());
    }
}

} // namespace

rpc::Reply execute_command(const WorkspaceState& state, PositionEncoding encoding,
                           const rpc::Json& params, const rpc::RepeatedKeys& repeated_keys) {
    const std::string command = params.at("command").get<std::string>();
    const bool known = command == resolve_generated_position_command ||
                       command == remap_generated_locations_command ||
                       command == remap_generated_range_command ||
                       command == remap_generated_text_edits_command ||
                       command == remap_generated_text_document_edits_command ||
                       command == resolved_languages_command;
    if (!known) {
        return unsupported_command(command);
    }
    if (command == resolved_languages_command) {
        rpc::Json out = rpc::Json::array();
        for (const ResolvedLanguageInfo& info : resolved_languages(state)) {
            out.push_back(to_json(info));
        }
        return out;
    }

    rpc::Json arguments = rpc::Json::array();
    if (auto it = params.find("arguments"); it != params.end() && !it->is_null()) {
        if (!it->is_array()) {
            return undecodable_argument("invalid type: " + describe_json_value(*it) +
                                        ", expected a sequence");
        }
        arguments = *it;
    }

    ColumnConverter columns = column_converter(state, encoding);
    if (command == remap_generated_range_command) {
        return run_with_argument<RemapGeneratedRangeParams>(
            arguments, repeated_keys, [&](const RemapGeneratedRangeParams& p) {
                return to_json(remap_generated_range(state, p.uri, p.range, columns));
            });
    }
    if (command == remap_generated_locations_command) {
        return run_with_argument<RemapGeneratedLocationsParams>(
            arguments, repeated_keys, [&](const RemapGeneratedLocationsParams& p) {
                rpc::Json out = rpc::Json::array();
                for (const Location& location : p.locations) {
                    out.push_back(to_json(remap_generated_location(state, location, columns)));
                }
                return out;
            });
    }
    if (command == resolve_generated_position_command) {
        return run_with_argument<ResolveGeneratedPositionParams>(
            arguments, repeated_keys, [&](const ResolveGeneratedPositionParams& p) {
                return to_json(
                    resolve_generated_position(state, p.markdown_uri, p.position, columns));
            });
    }
    if (command == remap_generated_text_edits_command) {
        return run_with_argument<BridgeTextDocumentEdits>(
            arguments, repeated_keys, [&](const BridgeTextDocumentEdits& p) {
                return to_json(remap_generated_text_edits(state, p, columns));
            });
    }
    return run_with_argument<RemapGeneratedTextDocumentEditsParams>(
        arguments, repeated_keys, [&](const RemapGeneratedTextDocumentEditsParams& p) {
            rpc::Json out = rpc::Json::array();
            for (const BridgeTextDocumentEdits& document : p.documents) {
                out.push_back(to_json(remap_generated_text_edits(state, document, columns)));
            }
            return out;
        });
}

rpc::Reply handle_execute_command(QelLanguageServer& server, const rpc::Json& params) {
    const std::shared_ptr<SharedState>& shared = server.shared_state();
    rpc::ReadGuard guard(shared->lock);
    return execute_command(shared->state, server.position_encoding(), params,
                           rpc::current_params_repeated_keys());
}

} // namespace qel::lsp
