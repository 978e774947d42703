/*
 * Supplies the default capture-group names and severity for diagnostic rules, and turns a tool's
 * raw settings into complete ones while recording which were stated.
 */
#include "core/descriptor/descriptor.hpp"

#include <utility>

namespace qel {

std::string default_path_group() {
    return "path";
}
std::string default_line_group() {
    return "line";
}
std::string default_column_group() {
    return "column";
}
std::string default_message_group() {
    return "message";
}
std::string default_severity_value() {
    return "error";
}

ToolBehavior complete_tool_behavior(RawToolBehavior raw) {
    ToolBehavior out;
    // An absent key leaves the member's default in place, so `input` stays `tempfile`.
    if (raw.input) {
        out.input = std::move(*raw.input);
        out.input_explicit = true;
    }
    if (raw.output) {
        out.output = std::move(*raw.output);
        out.output_explicit = true;
    }
    // There is no default to fall back on here: the value stays empty unless stated.
    out.append_file_arg = raw.append_file_arg;
    out.append_file_arg_explicit = raw.append_file_arg.has_value();
    if (raw.diagnostics) {
        out.diagnostics = std::move(*raw.diagnostics);
        out.diagnostics_explicit = true;
    }
    return out;
}

} // namespace qel
