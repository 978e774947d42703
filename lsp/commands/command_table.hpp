#pragma once

// The qel.* commands of workspace/executeCommand, through which an editor extension carries
// reports on generated files back to their authoring documents, and asks for the languages of
// each package. One table gives both the names announced in the initialize result and the
// dispatch.

#include "lsp/workspace/state.hpp"
#include "rpc/duplicate_keys.hpp"
#include "rpc/json_fwd.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace qel::lsp {

// What a command runs on: one state, seen under one read lock. Columns need no converting: a
// mapped line holds the same text in the Markdown and in the generated file.
struct CommandContext {
    const WorkspaceState& state;
};

struct Command {
    std::string_view name;
    // Decodes the argument record from `arguments` (the request's, none when absent or null),
    // runs the command and encodes its result. Every failure is an invalid-params error.
    rpc::Reply (*run)(CommandContext& context, const rpc::Json* arguments,
                      const rpc::RepeatedKeys& repeated_keys);
};

// Every command, in the order they are announced.
const std::vector<Command>& command_table();

// The names of the commands, in the order they are announced.
std::vector<std::string> command_names();

} // namespace qel::lsp
