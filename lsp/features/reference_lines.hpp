#pragma once

// The lines of a document that find-references has to look at, taken apart once per text: lines
// with links that can name a document, and table rows, outside code fences. A search then
// matches compiled link targets instead of scanning every line of every document again.

#include "lsp/features/link_targets.hpp"
#include "lsp/workspace/state.hpp"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qel::lsp {

struct ReferenceLine {
    std::size_t number = 0; // zero-based line number
    // The line itself: a search answers with its range without keeping the document's text.
    std::string text;
    bool table_row = false; // starts with "|" after white space
    std::vector<CompiledLinkTarget> links;

    bool operator==(const ReferenceLine&) const = default;
};

using ReferenceLines = std::vector<ReferenceLine>;

ReferenceLines scan_reference_lines(const std::filesystem::path& document, std::string_view text);

// `scan_reference_lines` for a text read from disk, kept for as long as the same text object is
// alive (the cache of file contents hands out one object per file identity). With caches off,
// every call scans afresh.
std::shared_ptr<const ReferenceLines>
reference_lines_for(const std::filesystem::path& document,
                    const std::shared_ptr<const std::string>& text);

// The cells of a table row, trimmed, the outer bars making empty first and last cells.
std::vector<std::string_view> table_row_cells(std::string_view line);

// A line of a package's document: the document's place in the index's order, the line's place
// in its reference lines.
struct LinePlace {
    std::uint32_t doc = 0;
    std::uint32_t line = 0;

    auto operator<=>(const LinePlace&) const = default;
};

// The reference lines of each document of a package index as its file on disk reads, in the
// index's order (null where the file cannot be read), and where they point: a search looks up
// the few lines that can name its document instead of matching every link of the package.
struct PackageReferenceLines {
    std::vector<std::shared_ptr<const ReferenceLines>> docs;
    // Lines with a link to a module name as written, or to a Markdown file (by `path_key`),
    // and table rows by each of their cells; each list in order.
    std::unordered_map<std::string, std::vector<LinePlace>> by_module_name;
    std::unordered_map<std::string, std::vector<LinePlace>> by_markdown_file;
    std::unordered_map<std::string, std::vector<LinePlace>> by_cell;

    // The lines with a link to one of `names` or to `file`, or a cell equal to one of
    // `cell_names`, in order, each once: every line that can reference a document so named.
    std::vector<LinePlace> candidates(const std::vector<std::string>& names,
                                      const std::filesystem::path& file,
                                      const std::vector<std::string>& cell_names) const;
};

// A path's components joined by one "/", with its leading "/" when absolute: equal for two
// paths exactly when `paths_equal` holds (paths made of separators alone aside).
std::string path_key(const std::filesystem::path& path);

// Taken whole by a search, which checks the files read for them once (the watched directories
// vouch for most) rather than asking after each file again. Kept per package root while the
// index lists the same paths and every file still reads the same; with caches off, every file
// is read afresh at every call.
std::shared_ptr<const PackageReferenceLines> disk_reference_lines(const std::filesystem::path& root,
                                                                  const WorkspaceIndex& index);

} // namespace qel::lsp
