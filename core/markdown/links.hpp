#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

enum class LinkKind { Wiki, Markdown };

// One wiki link (`[[target|label]]`) or Markdown link (`[label](target)`) found in a text.
struct ParsedLink {
    std::string target;               // trimmed
    std::string raw;                  // the link as written
    std::optional<std::string> label; // wiki: only when not empty; Markdown: always
    std::size_t start = 0;            // byte offset of the first "["
    std::size_t end = 0;              // byte offset just after the link
    LinkKind kind = LinkKind::Wiki;

    bool operator==(const ParsedLink&) const = default;
};

// The links of a text in order. Inline code spans and images are skipped; brackets do not nest,
// and an unclosed "[[", "[" or "(" ends the scan. Linear in the length of the text.
std::vector<ParsedLink> parsed_links(std::string_view text);

// Whether the byte at `offset` lies inside an inline code span, as the link scan sees spans:
// text there is never a link.
bool in_inline_code(std::string_view text, std::size_t offset);

// Targets that point outside the package or inside the same document are never checked.
bool is_external_or_fragment_target(std::string_view target);

// `text` with every "<" and ">" removed from both ends.
std::string_view strip_angle_brackets(std::string_view text);

// Whether a link target names a module (`pkg.mod`, `pkg.mod#Symbol`) rather than a file.
bool should_validate_module_link(std::string_view target);

// Whether two references name the same module, ignoring symbols; dotted and slashed spellings
// of a module match.
bool cover_targets_module(std::string_view a, std::string_view b);

} // namespace qel
