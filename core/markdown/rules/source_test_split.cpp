/*
 * Finds code written in the wrong kind of document. A helper gathers the code of one named section
 * from its body and fenced blocks, and the check asks it for `Source` in a test document or `Test`
 * in a source document. Blank code passes, so an empty section is no error.
 */
#include "core/markdown/rules/source_test_split.hpp"

#include "core/markdown/generated_code.hpp"
#include "core/text.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

namespace {

std::string section_code(const SectionMap& sections, const BlockMap& blocks,
                         const std::string& title) {
    std::optional<std::string_view> body;
    if (auto it = sections.find(title); it != sections.end()) {
        body = it->second;
    }
    // Stands in for the block list of a section that has none. As both results of the choice below
    // are lvalues, no list is copied.
    static const std::vector<CodeFenceBlock> none;
    auto it = blocks.find(title);
    return code_from_section(body, it == blocks.end() ? none : it->second);
}

} // namespace

void check_source_test_split(const std::filesystem::path& path, bool is_test,
                             const SectionMap& sections, const BlockMap& blocks,
                             RunState& run_state) {
    if (is_test) {
        if (!is_blank(section_code(sections, blocks, "Source"))) {
            run_state.diagnostics.push_back(Diagnostic::error(
                path, "test md must not contain generated source code in ## Source"));
        }
        return;
    }
    if (!is_blank(section_code(sections, blocks, "Test"))) {
        run_state.diagnostics.push_back(
            Diagnostic::error(path, "source md must not contain generated test code in ## Test"));
    }
}

} // namespace qel
