// Find references: the lines of a package's other documents that link to the current document.

#include "core/descriptor/descriptor_root.hpp"
#include "core/markdown/h5.hpp"
#include "core/markdown/links.hpp"
#include "core/text.hpp"
#include "lsp/capabilities/link_targets.hpp"
#include "lsp/capabilities/navigation.hpp"
#include "lsp/labels.hpp"
#include "lsp/resolution.hpp"

#include <algorithm>

namespace qel::lsp {

namespace stdfs = std::filesystem;

namespace {

// The text is owned here because the searches below cut it into string views, which stay usable
// only while these strings are alive and unmoved.
struct OtherDocument {
    stdfs::path path;
    std::string text;
};

bool contains(const std::vector<std::string>& names, std::string_view text) {
    return std::find(names.begin(), names.end(), text) != names.end();
}

// The cells are views into the given line. Outer bars produce empty cells at the ends: `| a | b |`
// gives "", "a", "b" and "", so a caller has to expect empty cells.
std::vector<std::string_view> row_cells(std::string_view line) {
    std::vector<std::string_view> cells;
    std::string_view row = trim(line);
    std::size_t start = 0;
    for (;;) {
        std::size_t bar = row.find('|', start);
        // For the last cell `bar` is npos, and the huge count that results is cut by substr to the
        // end of the row.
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
    std::vector<std::string_view> cells = row_cells(line);
    bool names_module = std::any_of(cells.begin(), cells.end(), [&](std::string_view cell) {
        return contains(wanted.names, cell);
    });
    // Without a wanted symbol the module's name is enough. A row that holds the symbol but not the
    // module never counts.
    if (!names_module || !wanted.symbol) {
        return names_module;
    }
    return std::any_of(cells.begin(), cells.end(), [&](std::string_view cell) {
        // An empty slug would make every empty cell a match.
        return cell == *wanted.symbol || (!symbol_slug.empty() && cell == symbol_slug);
    });
}

bool line_references(std::string_view line, const stdfs::path& source,
                     const ReferenceTarget& wanted, const std::string& symbol_slug,
                     SuffixCache& suffixes) {
    // One matching link settles the line, so a line with several such links is still reported
    // once.
    for (const ParsedLink& link : parsed_links(line)) {
        if (structured_target_matches(source, link.target, wanted, suffixes)) {
            return true;
        }
    }
    return trim_start(line).starts_with('|') && table_row_references(line, wanted, symbol_slug);
}

void push_line(std::vector<Location>& out, const stdfs::path& path, std::size_t line,
               std::string_view line_text) {
    // The cast below narrows to 32 bits; without this check a larger line number would wrap round
    // to a wrong line.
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
    // The slug depends only on the wanted symbol, so it is worked out once for all lines. With no
    // symbol it stays empty.
    const std::string symbol_slug = wanted.symbol ? slugify_heading(*wanted.symbol) : "";
    std::vector<Location> out;
    for (const OtherDocument& doc : documents) {
        // The cache is built from this document's path, so each document gets its own.
        SuffixCache suffixes(doc.path, state);
        bool in_fence = false;
        std::vector<std::string_view> lines = split_lines(doc.text);
        for (std::size_t n = 0; n < lines.size(); ++n) {
            // A fence marker flips the state and is itself never searched. An unclosed fence
            // therefore hides the rest of its document, and the state starts afresh with the next
            // one.
            if (trim_start(lines[n]).starts_with("```")) {
                in_fence = !in_fence;
                continue;
            }
            if (!in_fence && line_references(lines[n], doc.path, wanted, symbol_slug, suffixes)) {
                push_line(out, doc.path, n, lines[n]);
            }
        }
    }
    return out;
}

// When no link names the module, a plain mention of one of its names is the next best thing.
std::vector<Location> mentioning_lines(const std::vector<OtherDocument>& documents,
                                       const std::vector<std::string>& names) {
    std::vector<Location> out;
    for (const OtherDocument& doc : documents) {
        std::vector<std::string_view> lines = split_lines(doc.text);
        for (std::size_t n = 0; n < lines.size(); ++n) {
            bool mentions = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
                // Searching for an empty name would succeed at position 0 of every line, so such
                // names are skipped.
                return !name.empty() && lines[n].find(name) != std::string_view::npos;
            });
            if (mentions) {
                push_line(out, doc.path, n, lines[n]);
            }
        }
    }
    return out;
}

} // namespace

// Works out from the cursor what is wanted, a module or a symbol in it, then searches the
// package's other documents in index order. It gives nullopt inside a code fence, off any word, or
// for a path the package index does not hold.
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
    // `lines[line]` is read further down, so a position past the end of the text has to stop here.
    if (line >= lines.size()) {
        return std::nullopt;
    }
    std::optional<std::string> word = word_at_position(text, line, character);
    if (!word) {
        return std::nullopt;
    }

    ReferenceTarget wanted;
    // The names are computed with the descriptor root of this path in force, so the call has to
    // stay inside the lambda.
    ModuleNames names = with_workspace_descriptor_root(descriptor_root_for_path(path, &state), [&] {
        return module_names_for_doc(*current->second);
    });
    wanted.names.push_back(names.path);
    // The id is added only when it differs from the path, which keeps the list free of duplicates.
    if (names.id != names.path) {
        wanted.names.push_back(names.id);
    }
    // On the title line, or on one of the module's own names, the module itself is wanted.
    if (!trim_start(lines[line]).starts_with("# ") && !contains(wanted.names, *word)) {
        // A deeper heading such as `## Parse` does not start with `# `, so `Parse` becomes the
        // symbol there unless it is one of the names.
        wanted.symbol = *word;
    }
    wanted.definition_document = current->first;
    wanted.root = source_markdown_root(package->package);

    std::vector<OtherDocument> others;
    for (const auto& [doc_path, doc] : docs) {
        if (paths_equal(doc_path, path)) {
            continue;
        }
        // A document whose text cannot be had is left out, and the search goes on with the others.
        if (std::optional<std::string> doc_text = text_for_path(doc_path, state)) {
            others.push_back({doc_path, std::move(*doc_text)});
        }
    }
    std::vector<Location> found = linking_lines(others, wanted, state);
    if (found.empty()) {
        // Only the module's names are passed on, so even a request for a symbol falls back to
        // lines that mention the module.
        found = mentioning_lines(others, wanted.names);
    }
    // No hits are reported as nullopt, so a returned list is never empty.
    if (found.empty()) {
        return std::nullopt;
    }
    return found;
}

} // namespace qel::lsp
