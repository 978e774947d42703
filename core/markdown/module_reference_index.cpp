/*
 * Builds the table that module links are resolved against. Each text is walked once to gather its
 * H5 titles, its Exports section and its prose; further names are then taken from the table's
 * `name` cells and from backtick spans. Names and slugs form one set per document, filed under the
 * document's logical module id. Documents that share an id keep separate entries, which lets a
 * lookup tell an ambiguous module from a unique one.
 */
#include "core/markdown/module_reference_index.hpp"

#include "core/fs.hpp"
#include "core/markdown/code_blocks.hpp"
#include "core/markdown/fences.hpp"
#include "core/markdown/h5.hpp"
#include "core/markdown/module_refs.hpp"
#include "core/markdown/section_titles.hpp"
#include "core/markdown/sections.hpp"
#include "core/markdown/tables.hpp"
#include "core/markdown/unreadable_doc.hpp"
#include "core/text.hpp"
#include "core/text_lines.hpp"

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

void add_name(std::string_view candidate, DocumentedBy by, std::vector<DocumentedName>& out) {
    const std::string_view name = strip_backticks(trim(candidate));
    // An empty name in the index would let a reference with nothing after its "#" resolve.
    if (!name.empty()) {
        out.push_back({std::string(name), by});
    }
}

} // namespace

std::vector<DocumentedName> documented_names(std::string_view text,
                                             const LabelOverrides& overrides) {
    std::vector<DocumentedName> out;
    // One walk over the lines gathers the H5 headings, the stretch of the last Exports section
    // and the prose (the text outside fences, as `text_without_code_blocks` gives it).
    std::string prose;
    prose.reserve(text.size() + 1);
    // No value means that no Exports section was found; an empty view means that the heading was
    // there with no lines under it.
    std::optional<std::string_view> exports;
    bool in_exports = false;
    std::size_t exports_from = 0;
    std::size_t exports_to = 0;
    bool exports_has_lines = false;
    auto close_section = [&] {
        if (in_exports) {
            // A later Exports section overwrites an earlier one, so only the last one supplies
            // names.
            exports = exports_has_lines ? text.substr(exports_from, exports_to - exports_from)
                                        : std::string_view();
        }
    };
    FenceTracker fences;
    for (std::string_view line : text_lines(text)) {
        if (fences.classify(line).kind == FenceLineKind::Outside) {
            prose.append(line);
            prose += '\n';
            if (std::optional<std::string_view> heading = h2_heading_title(line)) {
                close_section();
                in_exports =
                    canonical_section_title_for_doc(*heading, overrides, false) == "Exports";
                exports_has_lines = false;
                // The heading line itself stays out of the section's stretch, which begins with
                // the next line.
                continue;
            }
            if (std::optional<std::string_view> title = h5_heading_title(line)) {
                add_name(*title, DocumentedBy::Heading, out);
            }
        }
        // This stands outside the fence check on purpose: fenced lines belong to the section too,
        // and leaving them out would break the single stretch from first to last line.
        if (in_exports) {
            // The subtraction is valid only because each line is a view into `text`, not a copy.
            std::size_t at = static_cast<std::size_t>(line.data() - text.data());
            if (!exports_has_lines) {
                exports_from = at;
                exports_has_lines = true;
            }
            exports_to = at + line.size();
        }
    }
    // A section that runs to the end of the text has no following H2 heading to close it.
    close_section();

    if (exports) {
        if (std::optional<std::vector<TableRow>> rows =
                table_rows(section_body_of_stretch(*exports))) {
            for (const TableRow& row : *rows) {
                if (auto name = row.find("name"); name != row.end()) {
                    add_name(name->second, DocumentedBy::ExportsTable, out);
                }
            }
        }
    }

    std::size_t pos = 0;
    while (true) {
        // Backticks are paired strictly in order. A name in double backticks therefore gives two
        // empty spans, which `add_name` drops, and the name between them is not recorded.
        const std::size_t open = prose.find('`', pos);
        if (open == std::string::npos) {
            break;
        }
        const std::size_t close = prose.find('`', open + 1);
        if (close == std::string::npos) {
            break;
        }
        add_name(std::string_view(prose).substr(open + 1, close - open - 1), DocumentedBy::Prose,
                 out);
        pos = close + 1;
    }
    return out;
}

ModuleReferenceIndex document_symbols(std::string_view text, const LabelOverrides& overrides) {
    std::set<std::string> symbols;
    for (DocumentedName& documented : documented_names(text, overrides)) {
        // A symbol made only of punctuation has an empty slug; keeping it would let a reference
        // with an empty symbol resolve.
        std::string slug = slugify_heading(documented.name);
        // The slug has to be computed before this line, which moves the name out. The set absorbs
        // names that occur more than once.
        symbols.insert(std::move(documented.name));
        if (!slug.empty()) {
            symbols.insert(std::move(slug));
        }
    }
    return ModuleReferenceIndex(std::move(symbols));
}

ModuleReferenceMap build_module_reference_index(const Package& package,
                                                const std::vector<ImplDoc>& docs,
                                                RunState& run_state) {
    ModuleReferenceMap index;
    for (const ImplDoc& doc : docs) {
        fs::ReadResult read = fs::read_text(doc.path);
        if (!read) {
            run_state.diagnostics.push_back(unreadable_implementation_md(doc.path, read.error));
            continue;
        }
        // The first document with an id creates the list and any further one appends to it, so a
        // list of size 1 marks a module that can be resolved.
        index[logical_module_id_for_doc(doc)].push_back(
            document_symbols(*read.text, package.config.label_overrides));
    }
    return index;
}

} // namespace qel
