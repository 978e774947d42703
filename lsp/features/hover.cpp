/*
 * Answers hover requests with a text chosen by the kind of line under the cursor. handle_hover
 * decodes the request, finds the open document and calls provide_hover under the read lock of the
 * shared state. An H2 line is mapped to its canonical section and looked up in a fixed table, an
 * H5 line gets one general text with its name filled in, and a word in a table row is taken as a
 * module name whose file is read for its Purpose section. When nothing is found, an empty optional
 * travels back and the client gets JSON null.
 */
#include "lsp/features/hover.hpp"

#include "core/fs.hpp"
#include "core/markdown/section_titles.hpp"
#include "core/markdown/sections.hpp"
#include "core/model.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "lsp/features/open_document.hpp"
#include "lsp/protocol/decoding.hpp"
#include "lsp/protocol/to_json.hpp"
#include "lsp/server/server.hpp"
#include "lsp/workspace/doc_kinds.hpp"
#include "lsp/workspace/labels.hpp"
#include "lsp/workspace/resolution.hpp"
#include "rpc/uri.hpp"

namespace qel::lsp {

namespace fs = std::filesystem;

namespace {

// Both views must outlive the table, which lives until the program ends; string literals do.
struct SectionHover {
    std::string_view canonical;
    std::string_view text;
};

// One text per canonical section: every title the checks read as that section (its aliases and
// the package's own labels) gets the same explanation.
const std::vector<SectionHover>& section_hovers() {
    // Built on the first call and shared by later ones; C++ lets just one thread run this
    // initialisation, and nothing changes the table afterwards.
    static const std::vector<SectionHover> table = {
        {"Purpose", "**Purpose**: Module purpose and responsibility.\n\nDescribe what this module "
                    "does and why it exists."},
        {"Contract", "**Contract**: Public API contract and invariants.\n\nDefine the guarantees "
                     "this module provides."},
        {"Exports", "**Exports**: Public exports.\n\nDefines the module's public surface and "
                    "shared definitions."},
        {"Imports", "**Imports**: Dependency metadata.\n\nRecord imports outside code blocks "
                    "using From, Target, Symbols, Via, Summary, and Reference columns."},
        {"Source", "**Source**: Implementation section.\n\nContains code blocks with the main "
                   "implementation."},
        {"Cases", "**Cases**: Use cases and examples.\n\nDescribe how this module is used."},
        {"Test", "**Test**: Test section.\n\nContains code blocks with test code."},
        {"Covers", "**Covers**: Covered source modules.\n\nList the modules this test document "
                   "verifies, one link per line."},
        {"Architecture", "**Architecture**: Document hierarchy and organization.\n\nDescribe how "
                         "the documents of this directory or package fit together."},
        {"Rules", "**Rules**: Authoring rules and linkage boundaries.\n\nState the rules the "
                  "documents of this directory or package follow."},
    };
    return table;
}

// Older Japanese spellings that hover has always explained, although sections are not
// recognised by them.
struct HoverOnlyTitle {
    std::string_view title;
    std::string_view canonical;
};
// `canonical` must equal an entry of section_hovers letter for letter, or the title yields no
// text.
constexpr HoverOnlyTitle hover_only_titles[] = {
    {"公開", "Exports"},
    {"公開面", "Exports"},
    {"依存", "Imports"},
};

std::optional<std::string> canonical_hover_text(std::string_view canonical) {
    for (const SectionHover& entry : section_hovers()) {
        if (entry.canonical == canonical) {
            return std::string(entry.text);
        }
    }
    return std::nullopt;
}

std::string shared_definition_text(std::string_view name) {
    return "**Shared definition**: `" + std::string(name) +
           "`\n\nH5 sections document reusable exported symbols referenced by `Exports`, "
           "`Imports`, and tests.";
}

// A module name is relative to the source Markdown root; an absolute name or one that climbs
// above the root would read files that are no module of this package.
std::optional<fs::path> module_relative_path(const std::string& word) {
    fs::path relative(word);
    if (relative.has_root_path()) {
        return std::nullopt;
    }
    // Judged after normalising, so an inner ".." is allowed: "a/../b" becomes "b" and passes,
    // while "a/../../b" becomes "../b" and is refused.
    for (const fs::path& component : relative.lexically_normal()) {
        if (component == "..") {
            return std::nullopt;
        }
    }
    // Returned as written, not normalised; module_purpose_hover takes it as a yes or no and joins
    // the original word.
    return relative;
}

} // namespace

std::optional<std::string> section_hover_text(std::string_view title,
                                              const LabelOverrides& overrides, bool is_test) {
    // The canonical reading goes first, so a title that the package's labels give a meaning keeps
    // it, and the list below is a fallback.
    if (std::optional<std::string> text =
            canonical_hover_text(canonical_section_title_for_doc(title, overrides, is_test))) {
        return text;
    }
    for (const HoverOnlyTitle& entry : hover_only_titles) {
        if (entry.title == title) {
            return canonical_hover_text(entry.canonical);
        }
    }
    return std::nullopt;
}

std::optional<Hover> module_purpose_hover(const std::string& word, const fs::path& source_root,
                                          const std::vector<std::string>& suffixes,
                                          const LabelOverrides& label_overrides) {
    // Checked before the disk is touched, because provide_hover passes in whatever word stands in
    // the table row.
    if (!module_relative_path(word)) {
        return std::nullopt;
    }
    std::optional<fs::path> found;
    // The order of the suffixes matters. For the word "net/client" and the suffix ".py.md" the
    // file tried is net/client.py.md under `source_root`.
    for (const std::string& suffix : suffixes) {
        // Joined as text: the suffix extends the last component of the name.
        fs::path candidate = source_root / fs::path(word + suffix);
        if (qel::fs::exists(candidate)) {
            found = candidate;
            break;
        }
    }
    if (!found) {
        return std::nullopt;
    }
    // The choice of file is final here: if it cannot be read or has no Purpose section there is no
    // hover, and the remaining suffixes are not tried.
    qel::fs::ReadResult read = qel::fs::read_text(*found);
    if (!read) {
        return std::nullopt;
    }
    SectionMap sections = sections_with_labels(*read.text, label_overrides);
    auto purpose = sections.find("Purpose");
    if (purpose == sections.end()) {
        return std::nullopt;
    }
    // stem() drops just the last extension, so "client.py.md" is shown as "client.py".
    std::string stem = found->stem().native();
    // A file name may hold bytes that are not UTF-8, but the hover is sent as JSON, which needs
    // UTF-8; the word from the document then serves as the title.
    if (!is_valid_utf8(stem)) {
        stem = word;
    }
    return Hover{"### " + stem + "\n\n" + purpose->second};
}

std::optional<Hover> provide_hover(std::string_view text, std::uint32_t line,
                                   std::uint32_t character, const fs::path& path,
                                   const WorkspaceState& state) {
    std::vector<std::string_view> lines = split_lines(text);
    // The requested line may lie past the end of the text, so this test must come before `lines`
    // is indexed.
    if (line >= lines.size()) {
        return std::nullopt;
    }
    std::string_view l = lines[line];
    // Matches at column 0 and with exactly two "#": the third character of "### x" is not a space.
    // substr clamps its length, so a shorter line simply fails the test.
    if (l.substr(0, 3) == "## ") {
        // The document's own labels and kind decide what a title means, as they do for the
        // checks ("Implementation" is the test code of a test document).
        const PackageState* package = state.package_for_path(path);
        // A document outside any package gets a default configuration, so the built-in titles are
        // still explained there.
        const Config config = package != nullptr ? package->package.config : Config{};
        const bool is_test = doc_kind_for_path(path, config, &state) == DocKind::Test;
        if (auto body = section_hover_text(trim(l.substr(3)), config.label_overrides, is_test)) {
            return Hover{*body};
        }
        return std::nullopt;
    }
    // The name is not looked up, so the text appears whether or not the symbol is exported or used
    // anywhere.
    if (l.substr(0, 6) == "##### ") {
        return Hover{shared_definition_text(trim(l.substr(6)))};
    }
    // Table rows may be indented, unlike the headings above. An empty line gives an empty view
    // here and falls through.
    if (trim_start(l).substr(0, 1) == "|") {
        std::optional<std::string> word = word_at_position(text, line, character);
        if (!word) {
            return std::nullopt;
        }
        const PackageState* package = state.package_for_path(path);
        // Without a package there is no Markdown root to look the module up under.
        if (package == nullptr) {
            return std::nullopt;
        }
        return module_purpose_hover(*word, source_markdown_root(package->package),
                                    resolve_markdown_suffixes(path, &state),
                                    package->package.config.label_overrides);
    }
    return std::nullopt;
}

rpc::Reply handle_hover(QelLanguageServer& server, const rpc::Json& json) {
    auto params = decode_params<TextDocumentPositionParams>(json);
    std::optional<OpenDocumentRequest> request =
        open_document_request(server, params.text_document.uri, params.position);
    // A request that resolves to no open document, or to one without a path, is answered with
    // null, the protocol's way to say there is no hover.
    if (!request || !request->path) {
        return rpc::Json(nullptr);
    }
    // Declared outside the block so that the lock is released before the result is turned into
    // JSON.
    std::optional<Hover> hover;
    {
        SharedState& shared = *server.shared_state();
        rpc::ReadGuard guard(shared.lock);
        // provide_hover counts `character` in bytes, so it is given the cursor of the resolved
        // request, not the position the client sent. The package pointers it takes from the state
        // are used under the guard.
        hover = provide_hover(request->text, request->cursor.line, request->cursor.character,
                              *request->path, shared.state);
    }
    if (!hover) {
        return rpc::Json(nullptr);
    }
    return to_json(*hover);
}

} // namespace qel::lsp
