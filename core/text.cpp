/*
 * Splits text into lines, trims Unicode white space, and checks or repairs UTF-8. Decoding rests
 * on `decode_at`, where a length of 0 means malformed: the white-space tests take that as no
 * match, the validity check as failure, the lossy copy as a place for U+FFFD. The trims strip
 * ASCII by its bytes and decode only where a byte has its high bit set. Lines and trimmed results
 * are views into the caller's text, which has to outlive them.
 */
#include "core/text.hpp"

#include "core/text_lines.hpp"

#include <cstdint>
#include <cstring>

namespace qel {

std::string lines_ending_in_line_feeds(std::string_view text) {
    std::string out;
    // One byte more than the input is enough: only a last line without "\n" grows, as "ab" does to
    // "ab\n", while "\r\n" shrinks to "\n".
    out.reserve(text.size() + 1);
    for (std::string_view line : text_lines(text)) {
        out.append(line);
        out += '\n';
    }
    return out;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    // Room for lines of two dozen bytes on average, which documents' lines mostly exceed: the list
    // is then made once instead of grown and copied about nine times.
    constexpr std::size_t usual_line_bytes = 24;
    std::vector<std::string_view> lines;
    if (!text.empty()) {
        lines.reserve(text.size() / usual_line_bytes + 1);
    }
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::size_t end = nl;
        // An empty line has `end == start`; without that test a text beginning with "\n" would
        // read before its first byte. Only one "\r" goes, so "a\r\r\n" gives "a\r".
        if (end > start && text[end - 1] == '\r') {
            --end;
        }
        lines.push_back(text.substr(start, end - start));
        start = nl + 1;
    }
    return lines;
}

namespace {

bool is_white_space_code_point(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

// Decodes one well-formed UTF-8 character at `pos`; returns its length or 0 when malformed.
std::size_t decode_at(std::string_view text, std::size_t pos, std::uint32_t& cp) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char b0 = byte(pos);
    std::size_t len;
    std::uint32_t min;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
        // `min` is the smallest code point that needs this many bytes, used below to reject longer
        // spellings than necessary.
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (pos + len > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < len; ++i) {
        unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Well-shaped bytes can still be invalid: C0 80 decodes to 0, below the minimum 0x80 for two
    // bytes, and ED A0 80 decodes to the surrogate 0xD800. `cp` has been written by then, so
    // callers must test the length before using it.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return len;
}

bool is_continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

} // namespace

std::size_t whitespace_prefix_len(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    std::uint32_t cp = 0;
    std::size_t len = decode_at(text, 0, cp);
    return (len > 0 && is_white_space_code_point(cp)) ? len : 0;
}

std::size_t whitespace_suffix_len(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    std::size_t start = text.size() - 1;
    std::size_t steps = 0;
    // Steps back to the lead byte of the last character. A character has at most three
    // continuation bytes, so a longer run is malformed and need not be walked.
    while (start > 0 && steps < 3 && is_continuation(static_cast<unsigned char>(text[start]))) {
        --start;
        ++steps;
    }
    std::uint32_t cp = 0;
    std::size_t len = decode_at(text, start, cp);
    // The decoded character must reach exactly to the end. In "a" followed by a stray 0x80 the
    // walk lands on "a", whose length 1 leaves a byte over, so the answer is 0.
    if (len == 0 || start + len != text.size()) {
        return 0;
    }
    return is_white_space_code_point(cp) ? len : 0;
}

namespace {

// ASCII white space is told by its byte alone; every line of every document is trimmed, mostly
// of indentation, so this spares decoding each space as a code point.
bool is_ascii_white_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_ascii(char c) {
    return static_cast<unsigned char>(c) < 0x80;
}

} // namespace

std::string_view trim_start(std::string_view text) {
    // ASCII and multi-byte white space can alternate, hence the outer loop: for space, U+00A0,
    // space, "x" it removes one byte, then two, then one, and stops at "x".
    for (;;) {
        std::size_t ascii = 0;
        while (ascii < text.size() && is_ascii_white_space(text[ascii])) {
            ++ascii;
        }
        text.remove_prefix(ascii);
        if (text.empty() || is_ascii(text.front())) {
            return text;
        }
        std::size_t n = whitespace_prefix_len(text);
        if (n == 0) {
            return text;
        }
        text.remove_prefix(n);
    }
}

std::string_view trim_end(std::string_view text) {
    for (;;) {
        while (!text.empty() && is_ascii_white_space(text.back())) {
            text.remove_suffix(1);
        }
        // An ASCII byte left here is not white space and cannot belong to a multi-byte character,
        // so nothing needs decoding.
        if (text.empty() || is_ascii(text.back())) {
            return text;
        }
        std::size_t n = whitespace_suffix_len(text);
        if (n == 0) {
            return text;
        }
        text.remove_suffix(n);
    }
}

std::string_view trim(std::string_view text) {
    return trim_end(trim_start(text));
}

bool is_blank(std::string_view text) {
    return trim(text).empty();
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Bytes outside A to Z stay as they are, so the length and any multi-byte characters are
        // preserved.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Every file read is checked, and documents are mostly ASCII: eight bytes at a time
        // while none has its high bit set.
        if (text.size() - pos >= 8) {
            std::uint64_t word = 0;
            // Copying the bytes allows a read at any alignment, and the mask is the same in either
            // byte order. Skipping eight ASCII bytes keeps `pos` on a character boundary, which
            // `decode_at` needs.
            std::memcpy(&word, text.data() + pos, sizeof word);
            if ((word & 0x8080808080808080ull) == 0) {
                pos += 8;
                continue;
            }
        }
        std::uint32_t cp = 0;
        std::size_t len = decode_at(text, pos, cp);
        if (len == 0) {
            return false;
        }
        pos += len;
    }
    return true;
}

std::string utf8_lossy(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::uint32_t cp = 0;
        std::size_t len = decode_at(text, pos, cp);
        // A bad byte and the continuation bytes after it become one U+FFFD, so E2 82 followed by
        // "b" gives one mark and "b", while FF FF gives two. The mark takes three bytes, so the
        // result can outgrow the reserved size.
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++pos;
            while (pos < text.size() && is_continuation(static_cast<unsigned char>(text[pos]))) {
                ++pos;
            }
            continue;
        }
        out.append(text.substr(pos, len));
        pos += len;
    }
    return out;
}

std::size_t clamp_to_char_boundary(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) {
        return text.size();
    }
    // The byte at `offset` would be the first after the cut; while it is a continuation byte the
    // cut splits a character. For "é", two bytes long, offset 1 moves to 0.
    while (offset > 0 && is_continuation(static_cast<unsigned char>(text[offset]))) {
        --offset;
    }
    return offset;
}

} // namespace qel
