#include "lsp/features/navigation.hpp"

#include "core/descriptor/descriptor_root.hpp"
#include "core/markdown/fences.hpp"
#include "core/markdown/h5.hpp"
#include "core/markdown/tables.hpp"
#include "core/text.hpp"
#include "lsp/features/checked_links.hpp"
#include "lsp/features/link_targets.hpp"
#include "lsp/protocol/position_encoding.hpp"
#include "lsp/workspace/labels.hpp"
#include "lsp/workspace/resolution.hpp"

#include <algorithm>

namespace qel::lsp {

namespace stdfs = std::filesystem;

namespace {

void append_unique(PathList& out, const DocPathList& paths) {
    for (const stdfs::path& p : paths) {
        bool seen = std::any_of(out.begin(), out.end(),
                                [&](const stdfs::path& q) { return paths_equal(p, q); });
        if (!seen) {
            out.push_back(p);
        }
    }
}

// The documents a wiki link names: those exporting the symbol under the module, or those
// defining the module. The containing package is asked first, then every package.
PathList wiki_link_documents(std::string_view module, std::string_view symbol,
                             const stdfs::path& path, const WorkspaceState& state) {
    const PackageState* package = state.package_for_path(path);
    const std::string module_text(module);
    PathList found;
    if (symbol.empty()) {
        if (package != nullptr) {
            auto it = package->index.modules.find(module_text);
            if (it != package->index.modules.end()) {
                return PathList(it->second.begin(), it->second.end());
            }
        }
        return state.find_module_locations(module_text);
    }
    const std::string symbol_text(symbol);
    if (package != nullptr) {
        // A link may name the module by its path or by its id; the symbols index knows paths.
        std::vector<std::string> candidates;
        with_workspace_descriptor_root(descriptor_root_for_path(path, &state), [&] {
            for (const auto& [doc_path, doc] : package->index.docs) {
                ModuleNames names = module_names_for_indexed_doc(doc);
                if ((names.path == module || names.id == module) &&
                    std::find(candidates.begin(), candidates.end(), names.path) ==
                        candidates.end()) {
                    candidates.push_back(names.path);
                }
            }
        });
        if (candidates.empty()) {
            candidates.push_back(module_text);
        }
        for (const std::string& candidate : candidates) {
            auto it = package->index.symbols.find({candidate, symbol_text});
            if (it != package->index.symbols.end()) {
                append_unique(found, it->second);
            }
        }
    }
    if (found.empty()) {
        found = state.find_symbol_locations(module_text, symbol_text);
    }
    return found;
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

bool names_symbol(std::string_view candidate, std::string_view symbol,
                  std::string_view symbol_slug) {
    candidate = trim(strip_backticks(trim(candidate)));
    return !candidate.empty() &&
           (candidate == symbol ||
            (!symbol_slug.empty() && slugify_heading(candidate) == symbol_slug));
}

// The first line outside code blocks that documents `symbol` the way the checks accept it
// besides a heading: a table cell naming it, or a backtick span in the prose.
std::optional<Range> documenting_line(const stdfs::path& file, std::string_view symbol,
                                      const WorkspaceState& state) {
    std::shared_ptr<const std::string> text = text_for_path(file, state);
    if (!text) {
        return std::nullopt;
    }
    const std::string symbol_slug = slugify_heading(symbol);
    FenceTracker fences;
    std::uint32_t n = 0;
    for (std::string_view line : split_lines(*text)) {
        const std::uint32_t number = n++;
        if (fences.classify(line).kind != FenceLineKind::Outside) {
            continue;
        }
        if (trim_start(line).starts_with('|')) {
            for (std::string_view cell : table_cells(line)) {
                if (names_symbol(cell, symbol, symbol_slug)) {
                    return whole_line_range(number, line);
                }
            }
        }
        for (std::size_t open = line.find('`'); open != std::string_view::npos;) {
            std::size_t close = line.find('`', open + 1);
            if (close == std::string_view::npos) {
                break;
            }
            if (names_symbol(line.substr(open + 1, close - open - 1), symbol, symbol_slug)) {
                return whole_line_range(number, line);
            }
            open = line.find('`', close + 1);
        }
    }
    return std::nullopt;
}

// Where an accepted link lands: a symbol on its H5 heading (or another heading by its anchor),
// else on the line that documents it, else at the top of the module's document; a file link on
// the heading its anchor names; a Markdown link without either on the H5 heading of its label.
std::optional<Location> landing(const LinkDestination& destination,
                                std::optional<std::string_view> label,
                                const WorkspaceState& state) {
    const stdfs::path& file = destination.file;
    std::optional<Range> range;
    if (destination.module && destination.fragment) {
        const std::string& symbol = *destination.fragment;
        range = h5_range_for_name(file, symbol, state);
        if (!range) {
            range = heading_range_for_anchor(file, symbol, state);
        }
        if (!range) {
            range = documenting_line(file, symbol, state);
        }
    } else if (destination.fragment) {
        range = heading_range_for_anchor(file, *destination.fragment, state);
    } else if (label) {
        range = h5_range_for_name(file, *label, state);
    }
    return location_in(file, range.value_or(zero_range));
}

// What the checks make of the link, for a document of a package; none otherwise.
std::optional<std::optional<LinkDestination>> checked_destination(std::string_view target,
                                                                  LinkKind kind,
                                                                  const stdfs::path& path,
                                                                  const WorkspaceState& state) {
    const PackageState* package = state.package_for_path(path);
    if (package == nullptr) {
        return std::nullopt;
    }
    DescriptorRootScope scope(descriptor_root_for_path(path, &state));
    CheckedLinks links(*package, state);
    return links.resolve(path, target, kind);
}

std::optional<Location> wiki_link_definition(std::string_view line, std::size_t column,
                                             const stdfs::path& path, const WorkspaceState& state) {
    std::size_t open = line.substr(0, column).rfind("[[");
    if (open == std::string_view::npos) {
        return std::nullopt;
    }
    std::size_t close = line.find("]]", open + 2);
    if (close == std::string_view::npos || column > close + 2) {
        return std::nullopt;
    }
    std::string_view body = line.substr(open + 2, close - open - 2);
    body = trim(body.substr(0, body.find('|')));

    // Within a package a link leads where the checks resolve it, and nowhere when they report it.
    if (std::optional<std::optional<LinkDestination>> checked =
            checked_destination(body, LinkKind::Wiki, path, state)) {
        if (!*checked) {
            return std::nullopt;
        }
        return landing(**checked, std::nullopt, state);
    }

    std::size_t hash = body.find('#');
    std::string_view module = body.substr(0, hash);
    std::string_view symbol = hash == std::string_view::npos ? "" : body.substr(hash + 1);
    PathList found = wiki_link_documents(module, symbol, path, state);
    if (found.empty()) {
        return std::nullopt;
    }
    const stdfs::path& target = found.front();
    std::optional<Range> range;
    if (!symbol.empty()) {
        range = h5_range_for_name(target, symbol, state);
        if (!range) {
            range = heading_range_for_anchor(target, symbol, state);
        }
    }
    return location_in(target, range.value_or(zero_range));
}

// A Markdown link `[label](target)` as a document of a package follows it (see above), or as
// `markdown_link_location` does outside packages.
std::optional<Location> markdown_link_target_location(const stdfs::path& path,
                                                      std::string_view link_text,
                                                      const WorkspaceState& state) {
    std::string_view link = trim(link_text);
    std::size_t middle = link.find("](");
    if (link.starts_with('[') && link.ends_with(')') && middle != std::string_view::npos) {
        std::string_view label = trim(link.substr(1, middle - 1));
        std::string_view target = link.substr(middle + 2, link.size() - 1 - (middle + 2));
        if (std::optional<std::optional<LinkDestination>> checked =
                checked_destination(target, LinkKind::Markdown, path, state)) {
            if (!*checked) {
                return std::nullopt;
            }
            return landing(**checked, label, state);
        }
    }
    return markdown_link_location(path, link_text, state);
}

// The first Markdown link around the cursor that leads to a readable file. Every "](" is tried
// with its nearest "[" and the first ")" after it; both, and the first "#" after it, are tracked
// while walking forward, so a line is scanned once however many brackets it holds, and a try
// whose path part is too long to name a file costs nothing.
std::optional<Location> markdown_link_definition(std::string_view line, std::size_t column,
                                                 const stdfs::path& path,
                                                 const WorkspaceState& state) {
    std::size_t scanned = 0;
    std::size_t open = std::string_view::npos;
    // A link's target starts after the first "](" that follows its "[", which is not always the
    // "](" at hand.
    std::size_t target = std::string_view::npos;
    std::size_t close = std::string_view::npos;
    bool close_known = false;
    std::size_t hash = std::string_view::npos;
    bool hash_known = false;
    std::size_t tried_open = std::string_view::npos;
    std::size_t tried_close = std::string_view::npos;
    for (std::size_t middle = line.find("]("); middle != std::string_view::npos;
         middle = line.find("](", middle + 2)) {
        for (; scanned < middle; ++scanned) {
            if (line[scanned] == '[') {
                open = scanned;
                target = std::string_view::npos;
            }
        }
        if (target == std::string_view::npos) {
            target = middle + 2;
        }
        if (!close_known || (close != std::string_view::npos && close < middle + 2)) {
            close = line.find(')', middle + 2);
            close_known = true;
        }
        if (close == std::string_view::npos) {
            break; // no later "](" has a ")" after it either
        }
        if (open == std::string_view::npos || (open > 0 && line[open - 1] == '!')) {
            continue;
        }
        if (column < open || column > close + 1 || (open == tried_open && close == tried_close)) {
            continue;
        }
        if (!hash_known || (hash != std::string_view::npos && hash < target)) {
            hash = line.find('#', target);
            hash_known = true;
        }
        if (std::min(hash, close) - target > max_link_path_length) {
            continue;
        }
        tried_open = open;
        tried_close = close;
        if (auto location =
                markdown_link_target_location(path, line.substr(open, close + 1 - open), state)) {
            return location;
        }
    }
    return std::nullopt;
}

std::optional<Definition> table_cell_definition(std::string_view text, std::uint32_t line,
                                                std::uint32_t column, const stdfs::path& path,
                                                const WorkspaceState& state) {
    std::optional<std::string> cell = table_cell_at_position(text, line, column);
    if (!cell || cell->empty()) {
        return std::nullopt;
    }
    if (auto location = markdown_link_location(path, *cell, state)) {
        return *location;
    }
    if (cell->find("..") != std::string::npos || cell->starts_with('/') ||
        cell->find('\\') != std::string::npos) {
        return std::nullopt;
    }
    const PackageState* package = state.package_for_path(path);
    if (package == nullptr) {
        return std::nullopt;
    }
    if (std::optional<stdfs::path> file = resolve_internal_target_path(
            path, *cell, source_markdown_root(package->package), state)) {
        std::optional<Location> location =
            location_in(*file, h5_range_for_name(*file, *cell, state).value_or(zero_range));
        if (!location) {
            return std::nullopt;
        }
        return *location;
    }
    std::vector<Location> locations;
    for (const stdfs::path& doc : state.find_expose_locations(*cell)) {
        if (auto location =
                location_in(doc, h5_range_for_name(doc, *cell, state).value_or(zero_range))) {
            locations.push_back(std::move(*location));
        }
    }
    if (locations.empty()) {
        return std::nullopt;
    }
    if (locations.size() == 1) {
        return std::move(locations.front());
    }
    return locations;
}

} // namespace

std::optional<Definition> goto_definition(std::string_view text, std::uint32_t line,
                                          std::uint32_t character, const stdfs::path& path,
                                          const WorkspaceState& state) {
    // Past the last line there is an empty one, which leads nowhere.
    std::string_view line_text = line_of(text, line);
    // A column past the end or inside a character falls back to the last boundary before it.
    std::size_t column =
        clamp_to_char_boundary(line_text, std::min<std::size_t>(character, line_text.size()));
    if (auto location = wiki_link_definition(line_text, column, path, state)) {
        return *location;
    }
    if (auto location = markdown_link_definition(line_text, column, path, state)) {
        return *location;
    }
    if (trim_start(line_text).starts_with('|')) {
        return table_cell_definition(text, line, static_cast<std::uint32_t>(column), path, state);
    }
    return std::nullopt;
}

} // namespace qel::lsp
