/*
 * Maps the H2 titles authors write to the canonical titles that sections are stored under. A title
 * is tried against the rows of one fixed table, in order, and then against the implementation
 * aliases, whose meaning depends on the kind of document. A title that nothing claims comes back
 * as it is.
 */
#include "core/markdown/section_titles.hpp"

#include "core/text.hpp"

namespace qel {

const std::vector<CanonicalSectionTitle>& canonical_section_titles() {
    static const std::vector<CanonicalSectionTitle> table = {
        {"Purpose", "purpose", {"Purpose", "Overview", "概要", "目的"}},
        {"Contract", "contract", {"Contract", "仕様", "契約"}},
        {"Exports", "exports", {"Exports", "API", "公開API", "Interface", "Expose", "Exposes"}},
        {"Imports", "imports", {"Imports", "Uses"}},
        {"Source", "source", {"Source"}},
        {"Cases", "cases", {"Cases", "ケース"}},
        {"Test", "test", {"Test", "Verification", "検証", "テスト"}},
        {"Covers", "covers", {"Covers", "対象"}},
        {"Architecture", "architecture", {"Architecture"}},
        {"Rules", "rules", {"Rules"}},
    };
    return table;
}

const std::vector<std::string_view>& implementation_section_aliases() {
    static const std::vector<std::string_view> aliases = {"Implementation", "実装"};
    return aliases;
}

namespace {

// The label is trimmed here but `title` is not, so callers must pass a trimmed title.
bool matches_override(std::string_view title, std::string_view key,
                      const LabelOverrides& overrides) {
    auto it = overrides.find(std::string(key));
    if (it == overrides.end()) {
        return false;
    }
    std::string_view label = trim(it->second);
    // A blank label would turn every empty "## " heading into this section.
    return !label.empty() && label == title;
}

} // namespace

std::string canonical_section_title_for_doc(std::string_view title, const LabelOverrides& overrides,
                                            bool is_test) {
    // Each row tries its aliases and then its override before the next row is looked at, so row
    // order settles conflicts. With `purpose` overridden to "API", the heading "API" becomes
    // Purpose, because that row stands before Exports.
    for (const auto& row : canonical_section_titles()) {
        for (std::string_view alias : row.aliases) {
            if (alias == title) {
                return std::string(row.title);
            }
        }
        if (!overrides.empty() && matches_override(title, row.override_key, overrides)) {
            return std::string(row.title);
        }
    }
    // Reached last, so an override labelled "Implementation" wins over this meaning.
    for (std::string_view alias : implementation_section_aliases()) {
        if (alias == title) {
            return is_test ? "Test" : "Source";
        }
    }
    return std::string(title);
}

} // namespace qel
