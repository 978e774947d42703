#include "core/markdown/code_blocks.hpp"

#include "core/markdown/fences.hpp"
#include "core/markdown/section_titles.hpp"
#include "core/markdown/sections.hpp"
#include "core/text.hpp"
#include "core/text_lines.hpp"

#include <optional>

namespace qel {

namespace {

std::string_view strip_trailing_line_breaks(std::string_view code) {
    std::size_t end = code.find_last_not_of("\r\n");
    return end == std::string_view::npos ? std::string_view{} : code.substr(0, end + 1);
}

// The first white-space-separated word of an info string.
std::string_view first_word(std::string_view info) {
    std::string_view rest = trim_start(info);
    std::size_t pos = 0;
    while (pos < rest.size() && whitespace_prefix_len(rest.substr(pos)) == 0) {
        ++pos;
    }
    return rest.substr(0, pos);
}

// The code of a block whose content lines are this stretch of the text: each line ends in a bare
// line feed, and the line breaks at the end are left out.
std::string code_of_stretch(std::string_view stretch) {
    if (stretch.find('\r') == std::string_view::npos) {
        return std::string(strip_trailing_line_breaks(stretch));
    }
    std::string code = lines_ending_in_line_feeds(stretch);
    code.resize(strip_trailing_line_breaks(code).size());
    return code;
}

// Walks the lines once, tracking the canonical title of the section outside fences, and hands
// every line with its fence classification to `visit(line_number, line, fence_line, title)`.
template <typename Visit>
void scan_sections(std::string_view text, const LabelOverrides& overrides, bool is_test,
                   Visit&& visit) {
    FenceTracker fences;
    std::optional<std::string> title;
    std::size_t number = 0;
    for (std::string_view line : text_lines(text)) {
        ++number;
        FenceLine fence = fences.classify(line);
        if (fence.kind == FenceLineKind::Outside) {
            if (auto heading = h2_heading_title(line)) {
                title = canonical_section_title_for_doc(*heading, overrides, is_test);
                continue;
            }
        }
        visit(number, line, fence, title);
    }
}

} // namespace

BlockMap code_fence_blocks_by_section_for_doc(std::string_view text,
                                              const LabelOverrides& overrides, bool is_test) {
    BlockMap blocks;
    std::size_t opened = 0;
    CodeFenceBlock current;
    // A block's content lines are one stretch of the text: where its first line starts and its
    // last line ends.
    std::optional<std::size_t> from;
    std::size_t to = 0;
    scan_sections(text, overrides, is_test,
                  [&](std::size_t number, std::string_view line, const FenceLine& fence,
                      const std::optional<std::string>& title) {
                      switch (fence.kind) {
                      case FenceLineKind::Outside:
                          break;
                      case FenceLineKind::Open:
                          current = CodeFenceBlock{};
                          current.index = opened++;
                          current.start_line = current.end_line = number + 1;
                          from.reset();
                          break;
                      case FenceLineKind::Content: {
                          std::size_t at = static_cast<std::size_t>(line.data() - text.data());
                          if (!from) {
                              from = at;
                          }
                          to = at + line.size();
                          current.end_line = number;
                          break;
                      }
                      case FenceLineKind::Close:
                          if (title) {
                              current.code = code_of_stretch(from ? text.substr(*from, to - *from)
                                                                  : std::string_view());
                              blocks[*title].push_back(std::move(current));
                          }
                          break;
                      }
                  });
    return blocks;
}

LabelMap code_fence_labels_by_section_for_doc(std::string_view text,
                                              const LabelOverrides& overrides, bool is_test) {
    LabelMap labels;
    scan_sections(text, overrides, is_test,
                  [&](std::size_t, std::string_view, const FenceLine& fence,
                      const std::optional<std::string>& title) {
                      if (fence.kind != FenceLineKind::Open || !title) {
                          return;
                      }
                      std::string_view label = first_word(fence.info);
                      if (!label.empty()) {
                          labels[*title].emplace_back(label);
                      }
                  });
    return labels;
}

std::string extract_all_code_blocks(std::string_view text) {
    // Each block's lines go straight to the output; a block left open at the end is taken back.
    std::string out;
    std::size_t block_start = 0; // where the open block (with its separator) begins in `out`
    std::size_t code_start = 0;  // where its code begins
    bool any = false;
    FenceTracker fences;
    for (std::string_view line : text_lines(text)) {
        switch (fences.classify(line).kind) {
        case FenceLineKind::Outside:
            break;
        case FenceLineKind::Open:
            block_start = out.size();
            if (any) {
                out += "\n\n";
            }
            code_start = out.size();
            break;
        case FenceLineKind::Content:
            out.append(line);
            out += '\n';
            break;
        case FenceLineKind::Close:
            out.resize(code_start +
                       strip_trailing_line_breaks(std::string_view(out).substr(code_start)).size());
            any = true;
            break;
        }
    }
    if (fences.is_open()) {
        out.resize(block_start);
    }
    if (any) {
        out += '\n';
    }
    return out;
}

std::string text_without_code_blocks(std::string_view text) {
    std::string out;
    FenceTracker fences;
    for (std::string_view line : text_lines(text)) {
        if (fences.classify(line).kind == FenceLineKind::Outside) {
            out.append(line);
            out += '\n';
        }
    }
    return out;
}

} // namespace qel
