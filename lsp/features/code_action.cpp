/*
 * Offers the edits that complete a guided document. The document's path and configuration decide
 * its kind, the kind decides which H2 sections it should have, and the titles not found in the
 * text become one edit that adds them together plus one edit for each alone. For a package source
 * overview, an edit of the dependency snapshot comes ahead of these. Positions are built as byte
 * columns under the workspace read lock, and the handler converts them for the client afterwards,
 * against the same text they were computed from.
 */
#include "lsp/features/code_action.hpp"

#include "core/descriptor/descriptor_root.hpp"
#include "core/markdown/sections.hpp"
#include "core/package/package_sync.hpp"
#include "core/text.hpp"
#include "lsp/features/open_document.hpp"
#include "lsp/protocol/column_converter.hpp"
#include "lsp/protocol/decoding.hpp"
#include "lsp/protocol/to_json.hpp"
#include "lsp/server/server.hpp"
#include "lsp/workspace/labels.hpp"
#include "lsp/workspace/resolution.hpp"
#include "rpc/uri.hpp"

namespace qel::lsp {

namespace fs = std::filesystem;

namespace {

// Titles in their canonical spelling, in the order the missing ones are appended. The vectors are
// static, so the returned reference stays valid after the call. The Source case leaves the switch
// and shares the final return.
const std::vector<std::string_view>& required_sections(GuidedKind kind) {
    static const std::vector<std::string_view> source = {"Purpose", "Contract", "Source"};
    static const std::vector<std::string_view> test = {"Purpose", "Covers", "Cases", "Test"};
    static const std::vector<std::string_view> overview = {"Purpose", "Architecture", "Rules"};
    static const std::vector<std::string_view> root_module = {"Purpose", "Contract"};
    switch (kind) {
    case GuidedKind::Test:
        return test;
    case GuidedKind::DirectoryOverview:
    case GuidedKind::PackageSourceOverview:
        return overview;
    case GuidedKind::RootModule:
        return root_module;
    case GuidedKind::Source:
        break;
    }
    return source;
}

// The lower-cased title is the key the configured labels are looked up by. Use the result for
// display only: lookups and the choice of a section body go by the canonical title.
std::string display_title(std::string_view title, const Config& config) {
    return resolve_label(ascii_lower(title), config);
}

// Ends with an empty line, like the other section bodies, so that the next heading can be appended
// directly.
constexpr std::string_view package_overview_rules =
    "- Keep package or directory root API notes in the root module doc.\n"
    "- Add source code blocks there only when the root module owns runtime behavior.\n"
    "- Keep one source md per feature.\n\n";

// The H3 headings are fixed text and do not go through display_title, because the synchronisation
// matches them literally. They are the same three that completion offers for this kind of
// document.
constexpr std::string_view package_overview_architecture =
    "Markdown files in this directory describe package and source hierarchy rules.\n\n"
    "### Package Summary\n\n"
    "| Name | Version |\n| --- | --- |\n| package-name | 0.1.0 |\n\n"
    "### Dependencies\n\n"
    "| Name | Version | Summary |\n| --- | --- | --- |\n\n"
    "### Dev Dependencies\n\n"
    "| Name | Version | Summary |\n| --- | --- | --- |\n\n";

// The text of an open file is handed to the language resolution, and null when the file is not
// open. Without a path or a resolved language the fence opens with no label.
std::string code_block_body(const std::optional<fs::path>& path, const WorkspaceState* state) {
    std::optional<std::string> language;
    if (path) {
        const OpenFile* open = state != nullptr ? state->open_file_for_path(*path) : nullptr;
        language =
            resolve_active_language_impl(*path, open != nullptr ? &open->text : nullptr, state);
    }
    return "```" + language.value_or("") + "\n\n```\n\n";
}

// The snapshot as the package metadata has it, in place of the lines that differ. The server
// writes nothing: the editor applies the edit.
std::optional<CodeAction> snapshot_sync_action(const std::string& uri, const fs::path& path,
                                               std::string_view text, const WorkspaceState* state) {
    if (state == nullptr) {
        return std::nullopt;
    }
    std::optional<Package> package = state->effective_package_for_path(path);
    if (!package) {
        return std::nullopt;
    }
    // Planning needs a run state to work with; this one is local and is dropped on return.
    RunState scratch;
    // The plan is computed inside the package's own descriptor root, so that descriptors are
    // looked up for this package and not for whatever root was in force before.
    std::optional<std::string> planned = with_workspace_descriptor_root(package->root, [&] {
        return planned_package_overview_text(*package, path, text, scratch);
    });
    // No plan, or a plan equal to the text, means there is nothing to offer.
    if (!planned || *planned == text) {
        return std::nullopt;
    }
    SnapshotDifference difference = first_snapshot_difference(text, *planned);
    // Pieces of the text between line breaks, as the difference counts them.
    std::vector<std::string_view> pieces;
    // A final line break yields a last empty piece: "a\nb\n" gives "a", "b" and "". Empty text
    // gives one empty piece, so pieces.back() below always has an element.
    for (std::size_t begin = 0;;) {
        std::size_t newline = text.find('\n', begin);
        pieces.push_back(text.substr(
            begin, newline == std::string_view::npos ? std::string_view::npos : newline - begin));
        if (newline == std::string_view::npos) {
            break;
        }
        begin = newline + 1;
    }
    std::string joined;
    // Breaks go between the lines and not after the last; the branches below decide whether a
    // closing one is needed.
    for (std::size_t i = 0; i < difference.replacement.size(); ++i) {
        joined += (i > 0 ? "\n" : "") + difference.replacement[i];
    }
    TextEdit edit;
    Position& start = edit.range.start;
    Position& end = edit.range.end;
    start.line = static_cast<std::uint32_t>(difference.first_line);
    // The range runs from first_line up to, but not including, end_line. With first_line 2,
    // end_line 4 and the replacement "x", the edit covers (2,0) to (4,0) and inserts "x\n", which
    // leaves the following line at the start of its own line.
    if (difference.end_line < pieces.size()) {
        // Whole pieces, each with the line break after it.
        end.line = static_cast<std::uint32_t>(difference.end_line);
        edit.new_text = difference.replacement.empty() ? std::string() : joined + "\n";
    } else {
        // Up to the end of the text, which has no line break after its last piece.
        end.line = static_cast<std::uint32_t>(pieces.size() - 1);
        // A byte count, like the other columns here, until handle_code_action converts it.
        end.character = static_cast<std::uint32_t>(pieces.back().size());
        edit.new_text = joined;
        if (difference.replacement.empty() && start.line > 0) {
            // Nothing replaces the last pieces: the line break before them goes too.
            start.line -= 1;
            start.character = static_cast<std::uint32_t>(pieces[start.line].size());
        }
    }
    return CodeAction{"Synchronize the dependency snapshot", "quickfix", uri, std::move(edit)};
}

} // namespace

// `title` must be the canonical title, since the body is chosen by comparing it; only the heading
// uses the configured label. Each body ends with an empty line, so calls can follow one another on
// the same buffer.
void append_section(std::string& buffer, std::string_view title, const Config& config,
                    const std::optional<fs::path>& path, const WorkspaceState* state,
                    GuidedKind guided_kind, DocKind doc_kind) {
    buffer += "## " + display_title(title, config) + "\n\n";
    if (title == "Covers") {
        buffer += "Add covered module wiki links.\n\n";
    } else if (title == "Source" || title == "Test") {
        buffer += code_block_body(path, state);
    } else if (title == "Rules") {
        // The guided kind is asked first, so a package source overview gets its own text whatever
        // its document kind is.
        if (guided_kind == GuidedKind::PackageSourceOverview) {
            buffer += package_overview_rules;
        } else if (doc_kind == DocKind::Test) {
            buffer += "- Describe test authoring rules.\n\n";
        } else {
            buffer += "- Describe source authoring rules.\n\n";
        }
    } else if (title == "Architecture") {
        if (guided_kind == GuidedKind::PackageSourceOverview) {
            buffer += package_overview_architecture;
        } else if (doc_kind == DocKind::Test) {
            buffer += "Describe test structure and verification intent.\n\n";
        } else {
            buffer += "Describe directory structure and authoring intent.\n\n";
        }
    } else {
        buffer += "Fill in this section.\n\n";
    }
}

// Start and end are the same position at column 0, so the edit inserts and replaces nothing.
CodeAction insert_action(const std::string& uri, std::uint32_t line, std::string title,
                         std::string text) {
    Position at{line, 0};
    return CodeAction{std::move(title), "quickfix", uri, TextEdit{{at, at}, std::move(text)}};
}

// `config` is the fallback: when the path has an effective configuration in the workspace, that
// one takes its place for labels, kinds and headings alike.
std::vector<CodeAction> provide_code_actions_with_state(const std::string& uri,
                                                        std::string_view text, const Config& config,
                                                        const WorkspaceState* state) {
    std::optional<fs::path> path = rpc::uri_to_path(uri);
    Config effective = config;
    if (path && state != nullptr) {
        if (std::optional<Config> found = state->effective_config_for_path(*path)) {
            effective = std::move(*found);
        }
    }
    DocKind doc_kind = doc_kind_for_path(path, effective, state);
    GuidedKind guided_kind = guided_authoring_path_kind(path, effective, state);
    SectionMap present =
        sections_with_labels_for_doc(text, effective.label_overrides, doc_kind == DocKind::Test);

    std::vector<std::string_view> missing;
    // The map is searched by canonical title, while the label overrides were already taken into
    // account when it was built. `missing` keeps the order of the required titles.
    for (std::string_view title : required_sections(guided_kind)) {
        if (present.find(std::string(title)) == present.end()) {
            missing.push_back(title);
        }
    }
    std::vector<CodeAction> actions;
    // Independent of the missing sections: a complete overview can still have an outdated
    // snapshot, so this comes before the early return.
    if (path && guided_kind == GuidedKind::PackageSourceOverview) {
        if (std::optional<CodeAction> sync = snapshot_sync_action(uri, *path, text, state)) {
            actions.push_back(std::move(*sync));
        }
    }
    if (missing.empty()) {
        return actions;
    }

    // The edits append after the last line; a text without a final line break first gets one,
    // and every section is set off by an empty line.
    auto line = static_cast<std::uint32_t>(split_lines(text).size());
    std::string_view separator = !text.empty() && text.back() == '\n' ? "\n" : "\n\n";

    std::string all_titles;
    std::string all_text(separator);
    for (std::string_view title : missing) {
        all_titles += (all_titles.empty() ? "" : ", ") + display_title(title, effective);
        append_section(all_text, title, effective, path, state, guided_kind, doc_kind);
    }
    // The combined edit precedes the single ones. Missing Purpose and Contract, with no overrides,
    // are titled "Purpose, Contract".
    actions.push_back(
        insert_action(uri, line, "Add missing sections: " + all_titles, std::move(all_text)));
    // Each of these edits is an alternative made against the current text, so each inserts at the
    // same line and brings its own separator.
    for (std::string_view title : missing) {
        std::string one(separator);
        append_section(one, title, effective, path, state, guided_kind, doc_kind);
        actions.push_back(insert_action(
            uri, line, "Add missing ## " + display_title(title, effective) + " section",
            std::move(one)));
    }
    return actions;
}

// Replies null when no open document is found for the URI, and a list, possibly empty, otherwise.
rpc::Reply handle_code_action(QelLanguageServer& server, const rpc::Json& json) {
    auto params = decode_params<TextDocumentParams>(json);
    const std::shared_ptr<SharedState>& shared = server.shared_state();
    std::string text;
    std::vector<CodeAction> actions;
    {
        // Held while the actions are computed, because they read the workspace state. The text is
        // moved out of the request so that the column conversion can run after the lock is
        // released.
        rpc::ReadGuard guard(shared->lock);
        const WorkspaceState& state = shared->state;
        std::optional<OpenDocumentRequest> request =
            find_open_document(state, server.position_encoding(), params.text_document.uri);
        if (!request) {
            return rpc::Json(nullptr);
        }
        text = std::move(request->text);
        // Stays at its defaults when the URI has no path or the path has no effective
        // configuration.
        Config config;
        if (request->path) {
            if (std::optional<Config> found = state.effective_config_for_path(*request->path)) {
                config = std::move(*found);
            }
        }
        actions = provide_code_actions_with_state(request->uri, text, config, &state);
    }
    // The edit's columns count bytes of the document it applies to.
    for (CodeAction& action : actions) {
        action.edit.range = to_client(text, action.edit.range, server.position_encoding());
    }
    return to_json(actions);
}

} // namespace qel::lsp
