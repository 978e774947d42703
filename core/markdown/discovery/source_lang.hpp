#pragma once

// The language a source document is written in, read from the document itself: its file name
// suffix first, then the labels of its fenced code.

#include "core/lang.hpp"
#include "core/markdown/label_overrides.hpp"
#include "core/model.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

enum class SourceLangInspectionKind { Found, Undetermined, Rejected };

struct SourceLangInspection {
    SourceLangInspectionKind kind = SourceLangInspectionKind::Undetermined;
    Lang lang;           // Found
    std::string message; // Rejected: why no language could be chosen

    bool operator==(const SourceLangInspection&) const = default;
};

// Uses the registry of this thread's descriptor root.
SourceLangInspection inspect_source_doc_lang_from_text(const std::filesystem::path& path,
                                                       std::string_view text,
                                                       const LabelOverrides& overrides,
                                                       bool implementation_section_only);

// The language when one was found.
std::optional<Lang> discover_source_doc_lang_from_text(const std::filesystem::path& path,
                                                       std::string_view text,
                                                       const LabelOverrides& overrides,
                                                       bool implementation_section_only);

// The message when the document was rejected.
std::optional<std::string> source_doc_lang_rejection_from_text(const std::filesystem::path& path,
                                                               std::string_view text,
                                                               const LabelOverrides& overrides,
                                                               bool implementation_section_only);

// Reads the file and inspects it with the package's settings and descriptors; an unreadable
// file is undetermined.
SourceLangInspection inspect_source_doc_lang(const Package& package,
                                             const std::filesystem::path& path);

// The language of the file when one was found.
std::optional<Lang> discover_source_doc_lang(const Package& package,
                                             const std::filesystem::path& path);

} // namespace qel
