/*
 * Builds the JSON for one diagnostic. The four-argument overload calls the three-argument one for
 * position, severity and message, then adds the note, so a change to the basic shape reaches both.
 */
#include "lsp/protocol/convert.hpp"

#include "lsp/protocol/to_json.hpp"

namespace qel::lsp {

rpc::Json to_lsp_diagnostic(const Diagnostic& diagnostic, std::string_view text,
                            PositionEncoding encoding) {
    std::uint32_t line = diagnostic.line && *diagnostic.line > 0 ? *diagnostic.line - 1 : 0;
    std::uint32_t column = diagnostic.column && *diagnostic.column > 0 ? *diagnostic.column - 1 : 0;
    // Column 0 is the same in each encoding and UTF-8 columns are already bytes, so neither needs
    // the line looked up.
    if (encoding != PositionEncoding::Utf8 && column > 0) {
        column = character_for_byte_offset(line_of(text, line), column, encoding);
    }
    rpc::Json d = rpc::Json::object();
    d["range"] = to_json(Range{{line, column}, {line, column}});
    d["severity"] = diagnostic.severity == Severity::Error ? 1 : 2;
    d["source"] = "qel";
    d["message"] = diagnostic.message;
    return d;
}

rpc::Json to_lsp_diagnostic(const Diagnostic& diagnostic, std::string_view text,
                            PositionEncoding encoding, const std::filesystem::path& path) {
    rpc::Json d = to_lsp_diagnostic(diagnostic, text, encoding);
    if (!diagnostic.note) {
        return d;
    }
    std::uint32_t line = diagnostic.note->line > 0 ? diagnostic.note->line - 1 : 0;
    // Without a location the diagnostic still goes out, only lacking its related entry.
    if (std::optional<Location> at = location_in(path, Range{{line, 0}, {line, 0}})) {
        rpc::Json related = rpc::Json::object();
        related["location"] = to_json(*at);
        related["message"] = diagnostic.note->message;
        d["relatedInformation"] = rpc::Json::array({std::move(related)});
    }
    return d;
}

} // namespace qel::lsp
