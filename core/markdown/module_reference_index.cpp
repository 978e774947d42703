#include "core/markdown/module_reference_index.hpp"

#include "core/markdown/code_blocks.hpp"
#include "core/markdown/fences.hpp"
#include "core/markdown/h5.hpp"
#include "core/markdown/sections.hpp"
#include "core/markdown/tables.hpp"
#include "core/text.hpp"

namespace qel {
namespace {

std::string_view strip_backticks(std::string_view text) {
    while (!text.empty() && text.front() == '`') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == '`') {
        text.remove_suffix(1);
    }
    return text;
}

void add_symbol(std::string_view candidate, ModuleReferenceIndex& entry) {
    const std::string_view symbol = strip_backticks(trim(candidate));
    if (symbol.empty()) {
        return;
    }
    entry.symbols.emplace(symbol);
    // A symbol made only of punctuation has an empty slug; keeping it would let a reference
    // with an empty symbol resolve.
    std::string slug = slugify_heading(symbol);
    if (!slug.empty()) {
        entry.symbols.insert(std::move(slug));
    }
}

} // namespace

ModuleReferenceIndex document_symbols(std::string_view text, const LabelOverrides& overrides) {
    ModuleReferenceIndex entry;

    FenceTracker fences;
    for (std::string_view line : split_lines(text)) {
        if (fences.classify(line).kind != FenceLineKind::Outside) {
            continue;
        }
        if (std::optional<std::string_view> title = h5_heading_title(line)) {
            add_symbol(*title, entry);
        }
    }

    const SectionMap sections = sections_with_labels_for_doc(text, overrides, false);
    if (auto exports = sections.find("Exports"); exports != sections.end()) {
        if (std::optional<std::vector<TableRow>> rows = table_rows(exports->second)) {
            for (const TableRow& row : *rows) {
                if (auto name = row.find("name"); name != row.end()) {
                    add_symbol(name->second, entry);
                }
            }
        }
    }

    const std::string prose = text_without_code_blocks(text);
    std::size_t pos = 0;
    while (true) {
        const std::size_t open = prose.find('`', pos);
        if (open == std::string::npos) {
            break;
        }
        const std::size_t close = prose.find('`', open + 1);
        if (close == std::string::npos) {
            break;
        }
        add_symbol(std::string_view(prose).substr(open + 1, close - open - 1), entry);
        pos = close + 1;
    }
    return entry;
}

} // namespace qel
