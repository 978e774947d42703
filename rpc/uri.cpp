/*
 * Converts between "file" URIs and local paths. uri_to_path peels the text from the left, scheme,
 * then authority, then path, and gives up at the first part it cannot accept; only the path is
 * percent-decoded. path_to_uri works byte by byte and needs no knowledge of the path's text
 * encoding.
 */
#include "rpc/uri.hpp"

namespace rpc {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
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

// Each "%XY" becomes one byte, so "%41" gives "A". An escape cut short, such as "%4" at the end,
// or one with a non-hex digit makes the whole text invalid instead of being copied as it stands.
std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size()) {
                return std::nullopt;
            }
            int hi = hex_value(text[i + 1]);
            int lo = hex_value(text[i + 2]);
            if (hi < 0 || lo < 0) {
                return std::nullopt;
            }
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

bool is_unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

} // namespace

std::optional<std::filesystem::path> uri_to_path(std::string_view uri) {
    std::size_t colon = uri.find(':');
    if (colon == std::string_view::npos || !iequals_ascii(uri.substr(0, colon), "file")) {
        return std::nullopt;
    }
    std::string_view rest = uri.substr(colon + 1);
    // The authority marker is required, so the short form "file:/tmp/x" is refused.
    if (rest.substr(0, 2) != "//") {
        return std::nullopt;
    }
    rest.remove_prefix(2);
    std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view authority = rest.substr(0, slash);
    if (!authority.empty() && !iequals_ascii(authority, "localhost")) {
        return std::nullopt;
    }
    std::string_view path_part = rest.substr(slash);
    // A query or fragment is not part of the path.
    std::size_t cut = path_part.find_first_of("?#");
    // The cut must come before decoding: an encoded "%3F" is a question mark in the file name and
    // has to survive.
    if (cut != std::string_view::npos) {
        path_part = path_part.substr(0, cut);
    }
    std::optional<std::string> decoded = percent_decode(path_part);
    // A decoded "%00" would end the path early in system calls that take C strings, and so name a
    // different file.
    if (!decoded || decoded->find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return std::filesystem::path(*decoded);
}

std::optional<std::string> path_to_uri(const std::filesystem::path& path) {
    if (!path.is_absolute()) {
        return std::nullopt;
    }
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out = "file://";
    // The byte must be unsigned: a negative char would give a negative index into digits. For 0xC3
    // the two halves are 12 and 3, written as "%C3".
    for (unsigned char c : path.native()) {
        if (is_unreserved(c) || c == '/') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0F]);
        }
    }
    return out;
}

} // namespace rpc
