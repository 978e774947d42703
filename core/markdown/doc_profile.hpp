#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qel {

// What a document is for.
enum class DocProfile { Overview, Spec, Impl, Test };

// "Overview", "Spec", "Impl" or "Test".
std::string_view doc_profile_name(DocProfile profile);

DocProfile doc_profile(bool is_test, const std::filesystem::path& path, bool has_source_blocks,
                       std::string_view generated_source_code);

// The path, then the text with CRLF made LF and trailing white space removed, so that line
// endings and trailing white space alone do not change what generation hashes.
std::string normalized_input(const std::filesystem::path& path, std::string_view text);

// Whether `text` is already what `normalized_input` puts after the path's line: no CRLF, and
// exactly one line break after the last character that is not white space.
bool is_normalized_text(std::string_view text);

} // namespace qel
