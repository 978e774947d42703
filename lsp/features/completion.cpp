/*
 * Chooses completion items from the part of the cursor line that precedes the cursor. A heading
 * prefix or an unclosed wiki link settles the answer alone; otherwise table columns, fence labels
 * and document templates are gathered into one list. Link items come from the link checks' own
 * view of a package, which has to be built and queried inside that package's descriptor scope. The
 * handler keeps the workspace read lock until the items are complete, since the lookups go through
 * pointers into the shared state.
 */
#include "lsp/features/completion.hpp"

#include "core/descriptor/descriptor_root.hpp"
#include "core/descriptor/lang_resolution.hpp"
#include "core/markdown/fences.hpp"
#include "core/markdown/links.hpp"
#include "core/text.hpp"
#include "lsp/features/checked_links.hpp"
#include "lsp/features/completion_templates.hpp"
#include "lsp/features/open_document.hpp"
#include "lsp/protocol/decoding.hpp"
#include "lsp/protocol/to_json.hpp"
#include "lsp/server/server.hpp"
#include "lsp/workspace/doc_kinds.hpp"
#include "lsp/workspace/labels.hpp"
#include "lsp/workspace/resolution.hpp"
#include "rpc/uri.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <utility>

namespace qel::lsp {

namespace fs = std::filesystem;

namespace {

// The cursor line up to the cursor. A line exists when that many line breaks precede it, so
// the empty line after a final "\n" (and the only line of an empty document) is a line too:
// that is where an author starts a new document or section.
std::optional<std::string_view> cursor_prefix(std::string_view text, std::uint32_t line,
                                              std::uint32_t character) {
    // Walks over `line` line breaks; running out of them means that the line does not exist.
    std::size_t start = 0;
    for (std::uint32_t i = 0; i < line; ++i) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            return std::nullopt;
        }
        start = nl + 1;
    }
    std::size_t end = text.find('\n', start);
    std::string_view l =
        text.substr(start, end == std::string_view::npos ? text.size() - start : end - start);
    // A carriage return belongs to the line ending only when a line feed follows, so it is kept on
    // a last line that has no break.
    if (end != std::string_view::npos && !l.empty() && l.back() == '\r') {
        l.remove_suffix(1);
    }
    // `character` is a byte offset. It is capped at the length of the line, then moved to a
    // character boundary so that a multi-byte character is not cut in two.
    std::size_t cut = clamp_to_char_boundary(l, std::min<std::size_t>(character, l.size()));
    return l.substr(0, cut);
}

// True for the hashes alone or followed by a space. "##" accepts "##" and "## Pur" but neither
// "###" nor "##x", so the checks for different heading levels cannot both match.
bool is_heading_prefix(std::string_view prefix, std::string_view hashes) {
    return prefix == hashes ||
           (prefix.size() > hashes.size() && prefix.substr(0, hashes.size()) == hashes &&
            prefix[hashes.size()] == ' ');
}

// Clients compare sort texts as strings, so the zero keeps the items in list order: "02" sorts
// before "10", where "2" would not. That holds up to 99.
std::string two_digits(std::size_t i) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%02zu", i);
    return buf;
}

// The inserted text has no hashes, as the author has already typed them. It is built before
// `label` is moved from.
CompletionItem heading_item(std::string label, std::string detail, std::string sort_text) {
    CompletionItem item;
    item.insert_text = label + "\n\n";
    item.label = std::move(label);
    item.kind = CompletionItemKind::Keyword;
    item.detail = std::move(detail);
    item.sort_text = std::move(sort_text);
    item.insert_text_format = InsertTextFormat::PlainText;
    return item;
}

// The position in the list leads the sort key, so the sections appear in document order and not by
// name. The key uses the canonical label, which keeps it the same under label overrides.
std::vector<CompletionItem> section_heading_completions(std::optional<GuidedKind> guided,
                                                        const Config& config) {
    std::vector<CompletionItem> items;
    const std::vector<SectionEntry>& entries = section_entries(guided);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        items.push_back(heading_item(resolve_label(entries[i].label, config),
                                     std::string(entries[i].description),
                                     two_digits(i) + "_" + std::string(entries[i].label)));
    }
    return items;
}

// The headings the package overview synchronisation manages; they are matched literally, so
// label overrides do not apply to them.
std::vector<CompletionItem> managed_heading_completions() {
    struct Heading {
        std::string_view title;
        std::string_view description;
    };
    static constexpr Heading headings[] = {
        {"Package Summary", "Managed package summary heading for exact source overview"},
        {"Dependencies", "Managed runtime dependency heading for exact source overview"},
        {"Dev Dependencies", "Managed development dependency heading for exact source overview"},
    };
    std::vector<CompletionItem> items;
    for (std::size_t i = 0; i < std::size(headings); ++i) {
        // Gives keys such as "02_dev_dependencies"; the number alone decides the order.
        std::string key = ascii_lower(headings[i].title);
        std::replace(key.begin(), key.end(), ' ', '_');
        items.push_back(heading_item(std::string(headings[i].title),
                                     std::string(headings[i].description),
                                     two_digits(i) + "_" + key));
    }
    return items;
}

// A snippet with two tab stops: the symbol's name, which completes the heading line, then its
// description below an empty line.
CompletionItem shared_definition_completion() {
    CompletionItem item;
    item.label = "qel: Shared Definition Section";
    item.kind = CompletionItemKind::Snippet;
    item.detail = "Add a H5 shared definition section";
    item.sort_text = "0_h5";
    item.insert_text = "${1:symbolName}\n\n${2:Describe the shared symbol.}\n";
    item.insert_text_format = InsertTextFormat::Snippet;
    return item;
}

// substr stops at the end of the text, so a text shorter than the prefix compares unequal. An
// empty prefix matches everything, which offers the full list before anything is typed.
bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Whether the "[[" at `column` of line `line` stands in code: in a fenced block, or in an inline
// code span as the link checks see spans (in the text without its fenced blocks, where a span
// may run over several lines).
bool link_opens_in_code(std::string_view text, std::uint32_t line, std::size_t column) {
    std::string outside;
    std::optional<std::size_t> line_offset;
    // The tracker carries its state from line to line, so the lines have to be classified in order
    // from the top of the document, even those far above the cursor.
    FenceTracker fences;
    std::vector<std::string_view> lines = split_lines(text);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const bool is_outside = fences.classify(lines[n]).kind == FenceLineKind::Outside;
        if (n == line) {
            if (!is_outside) {
                return true;
            }
            // Taken before the line is appended, so it is where the line begins in `outside`. If
            // "a" and a fenced block precede the line "b `[[x", the offset is 2, and column 3
            // becomes position 5. The loop goes on past the cursor line because a span may close
            // further down.
            line_offset = outside.size();
        }
        if (is_outside) {
            outside.append(lines[n]);
            outside += '\n';
        }
    }
    // A line the loop did not reach has no offset and counts as not in code.
    return line_offset && in_inline_code(outside, *line_offset + column);
}

bool has_white_space(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// The name is inserted as it stands, directly before the closing brackets, so it must not contain
// characters that would end or split the link.
bool insertable_in_link(std::string_view name) {
    return name.find("]]") == std::string_view::npos && name.find('|') == std::string_view::npos &&
           name.find('\n') == std::string_view::npos;
}

// One item per module that the link checks resolve, named by the id links use.
void append_module_items(const CheckedLinks& links, std::string_view module_part,
                         std::vector<CompletionItem>& items) {
    // The comparison is byte by byte and case-sensitive. The item closes the link itself, so
    // accepting it leaves a finished reference.
    for (const std::string& id : links.module_ids()) {
        if (!starts_with(id, module_part)) {
            continue;
        }
        CompletionItem item;
        item.label = id;
        item.kind = CompletionItemKind::Module;
        item.detail = "qel module";
        item.sort_text = "0_" + id;
        item.insert_text = id + "]]";
        items.push_back(std::move(item));
    }
}

// The names the module of `module_part` documents, in whatever form the link names the module.
// Definitions (H5 headings and export table names) come before names documented in prose.
void append_symbol_items(const CheckedLinks& links, const std::optional<fs::path>& path,
                         std::string_view module_part, std::string_view symbol_part,
                         std::vector<CompletionItem>& items) {
    // With a path, the checks turn what was typed into a canonical id relative to that document.
    // Without one there is nothing to resolve against, so the trimmed text is taken as the id,
    // provided it counts as a module link at all.
    std::optional<std::string> id;
    if (path) {
        id = links.module_reference(*path, module_part);
    } else if (should_validate_module_link(module_part)) {
        id = std::string(trim(module_part));
    }
    // Adds nothing when this package does not have exactly one document with the id. When several
    // packages are searched, those without the module are skipped here.
    if (!id || !links.document_of(*id)) {
        return;
    }
    // The map merges repeated names and keeps them in order.
    std::map<std::string, bool> names; // name -> defined (not only mentioned in prose)
    for (const DocumentedName& documented : links.documented_names_of(*id)) {
        const bool defined = documented.by != DocumentedBy::Prose;
        // Prose puts all sorts of code in backticks; one word of it may be a name.
        if (!starts_with(documented.name, symbol_part) || !insertable_in_link(documented.name) ||
            (!defined && has_white_space(documented.name))) {
            continue;
        }
        // A new entry starts as false, and one definition is enough to make it true: a name found
        // in prose and also in an export table is listed once, as defined, whichever comes first.
        names[documented.name] |= defined;
    }
    for (const auto& [name, defined] : names) {
        CompletionItem item;
        item.label = name;
        item.kind = CompletionItemKind::Function;
        item.detail = (defined ? "Exported symbol from " : "Name documented in ") + *id;
        // Definitions get "0_" and names from prose "1_", so the groups stay apart in clients that
        // sort by this text.
        item.sort_text = (defined ? "0_" : "1_") + name;
        item.insert_text = name + "]]";
        items.push_back(std::move(item));
    }
}

// `link` is the text after "[[" up to the cursor. A document of a package links within its
// package; a document outside every package is offered the modules of every package.
std::vector<CompletionItem> wiki_link_completions(std::string_view link,
                                                  const std::optional<fs::path>& path,
                                                  const WorkspaceState* state) {
    std::vector<CompletionItem> items;
    if (state == nullptr) {
        return items;
    }
    // A null result covers both a document without a path and one outside the packages; either way
    // the search widens to the whole workspace.
    const PackageState* own = path ? state->package_for_path(*path) : nullptr;
    std::vector<const PackageState*> packages;
    if (own != nullptr) {
        packages.push_back(own);
    } else {
        for (const PackageState& package : state->packages) {
            packages.push_back(&package);
        }
    }
    std::size_t hash = link.find('#');
    // For "util#pa" the module part is "util" and the symbol part "pa". Without a "#" the count is
    // npos, and the whole link is the module part.
    std::string_view module_part = link.substr(0, hash);
    for (const PackageState* package : packages) {
        // The descriptor frame the checks of the package's documents run in.
        DescriptorRootScope scope(
            descriptor_root_for_path(own != nullptr ? *path : package->package.root, state));
        // Constructed after the scope and destroyed before it, so that building it and the lookups
        // below both run in the right descriptor frame. A new one is needed for each package.
        CheckedLinks links(*package, *state);
        if (hash == std::string_view::npos) {
            append_module_items(links, module_part, items);
        } else {
            append_symbol_items(links, path, module_part, link.substr(hash + 1), items);
        }
    }
    return items;
}

// The kind of table is not determined, so the columns of both kinds are offered. "Summary"
// therefore appears twice, told apart by its detail.
void append_table_column_completions(std::vector<CompletionItem>& items, const Config& config) {
    struct Column {
        std::string_view name;
        std::string_view description;
    };
    static constexpr Column columns[] = {
        // Import tables.
        {"From", "Import source: builtin, external, package, workspace, internal"},
        {"Target", "Import target module or package"},
        {"Symbols", "Imported symbols from the target"},
        {"Via", "Import mechanism or adapter-specific path"},
        {"Summary", "Brief description of the import"},
        {"Reference", "Markdown reference for navigation"},
        // Export tables.
        {"Name", "Exported symbol name"},
        {"Visibility", "Public or internal visibility"},
        {"Summary", "Brief description of the exported symbol"},
    };
    for (const Column& column : columns) {
        CompletionItem item;
        item.label = resolve_label(ascii_lower(column.name), config);
        item.kind = CompletionItemKind::Field;
        item.detail = std::string(column.description);
        items.push_back(std::move(item));
    }
}

// Three or more backticks and nothing but white space after them.
bool is_bare_fence_opener(std::string_view prefix) {
    // "```" and an indented "````  " qualify. "``" is too short, and "```c" already has a label.
    std::string_view t = trim_start(prefix);
    std::size_t n = 0;
    while (n < t.size() && t[n] == '`') {
        ++n;
    }
    return n >= 3 && is_blank(t.substr(n));
}

} // namespace

// Collects pairs of label and language from three sources: the general list, the active language
// and the configured languages. It then marks the labels that suit the path. A label shared by two
// languages keeps an item for each, since the pairs differ.
std::vector<CompletionItem> code_block_language_completions(const std::optional<fs::path>& path,
                                                            const Config& config,
                                                            const WorkspaceState* state) {
    std::optional<std::string> active;
    std::optional<fs::path> root;
    if (path) {
        const OpenFile* open = state != nullptr ? state->open_file_for_path(*path) : nullptr;
        active =
            resolve_active_language_impl(*path, open != nullptr ? &open->text : nullptr, state);
        root = descriptor_root_for_path(*path, state);
    }
    // The keys of both tables count, whatever their values are; the set drops a language named in
    // both.
    std::set<Lang> configured;
    for (const auto& [lang, enabled] : config.adapters) {
        configured.insert(lang);
    }
    for (const auto& [lang, quality] : config.quality) {
        configured.insert(lang);
    }

    // Labels are looked up inside the document's descriptor root. The pairs are returned as owned
    // strings, so they can be used after that root is left.
    std::vector<std::pair<std::string, Lang>> entries = with_workspace_descriptor_root(root, [&] {
        std::vector<std::pair<std::string, Lang>> out = all_fence_label_completions();
        auto add_labels_of = [&](const Lang& lang) {
            for (std::string& label : fence_labels_for_lang(lang)) {
                out.emplace_back(std::move(label), lang);
            }
        };
        if (active) {
            add_labels_of(*active);
        }
        for (const Lang& lang : configured) {
            add_labels_of(lang);
        }
        return out;
    });
    // unique removes only neighbouring duplicates, so the sort has to come first. Duplicates are
    // expected, because the active language may also be a configured one.
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());

    std::vector<std::string> preferred;
    if (path) {
        preferred = resolve_fence_labels_for_path(*path, state);
    }
    std::vector<CompletionItem> items;
    for (auto& [label, lang] : entries) {
        bool is_preferred = std::find(preferred.begin(), preferred.end(), label) != preferred.end();
        CompletionItem item;
        item.label = label;
        item.kind = CompletionItemKind::EnumMember;
        item.detail = lang;
        // Preferred labels sort ahead of the rest and are also preselected, which can apply to
        // more than one item.
        item.sort_text = (is_preferred ? "0_" : "1_") + label;
        item.preselect = is_preferred;
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<CompletionItem> provide_completions(std::string_view text, std::uint32_t line,
                                                std::uint32_t character,
                                                const std::optional<fs::path>& path,
                                                const Config& config, const WorkspaceState* state) {
    std::optional<Config> effective;
    if (path && state != nullptr) {
        effective = state->effective_config_for_path(*path);
    }
    // A reference into `effective` or to the caller's fallback, so `effective` must stay alive and
    // unchanged for the rest of the function.
    const Config& cfg = effective ? *effective : config;

    // A cursor on a line the text does not have gets no items, not even templates.
    std::optional<std::string_view> prefix = cursor_prefix(text, line, character);
    if (!prefix) {
        return {};
    }
    std::optional<GuidedKind> guided;
    if (path) {
        guided = guided_authoring_path_kind(path, cfg, state);
    }

    if (is_heading_prefix(*prefix, "##")) {
        return section_heading_completions(guided, cfg);
    }
    // In other kinds of document "###" is not special and falls through to the general items at
    // the end.
    if (is_heading_prefix(*prefix, "###") && guided == GuidedKind::PackageSourceOverview) {
        return managed_heading_completions();
    }
    if (is_heading_prefix(*prefix, "#####")) {
        return {shared_definition_completion()};
    }
    // The last opening counts: in "[[a]] [[b" the link is "b". In "[[a]] b" it is already closed,
    // and the general items follow.
    std::size_t open = prefix->rfind("[[");
    if (open != std::string_view::npos) {
        std::string_view link = prefix->substr(open + 2);
        if (link.find("]]") == std::string_view::npos) {
            // Returns an empty list and does not fall through, so that typing brackets in code
            // brings up no templates either.
            if (link_opens_in_code(text, line, open)) {
                return {};
            }
            return wiki_link_completions(link, path, state);
        }
    }

    std::vector<CompletionItem> items;
    if (starts_with(trim_start(*prefix), "|")) {
        append_table_column_completions(items, cfg);
    }
    if (is_bare_fence_opener(*prefix)) {
        std::vector<CompletionItem> languages = code_block_language_completions(path, cfg, state);
        items.insert(items.end(), languages.begin(), languages.end());
    }
    // Templates are added whether or not the line opened a table or a fence.
    std::vector<CompletionItem> templates = document_template_completions(path, cfg, state, guided);
    items.insert(items.end(), templates.begin(), templates.end());
    return items;
}

// Replies null when no open document is found for the URI.
rpc::Reply handle_completion(QelLanguageServer& server, const rpc::Json& json) {
    auto params = decode_params<TextDocumentPositionParams>(json);
    const std::shared_ptr<SharedState>& shared = server.shared_state();
    std::vector<CompletionItem> items;
    {
        // Covers the whole computation: the packages, their configuration and the open files are
        // read in place. Only the conversion to JSON happens after it is released.
        rpc::ReadGuard guard(shared->lock);
        const WorkspaceState& state = shared->state;
        std::optional<OpenDocumentRequest> request = find_open_document(
            state, server.position_encoding(), params.text_document.uri, params.position);
        if (!request) {
            return rpc::Json(nullptr);
        }
        // Only the fallback: provide_completions prefers the effective configuration of the path
        // when there is one. Outside the packages it stays at its defaults.
        Config config;
        if (request->path) {
            if (const PackageState* package = state.package_for_path(*request->path)) {
                config = package->package.config;
            }
        }
        items = provide_completions(request->text, request->cursor.line, request->cursor.character,
                                    request->path, config, &state);
    }
    return to_json(items);
}

} // namespace qel::lsp
