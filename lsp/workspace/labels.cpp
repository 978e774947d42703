/*
 * Answers questions about a cursor's line, the tables in a text and the components of a path, and
 * turns labels into their display form. The functions keep no state between calls and work on
 * bytes; the two cursor lookups first move the column to a character boundary, so a position
 * inside a multi-byte character does not split it.
 */
#include "lsp/workspace/labels.hpp"

#include "core/markdown/fences.hpp"
#include "core/text.hpp"
#include "lsp/protocol/position_encoding.hpp"

#include <vector>

namespace qel::lsp {

bool position_in_code_fence(std::string_view text, std::uint32_t line) {
    FenceTracker tracker;
    std::uint32_t n = 0;
    // Whether a line is inside a fence depends on the lines above it, so the tracker has to see
    // them from the top. Lines of another kind than content, and a line past the end, give false.
    for (std::string_view l : split_lines(text)) {
        FenceLine fl = tracker.classify(l);
        if (n == line) {
            return fl.kind == FenceLineKind::Content;
        }
        ++n;
    }
    return false;
}

bool contains_markdown_table(std::string_view text) {
    std::vector<std::string_view> lines = split_lines(text);
    // Written as `i + 1 < size` because `size - 1` would wrap round for an empty text.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (trim_start(lines[i]).substr(0, 1) != "|") {
            continue;
        }
        std::string_view next = lines[i + 1];
        // Both arms ask whether the line holds three dashes in a row; a line of three bytes can do
        // so only by being exactly that. `| a |` above `|---|` is a table.
        if (next.size() == 3 ? next == "---" : next.find("---") != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

bool path_contains_relative_root(const std::filesystem::path& path,
                                 const std::filesystem::path& root) {
    std::vector<std::string> needle;
    for (const auto& c : root) {
        // A trailing slash yields an empty last component, which would match no directory in the
        // middle of a path.
        if (!c.native().empty()) {
            needle.push_back(c.native());
        }
    }
    if (needle.empty()) {
        return false;
    }
    std::vector<std::string> hay;
    for (const auto& c : path) {
        hay.push_back(c.native());
    }
    // Whole components are compared: `docs/src` is found in `/w/docs/src/a.md` but not in
    // `/w/docs/src2/a.md`. Adding on the left avoids an unsigned wrap when the root is longer than
    // the path.
    for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
        bool match = true;
        for (std::size_t j = 0; j < needle.size() && match; ++j) {
            match = hay[i + j] == needle[j];
        }
        if (match) {
            return true;
        }
    }
    return false;
}

namespace {

bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '/' || c == '_';
}

} // namespace

// Grows the word both ways from the cursor. The line's end is a valid column, so a cursor just
// behind a word still finds it: in `see foo.md`, column 3 gives `see` and column 7 gives `foo.md`.
std::optional<std::string> word_at_position(std::string_view text, std::uint32_t line,
                                            std::uint32_t character) {
    std::string_view l = line_of(text, line);
    if (character > l.size()) {
        return std::nullopt;
    }
    std::size_t col = clamp_to_char_boundary(l, character);
    std::size_t start = col;
    while (start > 0 && is_word_char(l[start - 1])) {
        --start;
    }
    std::size_t end = col;
    while (end < l.size() && is_word_char(l[end])) {
        ++end;
    }
    if (start == end) {
        return std::nullopt;
    }
    return std::string(l.substr(start, end - start));
}

// The cell runs from the last bar before the cursor to the first at or after it. In `| ab | cd |`,
// column 7 gives `cd`; column 5, on the middle bar, gives `ab`, the cell to its left; column 0
// gives an empty string.
std::optional<std::string> table_cell_at_position(std::string_view text, std::uint32_t line,
                                                  std::uint32_t character) {
    std::string_view l = line_of(text, line);
    if (trim_start(l).substr(0, 1) != "|" || character >= l.size()) {
        return std::nullopt;
    }
    std::size_t col = clamp_to_char_boundary(l, character);
    std::size_t bar_before = l.substr(0, col).rfind('|');
    std::size_t start = bar_before == std::string_view::npos ? 0 : bar_before + 1;
    std::size_t end = l.find('|', col);
    if (end == std::string_view::npos) {
        end = l.size();
    }
    return std::string(trim(l.substr(start, end - start)));
}

namespace {

// Upper case of the first character for the scripts labels are written in; a character with
// no simple upper case is kept as it is.
std::string upper_first(std::string_view label) {
    // Reads the first byte unchecked: the label must not be empty.
    unsigned char c0 = static_cast<unsigned char>(label[0]);
    if (c0 < 0x80) {
        std::string out(label);
        if (c0 >= 'a' && c0 <= 'z') {
            out[0] = static_cast<char>(c0 - 'a' + 'A');
        }
        return out;
    }
    if (label.size() < 2) {
        return std::string(label);
    }
    // Decodes a two-byte UTF-8 character; the next test drops the result if the lead byte starts
    // another length. For C3 A9 it is 0xE9, whose upper case 0xC9 is written back as C3 89.
    unsigned cp = ((c0 & 0x1F) << 6) | (static_cast<unsigned char>(label[1]) & 0x3F);
    if ((c0 & 0xE0) != 0xC0) {
        return std::string(label);
    }
    std::string rest(label.substr(2));
    unsigned upper = cp;
    // The sharp s becomes two letters, so it cannot go through the one-character encoding at the
    // end.
    if (cp == 0xDF) {
        return "SS" + rest;
    } else if ((cp >= 0xE0 && cp <= 0xFE && cp != 0xF7)) {
        upper = cp - 0x20;
    } else if (cp == 0xFF) {
        upper = 0x178;
    } else if (cp >= 0x3B1 && cp <= 0x3C9 && cp != 0x3C2) {
        upper = cp - 0x20;
    } else if (cp == 0x3C2) {
        upper = 0x3A3;
    } else if (cp >= 0x430 && cp <= 0x44F) {
        upper = cp - 0x20;
    } else if (cp >= 0x450 && cp <= 0x45F) {
        // In these ranges upper and lower case alternate with the upper one even, so 0x101 becomes
        // 0x100. The letters between the ranges do not follow that pattern and stay as they are.
        upper = cp - 0x50;
    } else if (((cp >= 0x100 && cp <= 0x137 && cp != 0x131) || (cp >= 0x14A && cp <= 0x177)) &&
               (cp & 1)) {
        upper = cp - 1;
    }
    std::string out;
    out.push_back(static_cast<char>(0xC0 | (upper >> 6)));
    out.push_back(static_cast<char>(0x80 | (upper & 0x3F)));
    return out + rest;
}

} // namespace

// A configured override wins over the built-in rules, even for `api`. The empty label must be
// answered before `upper_first` reads its first byte.
std::string resolve_label(std::string_view label, const Config& config) {
    auto it = config.label_overrides.find(std::string(label));
    if (it != config.label_overrides.end()) {
        return it->second;
    }
    if (label.empty()) {
        return {};
    }
    if (ascii_iequals(label, "api")) {
        return "API";
    }
    return upper_first(label);
}

} // namespace qel::lsp
