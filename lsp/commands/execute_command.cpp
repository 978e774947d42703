/*
 * Turns a request into a call of the matching entry of the command table. The handler takes the
 * read lock and picks up the repeated keys of the current request; the inner function then decodes
 * the params, looks the command up by name and hands it the arguments still as JSON.
 */
#include "lsp/commands/execute_command.hpp"

#include "lsp/commands/command_table.hpp"
#include "lsp/protocol/decoding.hpp"
#include "lsp/server/server.hpp"
#include "rpc/message.hpp"

#include <algorithm>
#include <string>

namespace qel::lsp {

rpc::Reply execute_command(const WorkspaceState& state, const rpc::Json& params,
                           const rpc::RepeatedKeys& repeated_keys) {
    auto decoded = decode_params<ExecuteCommandParams>(params);
    const std::vector<Command>& table = command_table();
    // Names are matched exactly.
    auto command = std::find_if(table.begin(), table.end(),
                                [&](const Command& c) { return c.name == decoded.command; });
    if (command == table.end()) {
        return rpc::Error::invalid_params("unsupported executeCommand `" + decoded.command + "`");
    }
    CommandContext context{state};
    return command->run(context, decoded.arguments, repeated_keys);
}

rpc::Reply handle_execute_command(QelLanguageServer& server, const rpc::Json& params) {
    const std::shared_ptr<SharedState>& shared = server.shared_state();
    // The guard lives until the return expression has been evaluated, so the reply is built before
    // the lock is released.
    rpc::ReadGuard guard(shared->lock);
    return execute_command(shared->state, params, rpc::current_params_repeated_keys());
}

} // namespace qel::lsp
