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

std::string_view last_name(std::string_view path) {
    while (!path.empty() && path.back() == '/') {
        path.remove_suffix(1);
    }
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The open buffer of a document, as `WorkspaceState::open_file_for_path` finds it, with the
// open files' last names worked out once per search rather than once per document.
class OpenBuffers {
public:
    explicit OpenBuffers(const WorkspaceState& state) {
        for (const auto& [uri, file] : state.open_files) {
            files_.emplace_back(last_name(file.path.native()), &file);
        }
    }

    const OpenFile* find(const stdfs::path& path) const {
        const std::string_view name = last_name(path.native());
        for (const auto& [file_name, file] : files_) {
            if (file_name == name && paths_equal(file->path, path)) {
                return file;
            }
        }
        return nullptr;
    }

private:
    std::vector<std::pair<std::string_view, const OpenFile*>> files_;
};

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
    std::vector<std::string_view> cells = table_row_cells(line);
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

bool line_references(const ReferenceLine& line, const Wanted& wanted, SuffixCache& suffixes) {
    for (const CompiledLinkTarget& link : line.links) {
        // The checks take a target with "/" (not a Markdown file) for a file path, never for
        // a module: such a link names no document.
        if (link.kind != CompiledLinkTarget::Kind::ModulePath &&
            compiled_target_matches(link, wanted.links, wanted.symbol_slug, suffixes)) {
            return true;
        }
    }
    return line.table_row && table_row_references(line.text, wanted.tables, wanted.symbol_slug);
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

// The lines of the package's other documents that link to the document or name it in a table
// row, in the index's order: of open documents, from their buffers; of the others, the few lines
// of the package's kept reference lines that can name it.
std::vector<Location> linking_lines(const PackageState& package, const stdfs::path& current,
                                    const Wanted& wanted, const WorkspaceState& state) {
    std::shared_ptr<const PackageReferenceLines> disk =
        disk_reference_lines(package.package.root, package.index);
    const std::vector<LinePlace> candidates =
        disk->candidates(wanted.links.names, wanted.links.definition_document, wanted.tables.names);
    const OpenBuffers buffers(state);
    std::vector<Location> out;
    auto next = candidates.begin();
    std::uint32_t index = 0;
    for (const auto& [doc_path, doc] : package.index.docs) {
        const std::uint32_t d = index++;
        auto first = next;
        while (next != candidates.end() && next->doc == d) {
            ++next;
        }
        if (&doc_path == &current) {
            continue;
        }
        SuffixCache suffixes(doc_path, state);
        auto look_at = [&](const ReferenceLine& line) {
            if (line_references(line, wanted, suffixes)) {
                push_line(out, doc_path, line.number, line.text);
            }
        };
        if (const OpenFile* open = buffers.find(doc_path)) {
            for (const ReferenceLine& line : scan_reference_lines(doc_path, open->text)) {
                look_at(line);
            }
        } else if (first != next) {
            const ReferenceLines& lines = *disk->docs[d];
            for (auto at = first; at != next; ++at) {
                look_at(lines[at->line]);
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
std::vector<Location> mentioning_lines(const PackageState& package, const stdfs::path& current,
                                       const std::vector<std::string>& names,
                                       const std::optional<std::string>& symbol,
                                       const WorkspaceState& state) {
    // The searchers refer to the names they look for, which therefore outlive them.
    const std::vector<std::string> sought = symbol ? std::vector<std::string>{*symbol} : names;
    const NameSearch search(sought);
    const OpenBuffers buffers(state);
    std::vector<Location> out;
    for (const auto& [doc_path, doc] : package.index.docs) {
        if (&doc_path == &current) {
            continue;
        }
        const OpenFile* open = buffers.find(doc_path);
        std::shared_ptr<const std::string> disk_text;
        if (open == nullptr) {
            disk_text = qel::fs::read_text_shared(doc_path).text;
            if (!disk_text) {
                continue;
            }
        }
        std::string_view text = disk_text ? std::string_view(*disk_text) : open->text;
        if (!search.mentioned_in(text)) {
            continue;
        }
        FenceTracker fences;
        std::vector<std::string_view> lines = split_lines(text);
        for (std::size_t n = 0; n < lines.size(); ++n) {
            if (fences.classify(lines[n]).kind != FenceLineKind::Outside ||
                !search.mentioned_in(lines[n]) || (symbol && !names_as_word(lines[n], *symbol))) {
                continue;
            }
            push_line(out, doc_path, n, lines[n]);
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

    Wanted search{wanted, wanted, wanted.symbol ? slugify_heading(*wanted.symbol) : ""};
    search.links.names = {link_id};
    std::vector<Location> found;
    if (linkable) {
        found = linking_lines(*package, current->first, search, state);
    }
    if (found.empty()) {
        found = mentioning_lines(*package, current->first, wanted.names, wanted.symbol, state);
    }
    if (found.empty()) {
        return std::nullopt;
    }
    return found;
}

} // namespace qel::lsp
