/*
 * Checks that a document has the sections and code its profile calls for. Section checks go by the
 * titles in the section map, so a section with an empty body still counts as present.
 */
#include "core/markdown/rules/required_sections.hpp"

#include "core/text.hpp"

#include <string>

namespace qel {

const std::vector<std::string_view>& required_sections_for_profile(DocProfile profile) {
    // Static storage keeps the returned reference valid after the call.
    static const std::vector<std::string_view> overview = {"Purpose", "Architecture", "Rules"};
    static const std::vector<std::string_view> contract = {"Contract"};
    static const std::vector<std::string_view> test = {"Covers", "Cases"};
    switch (profile) {
    case DocProfile::Overview:
        return overview;
    case DocProfile::Spec:
    case DocProfile::Impl:
        return contract;
    case DocProfile::Test:
        return test;
    }
    // Reached only by a value outside the enumerators handled above.
    return contract;
}

void check_required_sections(const std::filesystem::path& path, DocProfile profile,
                             const SectionMap& sections, RunState& run_state) {
    for (std::string_view title : required_sections_for_profile(profile)) {
        if (sections.count(std::string(title)) == 0) {
            std::string message =
                std::string(doc_profile_name(profile)) + " md requires ## " + std::string(title);
            // Lowercases the whole message, titles included, so a missing "Covers" is reported as
            // "## covers".
            run_state.diagnostics.push_back(Diagnostic::error(path, ascii_lower(message)));
        }
    }
    // The ban on import and export sections below applies to overviews alone.
    if (profile != DocProfile::Overview) {
        return;
    }
    for (std::string_view title : {"Imports", "Exports"}) {
        if (sections.count(std::string(title)) != 0) {
            run_state.diagnostics.push_back(
                Diagnostic::error(path, "overview md must not contain ## " + std::string(title)));
        }
    }
}

void check_code_required(const std::filesystem::path& path, DocProfile profile,
                         std::string_view all_code, RunState& run_state) {
    if (profile != DocProfile::Impl && profile != DocProfile::Test) {
        return;
    }
    // Code consisting of white space counts as no code.
    if (is_blank(all_code)) {
        run_state.diagnostics.push_back(
            Diagnostic::error(path, "implementation md requires at least one code block"));
    }
}

} // namespace qel
