#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// Splits text into lines at "\n"; one "\r" right before the "\n" is dropped. Text after the
// last "\n" is a last line (keeping a trailing "\r"); nothing follows a final "\n".
std::vector<std::string_view> split_lines(std::string_view text);
// The lines of `split_lines`, each ended by a bare "\n".
std::string lines_ending_in_line_feeds(std::string_view text);

// Unicode White_Space at the start of `text`: the byte length of that character, or 0.
std::size_t whitespace_prefix_len(std::string_view text);
// Unicode White_Space ending `text`: the byte length of that character, or 0.
std::size_t whitespace_suffix_len(std::string_view text);

std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

bool is_blank(std::string_view text);

std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);

bool is_valid_utf8(std::string_view text);
// Replaces each invalid UTF-8 sequence with U+FFFD.
std::string utf8_lossy(std::string_view text);

// Largest offset <= `offset` that does not fall inside a multi-byte character.
std::size_t clamp_to_char_boundary(std::string_view text, std::size_t offset);

} // namespace qel
