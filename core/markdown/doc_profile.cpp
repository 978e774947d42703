/*
 * Sorts documents into profiles and builds the normalized form of a document's text, along with a
 * check for text already in that form, so a change to the normalizing rules must be made in both
 * functions.
 */
#include "core/markdown/doc_profile.hpp"

#include "core/paths.hpp"
#include "core/text.hpp"

namespace qel {

std::string_view doc_profile_name(DocProfile profile) {
    switch (profile) {
    case DocProfile::Overview:
        return "Overview";
    case DocProfile::Spec:
        return "Spec";
    case DocProfile::Impl:
        return "Impl";
    case DocProfile::Test:
        return "Test";
    }
    return "Spec";
}

// The order of the tests decides: `overview.md` is an Overview even for a test document, and a
// test document is a Test whether or not it has source blocks.
DocProfile doc_profile(bool is_test, const std::filesystem::path& path, bool has_source_blocks,
                       std::string_view generated_source_code) {
    if (file_name_utf8(path) == std::optional<std::string>("overview.md")) {
        return DocProfile::Overview;
    }
    if (is_test) {
        return DocProfile::Test;
    }
    if (has_source_blocks || !is_blank(generated_source_code)) {
        return DocProfile::Impl;
    }
    return DocProfile::Spec;
}

std::string normalized_input(const std::filesystem::path& path, std::string_view text) {
    // Built in place at its final size, without a second copy of the text.
    std::string out = path_lossy(path);
    out.reserve(out.size() + text.size() + 2);
    out += '\n';
    std::size_t body = out.size();
    // A CR before LF goes; everything else is copied a stretch at a time.
    std::size_t from = 0;
    for (std::size_t cr = text.find('\r'); cr != std::string_view::npos;
         cr = text.find('\r', cr + 1)) {
        // A CR without an LF after it stays in the text as part of the copied stretch.
        if (cr + 1 < text.size() && text[cr + 1] == '\n') {
            out.append(text.substr(from, cr - from));
            from = cr + 1;
        }
    }
    out.append(text.substr(from));
    // Trimming starts at `body`, so the path line keeps its line break even when the text is
    // blank.
    out.resize(body + trim_end(std::string_view(out).substr(body)).size());
    out += '\n';
    return out;
}

bool is_normalized_text(std::string_view text) {
    if (text.empty() || text.back() != '\n' || text.find("\r\n") != std::string_view::npos) {
        return false;
    }
    // A blank text passes only as a single line break; `a\n\n` fails, as its trimmed size 1 plus 1
    // is not 3.
    return trim_end(text).size() + 1 == text.size();
}

} // namespace qel
