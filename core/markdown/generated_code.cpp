/*
 * Puts together the code that generation takes from a document, using fenced blocks or, where a
 * section has none, a statement table. One template joins blocks and a second compares a string
 * with that join piece by piece, so the two must change together. Both serve fence blocks and
 * document blocks, which differ only in how a block's code is read. `source_code_of` and
 * `test_code_of` hide whether a parsed document stores its code or has it joined on demand.
 */
#include "core/markdown/generated_code.hpp"

#include "core/markdown/tables.hpp"
#include "core/text.hpp"

#include <algorithm>

namespace qel {

namespace {

// Strips whole runs of `c` at both ends and leaves inner ones alone; a text made only of `c`
// becomes empty.
std::string_view strip_char(std::string_view text, char c) {
    std::size_t first = text.find_first_not_of(c);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(c) - first + 1);
}

std::string_view strip_trailing_newlines(std::string_view text) {
    std::size_t end = text.find_last_not_of('\n');
    return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

// Older documents carry their code as a table with a `statement` column, one statement a row.
std::string statements_from_table(std::string_view body) {
    std::vector<std::string_view> lines = split_lines(body);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!is_table_start(lines, i)) {
            continue;
        }
        std::vector<std::string_view> headers = table_cells(lines[i]);
        auto column = std::find_if(headers.begin(), headers.end(), [](std::string_view header) {
            return ascii_iequals(trim(header), "statement");
        });
        // A table without the column does not end the search; a later table may still have it.
        if (column == headers.end()) {
            continue;
        }
        std::size_t index = static_cast<std::size_t>(column - headers.begin());
        std::string out;
        // Rows begin two lines below the header, past the line under it, and the first line that
        // is not a table line ends them.
        for (std::size_t r = i + 2; r < lines.size() && is_table_line(lines[r]); ++r) {
            std::vector<std::string_view> cells = table_cells(lines[r]);
            // A row too short to reach the column counts as an empty cell and adds no statement.
            std::string_view cell = index < cells.size() ? cells[index] : std::string_view{};
            std::string_view statement = strip_char(trim(cell), '`');
            if (!statement.empty()) {
                out.append(statement);
                out += '\n';
            }
        }
        // The first table with the column settles the result, even when its rows give nothing;
        // later tables are not read.
        return out;
    }
    return {};
}

} // namespace

namespace {

// The code of each block in order, joined with a blank line; empty for no blocks.
template <typename Block, typename CodeOf>
std::string joined_code(const std::vector<Block>& blocks, CodeOf code_of) {
    if (blocks.empty()) {
        return {};
    }
    std::string out;
    // Room for the last line break plus a separator per block, two bytes more than needed: blocks
    // `a` and `b` reserve 7 and produce the 5 bytes of `a\n\nb\n`.
    std::size_t size = 1;
    for (const Block& block : blocks) {
        size += code_of(block).size() + 2;
    }
    out.reserve(size);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (i > 0) {
            out += "\n\n";
        }
        out += code_of(blocks[i]);
    }
    out += '\n';
    return out;
}

// Cuts each expected piece off the front of `code` in the order `joined_code` writes them. For
// blocks `a` and `b`, `a\n\nb\n` shrinks to `\n\nb\n`, then `b\n`, then `\n`.
template <typename Block, typename CodeOf>
bool joined_code_is(const std::vector<Block>& blocks, CodeOf code_of, std::string_view code) {
    if (blocks.empty()) {
        return code.empty();
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (i > 0) {
            if (!code.starts_with("\n\n")) {
                return false;
            }
            code.remove_prefix(2);
        }
        std::string_view own = code_of(blocks[i]);
        if (!code.starts_with(own)) {
            return false;
        }
        code.remove_prefix(own.size());
    }
    // Only the final line break may remain, so a missing one or extra text fails.
    return code == "\n";
}

std::string_view fence_code(const CodeFenceBlock& block) {
    return block.code;
}

} // namespace

std::string code_from_fence_blocks(const std::vector<CodeFenceBlock>& blocks) {
    return joined_code(blocks, fence_code);
}

bool fence_blocks_make_code(const std::vector<CodeFenceBlock>& blocks, std::string_view code) {
    return joined_code_is(blocks, fence_code, code);
}

std::string code_from_doc_blocks(const ImplDoc& doc, const std::vector<DocBlock>& blocks) {
    return joined_code(blocks, [&](const DocBlock& block) { return block_code(doc, block); });
}

bool doc_blocks_make_code(const ImplDoc& doc, const std::vector<DocBlock>& blocks,
                          std::string_view code) {
    return joined_code_is(
        blocks, [&](const DocBlock& block) { return block_code(doc, block); }, code);
}

std::string code_from_section(std::optional<std::string_view> body,
                              const std::vector<CodeFenceBlock>& blocks) {
    // A single fenced block, even an empty one, keeps the table from being read.
    if (!blocks.empty()) {
        return code_from_fence_blocks(blocks);
    }
    if (!body) {
        return {};
    }
    return statements_from_table(*body);
}

std::string generated_code_for_doc(bool is_test, std::optional<std::string_view> primary_body,
                                   const std::vector<CodeFenceBlock>& primary_blocks,
                                   const BlockMap& blocks, bool implementation_section_only) {
    std::string primary = code_from_section(primary_body, primary_blocks);
    if (implementation_section_only) {
        return primary;
    }
    // Both code sections stay out whatever the document kind: a source document's Test blocks
    // and a test document's Source blocks are never generated.
    std::vector<CodeFenceBlock> others;
    for (const auto& [title, section_blocks] : blocks) {
        if (title == "Source" || title == "Test") {
            continue;
        }
        others.insert(others.end(), section_blocks.begin(), section_blocks.end());
    }
    // `blocks` is grouped by section, so the fence index is needed to bring the collected blocks
    // back into document order.
    std::sort(others.begin(), others.end(),
              [](const CodeFenceBlock& a, const CodeFenceBlock& b) { return a.index < b.index; });
    std::string other = code_from_fence_blocks(others);
    // Most documents have code in one section only: that code is already the answer.
    if (std::string_view kept = strip_trailing_newlines(primary);
        strip_trailing_newlines(other).empty() && !kept.empty() &&
        kept.size() + 1 == primary.size()) {
        // Just one line break was stripped, so `primary` already has its final form. A primary of
        // `x\n\n` falls through and comes out as `x\n`.
        return primary;
    }

    std::string out;
    for (std::string_view part :
         {strip_trailing_newlines(primary), strip_trailing_newlines(other)}) {
        // An empty part must not leave a separator: `a` and `b` give `a\n\nb\n`, `b` alone gives
        // `b\n`, and two empty parts give an empty string with no line break.
        if (part.empty()) {
            continue;
        }
        if (!out.empty()) {
            out += "\n\n";
        }
        out.append(part);
    }
    if (!out.empty()) {
        out += '\n';
    }
    return out;
}

std::string source_code_of(const ImplDoc& doc) {
    // `code_is_blocks` speaks only of the document's own kind, so a test document's flag says
    // nothing about its source code and the stored field is returned.
    return doc.code_is_blocks && !doc.is_test ? code_from_doc_blocks(doc, doc.source_blocks)
                                              : doc.source_code;
}

std::string test_code_of(const ImplDoc& doc) {
    // The mirror case: the blocks are joined only for a test document.
    return doc.code_is_blocks && doc.is_test ? code_from_doc_blocks(doc, doc.test_blocks)
                                             : doc.test_code;
}

} // namespace qel
