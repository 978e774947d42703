/*
 * Reads the manifest's fixed layout line by line, without a TOML parser, and can rewrite chosen
 * entries while the other lines keep their exact bytes. The text is split into lines, the lines
 * are grouped into blocks under [[...]] headers, and values are then looked up inside a block.
 * Lines, headers and values passed between the helpers are views into the caller's text, which
 * must stay alive meanwhile; the public functions return copies.
 */
#include "core/generation/manifest_outputs.hpp"

#include <vector>

namespace qel {

namespace {

// One line of the text with its line feed, if any.
std::vector<std::string_view> lines_with_ends(std::string_view text) {
    // Joining the pieces gives the text back exactly: "a\nb" becomes "a\n" and "b", and empty text
    // gives no lines.
    std::vector<std::string_view> out;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        out.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    return out;
}

// Removes the line feed before the carriage return, so lines ending in CRLF compare like those
// ending in LF.
std::string_view without_end(std::string_view line) {
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
    }
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

bool is_header(std::string_view line) {
    line = without_end(line);
    // Spaces or a comment around the brackets are not stripped, so such a line is no header.
    return line.size() >= 4 && line.substr(0, 2) == "[[" && line.substr(line.size() - 2) == "]]";
}

// `key = "value"`, the value running to the last quote of the line: values are unescaped.
std::optional<std::string_view> value_of(std::string_view line, std::string_view key) {
    line = without_end(line);
    std::string prefix = std::string(key) + " = \"";
    // The extra character is the closing quote: in `path = "` alone, the opening quote must not
    // serve as both. The line `path = "a"b"` yields a"b.
    if (line.substr(0, prefix.size()) != prefix || line.size() < prefix.size() + 1 ||
        line.back() != '"') {
        return std::nullopt;
    }
    return line.substr(prefix.size(), line.size() - prefix.size() - 1);
}

// A table: its header line and the key lines after it, up to the next header or empty line.
struct Block {
    std::size_t first = 0;
    std::size_t end = 0; // one past the last line
    std::string_view header;
};

std::vector<Block> blocks_of(const std::vector<std::string_view>& lines) {
    std::vector<Block> out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!is_header(lines[i])) {
            continue;
        }
        Block block{i, i + 1, without_end(lines[i])};
        while (block.end < lines.size() && !is_header(lines[block.end]) &&
               !without_end(lines[block.end]).empty()) {
            ++block.end;
        }
        out.push_back(block);
        // The loop's own increment then lands on block.end, which may be the next header.
        i = block.end - 1;
    }
    return out;
}

// Names the kind for output tables and gives nothing for others. [[sources]] and [[assets]] also
// carry a path and a hash, but describe inputs, and this keeps them out.
std::optional<std::string> output_kind(std::string_view header,
                                       const std::vector<std::string_view>& lines,
                                       const Block& block) {
    if (header == "[[assets.outputs]]") {
        return "asset";
    }
    if (header != "[[sources.outputs]]") {
        return std::nullopt;
    }
    for (std::size_t i = block.first + 1; i < block.end; ++i) {
        if (std::optional<std::string_view> kind = value_of(lines[i], "kind")) {
            return std::string(*kind);
        }
    }
    // An output table without a kind line counts as a source.
    return std::string("source");
}

// The first line with the key wins if it occurs twice.
std::optional<std::string_view> block_value(const std::vector<std::string_view>& lines,
                                            const Block& block, std::string_view key) {
    for (std::size_t i = block.first + 1; i < block.end; ++i) {
        if (std::optional<std::string_view> value = value_of(lines[i], key)) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace

std::map<std::string, ManifestOutput> manifest_outputs(std::string_view text) {
    std::map<std::string, ManifestOutput> out;
    std::vector<std::string_view> lines = lines_with_ends(text);
    for (const Block& block : blocks_of(lines)) {
        std::optional<std::string> kind = output_kind(block.header, lines, block);
        std::optional<std::string_view> path = block_value(lines, block, "path");
        std::optional<std::string_view> hash = block_value(lines, block, "hash");
        // An entry lacking its path or hash is left out; if two entries name one path, the later
        // one stays.
        if (kind && path && hash) {
            out.insert_or_assign(std::string(*path), ManifestOutput{*kind, std::string(*hash)});
        }
    }
    return out;
}

std::optional<std::filesystem::path> manifest_relative_path(std::string_view text) {
    if (text.empty() || text.front() == '/' || text.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::filesystem::path out;
    while (true) {
        std::size_t slash = text.find('/');
        // Without a slash the position is npos, and substr takes all that is left. After the slash
        // of "a/" nothing is left, so the empty component is refused in the next round.
        std::string_view component = text.substr(0, slash);
        if (component.empty() || component == "." || component == "..") {
            return std::nullopt;
        }
        out /= std::string(component);
        if (slash == std::string_view::npos) {
            return out;
        }
        text.remove_prefix(slash + 1);
    }
}

// Paths missing from `recorded` keep their blocks as they are, a path mapped to no value loses its
// block, and a path mapped to a hash gets that hash. Decisions are first noted per line and
// applied in one pass, so line indexes stay valid throughout.
std::string
manifest_with_recorded_outputs(std::string_view text,
                               const std::map<std::string, std::optional<std::string>>& recorded) {
    std::vector<std::string_view> lines = lines_with_ends(text);
    std::vector<bool> dropped(lines.size(), false);
    std::vector<std::optional<std::string>> replaced(lines.size());
    for (const Block& block : blocks_of(lines)) {
        if (!output_kind(block.header, lines, block)) {
            continue;
        }
        std::optional<std::string_view> path = block_value(lines, block, "path");
        if (!path) {
            continue;
        }
        // Looked up by exact spelling, the same text that manifest_outputs uses as its key.
        auto found = recorded.find(std::string(*path));
        if (found == recorded.end()) {
            continue;
        }
        for (std::size_t i = block.first; i < block.end; ++i) {
            // Dropping covers the header and its key lines but not the empty line after them, so
            // the separation from the next group remains.
            if (!found->second) {
                dropped[i] = true;
            } else if (value_of(lines[i], "hash")) {
                // The new line ends in a plain line feed, whatever ending the old one had.
                replaced[i] = "hash = \"" + *found->second + "\"\n";
            }
        }
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (dropped[i]) {
            continue;
        }
        out += replaced[i] ? std::string_view(*replaced[i]) : lines[i];
    }
    return out;
}

} // namespace qel
