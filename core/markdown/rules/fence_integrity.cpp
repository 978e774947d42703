/*
 * Walks the backtick fences with one open fence as its state, and reports an opener that is
 * interrupted or reaches the end of the text unclosed.
 */
#include "core/markdown/rules/fence_integrity.hpp"

#include "core/markdown/fences.hpp"
#include "core/text.hpp"

#include <cstddef>
#include <string>

namespace qel {

void check_code_fence_integrity(const std::filesystem::path& path, std::string_view text,
                                RunState& run_state) {
    // A fence has at least three backticks, so a count of 0 means no fence is open.
    // Findings point at the opening fence that is left open.
    std::size_t open_line = 0;
    std::size_t open_column = 1;
    std::size_t open_backticks = 0;
    std::size_t number = 0;
    for (std::string_view line : split_lines(text)) {
        ++number;
        auto fence = backtick_fence(line);
        if (!fence) {
            continue;
        }
        if (open_backticks == 0) {
            open_line = number;
            // The indentation is the length lost by trimming: two leading spaces give column 3.
            open_column = line.size() - trim_start(line).size() + 1;
            open_backticks = fence->backticks;
            continue;
        }
        // A shorter fence is content of the open block, so "```" inside a "````" block neither
        // closes nor interrupts it.
        if (fence->backticks < open_backticks) {
            continue;
        }
        // A closer has at least as many backticks as the opener and no info string.
        if (is_blank(fence->info)) {
            open_backticks = 0;
            continue;
        }
        run_state.diagnostics.push_back(Diagnostic::error_at(
            path, static_cast<unsigned>(open_line), static_cast<unsigned>(open_column),
            "code fence opened at line " + std::to_string(open_line) +
                " is not closed before a new fence opener at line " + std::to_string(number)));
        open_line = number;
        open_column = line.size() - trim_start(line).size() + 1;
        open_backticks = fence->backticks;
    }
    if (open_backticks != 0) {
        run_state.diagnostics.push_back(Diagnostic::error_at(
            path, static_cast<unsigned>(open_line), static_cast<unsigned>(open_column),
            "unterminated code fence opened at line " + std::to_string(open_line)));
    }
}

} // namespace qel
