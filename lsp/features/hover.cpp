#include "lsp/features/hover.hpp"

#include "core/fs.hpp"
#include "core/markdown/sections.hpp"
#include "core/model.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "lsp/workspace/labels.hpp"
#include "lsp/protocol/protocol_positions.hpp"
#include "lsp/workspace/resolution.hpp"
#include "lsp/server/server.hpp"
#include "rpc/uri.hpp"

namespace qel::lsp {

namespace fs = std::filesystem;

namespace {

struct SectionHover {
    std::vector<std::string_view> titles;
    std::string_view text;
};

// Hover speaks of the sections an author writes most; its title list is its own and does not
// follow the label overrides.
const std::vector<SectionHover>& section_hovers() {
    static const std::vector<SectionHover> table = {
        {{"Purpose", "目的"},
         "**Purpose**: Module purpose and responsibility.\n\nDescribe what this module does and "
         "why it exists."},
        {{"Contract", "契約"},
         "**Contract**: Public API contract and invariants.\n\nDefine the guarantees this module "
         "provides."},
        {{"Exports", "Expose", "Exposes", "公開", "公開面"},
         "**Exports**: Public exports.\n\nDefines the module's public surface and shared "
         "definitions."},
        {{"Imports", "依存"},
         "**Imports**: Dependency metadata.\n\nRecord imports outside code blocks using From, "
         "Target, Symbols, Via, Summary, and Reference columns."},
        {{"Source", "実装"},
         "**Source**: Implementation section.\n\nContains code blocks with the main "
         "implementation."},
        {{"Cases", "ケース"},
         "**Cases**: Use cases and examples.\n\nDescribe how this module is used."},
        {{"Test", "テスト"}, "**Test**: Test section.\n\nContains code blocks with test code."},
    };
    return table;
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
    for (const fs::path& component : relative.lexically_normal()) {
        if (component == "..") {
            return std::nullopt;
        }
    }
    return relative;
}

} // namespace

std::optional<std::string> section_hover_text(std::string_view title) {
    for (const SectionHover& entry : section_hovers()) {
        for (std::string_view t : entry.titles) {
            if (t == title) {
                return std::string(entry.text);
            }
        }
    }
    return std::nullopt;
}

std::optional<Hover> module_purpose_hover(const std::string& word, const fs::path& source_root,
                                          const std::vector<std::string>& suffixes,
                                          const LabelOverrides& label_overrides) {
    if (!module_relative_path(word)) {
        return std::nullopt;
    }
    std::optional<fs::path> found;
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
    qel::fs::ReadResult read = qel::fs::read_text(*found);
    if (!read) {
        return std::nullopt;
    }
    SectionMap sections = sections_with_labels(*read.text, label_overrides);
    auto purpose = sections.find("Purpose");
    if (purpose == sections.end()) {
        return std::nullopt;
    }
    std::string stem = found->stem().native();
    if (!is_valid_utf8(stem)) {
        stem = word;
    }
    return Hover{"### " + stem + "\n\n" + purpose->second};
}

std::optional<Hover> provide_hover(std::string_view text, std::uint32_t line,
                                   std::uint32_t character, const fs::path& path,
                                   const WorkspaceState& state) {
    std::vector<std::string_view> lines = split_lines(text);
    if (line >= lines.size()) {
        return std::nullopt;
    }
    std::string_view l = lines[line];
    if (l.substr(0, 3) == "## ") {
        if (auto body = section_hover_text(trim(l.substr(3)))) {
            return Hover{*body};
        }
        return std::nullopt;
    }
    if (l.substr(0, 6) == "##### ") {
        return Hover{shared_definition_text(trim(l.substr(6)))};
    }
    if (trim_start(l).substr(0, 1) == "|") {
        std::optional<std::string> word = word_at_position(text, line, character);
        if (!word) {
            return std::nullopt;
        }
        const PackageState* package = state.package_for_path(path);
        if (package == nullptr) {
            return std::nullopt;
        }
        return module_purpose_hover(*word, source_markdown_root(package->package),
                                    resolve_markdown_suffixes(path, &state),
                                    package->package.config.label_overrides);
    }
    return std::nullopt;
}

rpc::Json hover_json(const Hover& hover) {
    rpc::Json contents = rpc::Json::object();
    contents["kind"] = "markdown";
    contents["value"] = hover.markdown;
    rpc::Json out = rpc::Json::object();
    out["contents"] = std::move(contents);
    return out;
}

rpc::Reply handle_hover(QelLanguageServer& server, const rpc::Json& params) {
    const std::string uri = params.at("textDocument").at("uri").get<std::string>();
    const std::shared_ptr<SharedState>& shared = server.shared_state();
    std::optional<std::string> text;
    std::optional<fs::path> path;
    {
        rpc::ReadGuard guard(shared->lock);
        auto it = shared->state.open_files.find(uri);
        if (it != shared->state.open_files.end()) {
            text = it->second.text;
        }
        path = rpc::uri_to_path(uri);
    }
    if (!text || !path) {
        return rpc::Json(nullptr);
    }
    BytePosition position = byte_position(params.at("position"), *text, server.position_encoding());
    std::optional<Hover> hover;
    {
        rpc::ReadGuard guard(shared->lock);
        hover = provide_hover(*text, position.line, position.column, *path, shared->state);
    }
    if (!hover) {
        return rpc::Json(nullptr);
    }
    return hover_json(*hover);
}

} // namespace qel::lsp
