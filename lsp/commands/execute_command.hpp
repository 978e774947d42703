#pragma once

// workspace/executeCommand: finds the command in the command table and runs it.

#include "lsp/workspace/state.hpp"
#include "rpc/duplicate_keys.hpp"
#include "rpc/json_fwd.hpp"

namespace qel::lsp {

class QelLanguageServer;

// Runs one command on `state`. `repeated_keys` are the keys the request's params named twice
// (paths relative to the params). Every failure is an invalid-params error.
rpc::Reply execute_command(const WorkspaceState& state, const rpc::Json& params,
                           const rpc::RepeatedKeys& repeated_keys);

// The request handler: the whole command runs under the read lock, so it sees one state.
rpc::Reply handle_execute_command(QelLanguageServer& server, const rpc::Json& params);

} // namespace qel::lsp
