// Find references: the lines of a package's other documents that link to the current document.

#include "core/descriptor/descriptor_root.hpp"
#include "core/fs.hpp"
#include "core/markdown/fences.hpp"
#include "core/markdown/h5.hpp"
#include "core/markdown/links.hpp"
#include "core/markdown/module_refs.hpp"
#include "core/text.hpp"
#include "lsp/features/checked_links.hpp"
#include "lsp/features/link_targets.hpp"
#include "lsp/features/navigation.hpp"
#include "lsp/features/reference_lines.hpp"
#include "lsp/workspace/labels.hpp"
#include "lsp/workspace/resolution.hpp"

#include <algorithm>
#include <functional>
#include <memory>

namespace qel::lsp {

namespace stdfs = std::filesystem;

namespace {

// A document of the package other than the one asked about: its text (an open buffer, or the
// file read from disk, kept alive here) and the lines worth looking at.
struct OtherDocument {
    const stdfs::path* path; // the key of the package index, which outlives the search
    std::string_view text;
    std::shared_ptr<const std::string> disk_text;
    std::shared_ptr<const ReferenceLines> lines;
};

std::optional<OtherDocument> other_document(const stdfs::path& path, const WorkspaceState& state) {
    if (const OpenFile* open = state.open_file_for_path(path)) {
        return OtherDocument{
            &path, open->text, nullptr,
            std::make_shared<const ReferenceLines>(scan_reference_lines(path, open->text))};
    }
    qel::fs::SharedReadResult read = qel::fs::read_text_shared(path);
    if (!read) {
        return std::nullopt;
    }
    std::shared_ptr<const ReferenceLines> lines = reference_lines_for(path, read.text);
    return OtherDocument{&path, *read.text, std::move(read.text), std::move(lines)};
}

std::string_view strip_backticks(std::string_view text) {
    while (!text.empty() && text.front() == '`') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == '`') {
        text.remove_suffix(1);
    }
    return text;
}

bool contains(const std::vector<std::string>& names, std::string_view text) {
    return std::find(names.begin(), names.end(), text) != names.end();
}

// Searches for the module's names, each with a skip table built once per search: documents are
// long, and names start with letters that occur everywhere.
class NameSearch {
public:
    explicit NameSearch(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            if (!name.empty()) {
                searchers_.emplace_back(name.begin(), name.end());
            }
        }
    }

    bool mentioned_in(std::string_view text) const {
        return std::any_of(searchers_.begin(), searchers_.end(), [&](const Searcher& searcher) {
            return std::search(text.begin(), text.end(), searcher) != text.end();
        });
    }

private:
    using Searcher = std::boyer_moore_horspool_searcher<std::string::const_iterator>;
    std::vector<Searcher> searchers_;
};

std::vector<std::string_view> row_cells(std::string_view line) {
    std::vector<std::string_view> cells;
    std::string_view row = trim(line);
    std::size_t start = 0;
    for (;;) {
        std::size_t bar = row.find('|', start);
        cells.push_back(trim(row.substr(start, bar - start)));
        if (bar == std::string_view::npos) {
            return cells;
        }
        start = bar + 1;
    }
}

// A row naming the module in one cell and, when a symbol is asked for, the symbol in another
// (an Imports row, say).
bool table_row_references(std::string_view line, const ReferenceTarget& wanted,
                          const std::string& symbol_slug) {
    // A cell equal to a name contains it; most rows contain none.
    bool any_name =
        std::any_of(wanted.names.begin(), wanted.names.end(), [&](const std::string& name) {
            return line.find(name) != std::string_view::npos;
        });
    if (!any_name) {
        return false;
    }
    std::vector<std::string_view> cells = row_cells(line);
    bool names_module = std::any_of(cells.begin(), cells.end(), [&](std::string_view cell) {
        return contains(wanted.names, cell);
    });
    if (!names_module || !wanted.symbol) {
        return names_module;
    }
    return std::any_of(cells.begin(), cells.end(), [&](std::string_view cell) {
        // An empty slug would make every empty cell a match.
        return cell == *wanted.symbol || (!symbol_slug.empty() && cell == symbol_slug);
    });
}

// What a search looks for: links in the forms the checks resolve to the document (its link id,
// or a Markdown path to it), and table rows naming it by either of its names.
struct Wanted {
    ReferenceTarget links;  // names: the link id only
    ReferenceTarget tables; // names: the module path and the id
    std::string symbol_slug;
};

bool line_references(const ReferenceLine& line, std::string_view line_text, const Wanted& wanted,
                     SuffixCache& suffixes) {
    for (const CompiledLinkTarget& link : line.links) {
        // The checks take a target with "/" (not a Markdown file) for a file path, never for
        // a module: such a link names no document.
        if (link.kind != CompiledLinkTarget::Kind::ModulePath &&
            compiled_target_matches(link, wanted.links, wanted.symbol_slug, suffixes)) {
            return true;
        }
    }
    return line.table_row && table_row_references(line_text, wanted.tables, wanted.symbol_slug);
}

void push_line(std::vector<Location>& out, const stdfs::path& path, std::size_t line,
               std::string_view line_text) {
    if (line > UINT32_MAX) {
        return;
    }
    if (auto location =
            location_in(path, whole_line_range(static_cast<std::uint32_t>(line), line_text))) {
        out.push_back(std::move(*location));
    }
}

std::vector<Location> linking_lines(const std::vector<OtherDocument>& documents,
                                    const Wanted& wanted, const WorkspaceState& state) {
    std::vector<Location> out;
    for (const OtherDocument& doc : documents) {
        SuffixCache suffixes(*doc.path, state);
        for (const ReferenceLine& line : *doc.lines) {
            std::string_view line_text = doc.text.substr(line.offset, line.length);
            if (line_references(line, line_text, wanted, suffixes)) {
                push_line(out, *doc.path, line.number, line_text);
            }
        }
    }
    return out;
}

bool is_word_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '/' || c == '_';
}

// Whether `name` stands in the line as a word of its own, not as part of a longer name.
bool names_as_word(std::string_view line, std::string_view name) {
    for (std::size_t at = line.find(name); at != std::string_view::npos;
         at = line.find(name, at + 1)) {
        const std::size_t after = at + name.size();
        if ((at == 0 || !is_word_byte(line[at - 1])) &&
            (after == line.size() || !is_word_byte(line[after]))) {
            return true;
        }
    }
    return false;
}

// When no link names the module or symbol, a plain mention in prose is the next best thing: of
// one of the module's names, or of the symbol itself as a word. Code blocks are left out; they
// name modules in import lines and symbols in calls, which are no references to a document.
std::vector<Location> mentioning_lines(const std::vector<OtherDocument>& documents,
                                       const std::vector<std::string>& names,
                                       const std::optional<std::string>& symbol) {
    // The searchers refer to the names they look for, which therefore outlive them.
    const std::vector<std::string> sought = symbol ? std::vector<std::string>{*symbol} : names;
    const NameSearch search(sought);
    std::vector<Location> out;
    for (const OtherDocument& doc : documents) {
        if (!search.mentioned_in(doc.text)) {
            continue;
        }
        FenceTracker fences;
        std::vector<std::string_view> lines = split_lines(doc.text);
        for (std::size_t n = 0; n < lines.size(); ++n) {
            if (fences.classify(lines[n]).kind != FenceLineKind::Outside ||
                !search.mentioned_in(lines[n]) || (symbol && !names_as_word(lines[n], *symbol))) {
                continue;
            }
            push_line(out, *doc.path, n, lines[n]);
        }
    }
    return out;
}

} // namespace

std::optional<std::vector<Location>> find_references(std::string_view text, std::uint32_t line,
                                                     std::uint32_t character,
                                                     const stdfs::path& path,
                                                     const WorkspaceState& state) {
    if (position_in_code_fence(text, line)) {
        return std::nullopt;
    }
    const PackageState* package = state.package_for_path(path);
    if (package == nullptr) {
        return std::nullopt;
    }
    const auto& docs = package->index.docs;
    auto current = docs.find(path);
    if (current == docs.end()) {
        return std::nullopt;
    }
    std::vector<std::string_view> lines = split_lines(text);
    if (line >= lines.size()) {
        return std::nullopt;
    }
    // On an H5 heading its symbol is wanted, whatever part of the heading the cursor is on.
    std::optional<std::string> heading_symbol;
    if (std::optional<std::string_view> title = h5_heading_title(lines[line])) {
        std::string_view name = trim(strip_backticks(*title));
        if (!name.empty()) {
            heading_symbol = std::string(name);
        }
    }
    std::optional<std::string> word = word_at_position(text, line, character);
    if (!word && !heading_symbol) {
        return std::nullopt;
    }

    ReferenceTarget wanted;
    ModuleNames names;
    std::string link_id;
    // A module id two documents share resolves for neither: no link the checks accept names it.
    bool linkable = false;
    {
        DescriptorRootScope scope(descriptor_root_for_path(path, &state));
        names = module_names_for_doc(*current->second);
        link_id = logical_module_id_for_doc(*current->second);
        std::optional<stdfs::path> resolved = CheckedLinks(*package, state).document_of(link_id);
        linkable = resolved && paths_equal(*resolved, current->first);
    }
    wanted.names.push_back(names.path);
    if (names.id != names.path) {
        wanted.names.push_back(names.id);
    }
    // On the title line, or on one of the module's own names, the module itself is wanted.
    if (heading_symbol) {
        wanted.symbol = heading_symbol;
    } else if (!trim_start(lines[line]).starts_with("# ") && !contains(wanted.names, *word)) {
        wanted.symbol = *word;
    }
    wanted.definition_document = current->first;
    wanted.root = source_markdown_root(package->package);

    std::vector<OtherDocument> others;
    for (const auto& [doc_path, doc] : docs) {
        if (paths_equal(doc_path, path)) {
            continue;
        }
        if (std::optional<OtherDocument> other = other_document(doc_path, state)) {
            others.push_back(std::move(*other));
        }
    }
    Wanted search{wanted, wanted, wanted.symbol ? slugify_heading(*wanted.symbol) : ""};
    search.links.names = {link_id};
    std::vector<Location> found;
    if (linkable) {
        found = linking_lines(others, search, state);
    }
    if (found.empty()) {
        found = mentioning_lines(others, wanted.names, wanted.symbol);
    }
    if (found.empty()) {
        return std::nullopt;
    }
    return found;
}

} // namespace qel::lsp
