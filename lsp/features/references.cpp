// Find references: the lines of a package's other documents that link to the current document.

#include "core/descriptor/descriptor_root.hpp"
#include "core/fs.hpp"
#include "core/markdown/h5.hpp"
#include "core/markdown/links.hpp"
#include "core/text.hpp"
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

bool line_references(const ReferenceLine& line, std::string_view line_text,
                     const ReferenceTarget& wanted, const std::string& symbol_slug,
                     SuffixCache& suffixes) {
    for (const CompiledLinkTarget& link : line.links) {
        if (compiled_target_matches(link, wanted, symbol_slug, suffixes)) {
            return true;
        }
    }
    return line.table_row && table_row_references(line_text, wanted, symbol_slug);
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
                                    const ReferenceTarget& wanted, const WorkspaceState& state) {
    const std::string symbol_slug = wanted.symbol ? slugify_heading(*wanted.symbol) : "";
    std::vector<Location> out;
    for (const OtherDocument& doc : documents) {
        SuffixCache suffixes(*doc.path, state);
        for (const ReferenceLine& line : *doc.lines) {
            std::string_view line_text = doc.text.substr(line.offset, line.length);
            if (line_references(line, line_text, wanted, symbol_slug, suffixes)) {
                push_line(out, *doc.path, line.number, line_text);
            }
        }
    }
    return out;
}

// When no link names the module, a plain mention of one of its names is the next best thing.
std::vector<Location> mentioning_lines(const std::vector<OtherDocument>& documents,
                                       const std::vector<std::string>& names) {
    const NameSearch search(names);
    std::vector<Location> out;
    for (const OtherDocument& doc : documents) {
        if (!search.mentioned_in(doc.text)) {
            continue;
        }
        std::vector<std::string_view> lines = split_lines(doc.text);
        for (std::size_t n = 0; n < lines.size(); ++n) {
            if (search.mentioned_in(lines[n])) {
                push_line(out, *doc.path, n, lines[n]);
            }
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
    std::optional<std::string> word = word_at_position(text, line, character);
    if (!word) {
        return std::nullopt;
    }

    ReferenceTarget wanted;
    ModuleNames names = with_workspace_descriptor_root(descriptor_root_for_path(path, &state), [&] {
        return module_names_for_doc(*current->second);
    });
    wanted.names.push_back(names.path);
    if (names.id != names.path) {
        wanted.names.push_back(names.id);
    }
    // On the title line, or on one of the module's own names, the module itself is wanted.
    if (!trim_start(lines[line]).starts_with("# ") && !contains(wanted.names, *word)) {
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
    std::vector<Location> found = linking_lines(others, wanted, state);
    if (found.empty()) {
        found = mentioning_lines(others, wanted.names);
    }
    if (found.empty()) {
        return std::nullopt;
    }
    return found;
}

} // namespace qel::lsp
