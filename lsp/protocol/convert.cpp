#include "lsp/protocol/convert.hpp"

namespace qel::lsp {

rpc::Json position_json(std::uint32_t line, std::uint32_t character) {
    rpc::Json p = rpc::Json::object();
    p["line"] = line;
    p["character"] = character;
    return p;
}

rpc::Json range_json(std::uint32_t start_line, std::uint32_t start_character,
                     std::uint32_t end_line, std::uint32_t end_character) {
    rpc::Json r = rpc::Json::object();
    r["start"] = position_json(start_line, start_character);
    r["end"] = position_json(end_line, end_character);
    return r;
}

rpc::Json to_lsp_diagnostic(const Diagnostic& diagnostic, std::string_view text,
                            PositionEncoding encoding) {
    std::uint32_t line = diagnostic.line && *diagnostic.line > 0 ? *diagnostic.line - 1 : 0;
    std::uint32_t column = diagnostic.column && *diagnostic.column > 0 ? *diagnostic.column - 1 : 0;
    if (encoding != PositionEncoding::Utf8 && column > 0) {
        column = character_for_byte_offset(line_of(text, line), column, encoding);
    }
    rpc::Json d = rpc::Json::object();
    d["range"] = range_json(line, column, line, column);
    d["severity"] = diagnostic.severity == Severity::Error ? 1 : 2;
    d["source"] = "qel";
    d["message"] = diagnostic.message;
    return d;
}

} // namespace qel::lsp
