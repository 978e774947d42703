/*
 * Finds code blocks that look split in the middle of a statement. closed_blocks reduces each block
 * to its first and last non-blank lines, and check_continued_code_blocks hands neighbouring pairs
 * to continues, which judges by the characters at the seam. The stored lines are views into the
 * document text, which therefore has to outlive them.
 */
#include "core/markdown/rules/continued_blocks.hpp"

#include "core/markdown/fences.hpp"
#include "core/text.hpp"

#include <cstddef>
#include <optional>

namespace qel {

namespace {

// The two views stay empty for a block that holds nothing but blank lines.
struct ClosedBlock {
    std::size_t start_line = 0;
    std::optional<std::string_view> first_non_blank;
    std::optional<std::string_view> last_non_blank;
};

// Every closed block of the text in document order; a fence still open at the end is left out.
std::vector<ClosedBlock> closed_blocks(std::string_view text) {
    std::vector<ClosedBlock> blocks;
    ClosedBlock current;
    FenceTracker fences;
    std::size_t number = 0;
    for (std::string_view line : split_lines(text)) {
        ++number;
        switch (fences.classify(line).kind) {
        case FenceLineKind::Outside:
            break;
        case FenceLineKind::Open:
            current = ClosedBlock{number + 1, std::nullopt, std::nullopt};
            break;
        case FenceLineKind::Content:
            if (!is_blank(line)) {
                if (!current.first_non_blank) {
                    current.first_non_blank = line;
                }
                current.last_non_blank = line;
            }
            break;
        case FenceLineKind::Close:
            blocks.push_back(current);
            break;
        }
    }
    return blocks;
}

bool ends_with_any(std::string_view text, std::string_view chars) {
    return !text.empty() && chars.find(text.back()) != std::string_view::npos;
}

bool starts_with_any(std::string_view text, std::string_view chars) {
    return !text.empty() && chars.find(text.front()) != std::string_view::npos;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    // substr clamps to the text's length, so a text shorter than the prefix compares unequal. An
    // empty prefix matches anything.
    return text.substr(0, prefix.size()) == prefix;
}

// Expects previous_end without trailing white space, because its last character is tested, but
// current_first with its indentation, because the final test looks at it. For example, "call("
// followed by "x" continues, while "}" followed by "int x;" does not.
bool continues(std::string_view previous_end, std::string_view current_first,
               const std::vector<std::string>& merge_prefixes) {
    std::string_view current_start = trim_start(current_first);
    if (ends_with_any(previous_end, "\\[{(,")) {
        return true;
    }
    if (starts_with_any(current_start, ",.)]}")) {
        return true;
    }
    // A ";" normally ends a statement, so here the language's own prefixes must confirm the
    // continuation.
    if (!previous_end.empty() && previous_end.back() == ';') {
        for (const auto& prefix : merge_prefixes) {
            if (starts_with(current_start, prefix)) {
                return true;
            }
        }
    }
    // An indented first line means the block starts in the middle of some enclosing construct.
    return starts_with_any(current_first, " \t");
}

} // namespace

void check_continued_code_blocks(const std::filesystem::path& path, std::string_view text,
                                 const std::vector<std::string>& merge_prefixes,
                                 RunState& run_state) {
    std::vector<ClosedBlock> blocks = closed_blocks(text);
    // Starts at 1 because the first block has no predecessor.
    for (std::size_t i = 1; i < blocks.size(); ++i) {
        const ClosedBlock& previous = blocks[i - 1];
        const ClosedBlock& current = blocks[i];
        // A blank block is compared with neither neighbour, so it also keeps the blocks around it
        // from being compared with each other.
        if (!previous.last_non_blank || !current.first_non_blank) {
            continue;
        }
        if (!continues(trim_end(*previous.last_non_blank), *current.first_non_blank,
                       merge_prefixes)) {
            continue;
        }
        run_state.diagnostics.push_back(Diagnostic::error(
            path, "code block starting at line " + std::to_string(current.start_line) +
                      " appears to continue the previous code block; merge the blocks or split "
                      "at a top-level logical boundary"));
    }
}

} // namespace qel
