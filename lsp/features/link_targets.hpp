#pragma once

// Where the links of an authoring document lead: headings by anchor, Markdown links to files
// beside the document, module paths under a Markdown root, and whether a link target names a
// given document (and symbol). Other documents are read from the editor's buffers first.

#include "core/markdown/impl_doc.hpp"
#include "lsp/protocol/positions.hpp"
#include "lsp/workspace/file_texts.hpp"
#include "lsp/workspace/state.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel::lsp {

// The first heading line of `file` (any level, leading white space allowed) whose title slugs
// to `anchor`; leading "#" characters of the anchor are ignored. None when the file cannot be
// read or no heading matches.
std::optional<Range> heading_range_for_anchor(const std::filesystem::path& file,
                                              std::string_view anchor, const WorkspaceState& state);

// No file name the system can open is longer than this; a link whose path part is longer leads
// nowhere, and is not looked at.
inline constexpr std::size_t max_link_path_length = 4096;

// The heading whose slug is the slug of `name`.
std::optional<Range> h5_range_for_name(const std::filesystem::path& file, std::string_view name,
                                       const WorkspaceState& state);

// The target of a Markdown link written as `[label](path#anchor)`, relative to the directory of
// `document`. Links that climb out ("..") or are absolute or use backslashes lead nowhere.
std::optional<Location> markdown_link_location(const std::filesystem::path& document,
                                               std::string_view link_text,
                                               const WorkspaceState& state);

bool fragment_matches_symbol(const std::optional<std::string_view>& fragment,
                             const std::optional<std::string_view>& symbol);

// `root`/`target` completed with the first of `suffixes` that names an existing file which,
// with links resolved, stays inside `root`. The joined path is returned, not the resolved one.
std::optional<std::filesystem::path>
resolve_internal_target_with_suffixes(const std::vector<std::string>& suffixes,
                                      std::string_view target, const std::filesystem::path& root);

// As above with the Markdown suffixes of `document`'s language.
std::optional<std::filesystem::path>
resolve_internal_target_path(const std::filesystem::path& document, std::string_view target,
                             const std::filesystem::path& root, const WorkspaceState& state);

// The module path of an indexed document ('net/client' for 'net/client.py.md') and its module
// id ('net.client'). Uses the descriptors of this thread's descriptor root.
struct ModuleNames {
    std::string path;
    std::string id;
};
ModuleNames module_names_for_doc(const ImplDoc& doc);
// The same for a document of an index, remembered per document object and descriptor registry:
// searches that look at every document of a package ask it of each.
ModuleNames module_names_for_indexed_doc(const DocRef& doc);

// What a link must name to count as a reference: a document known by its module names, and
// optionally one of its symbols.
struct ReferenceTarget {
    std::vector<std::string> names; // module path, and module id when it differs
    std::optional<std::string> symbol;
    std::filesystem::path definition_document;
    std::filesystem::path root; // the Markdown root module paths are resolved under
};

// The Markdown suffixes of a source document, looked up the first time they are needed: most
// links never need them, and each lookup loads the document's descriptors.
class SuffixCache {
public:
    // `document` outlives the cache: searches make one per document they look at.
    SuffixCache(const std::filesystem::path& document, const WorkspaceState& state)
        : document_(&document), state_(&state) {}
    // Suffixes already known.
    explicit SuffixCache(std::vector<std::string> suffixes) : suffixes_(std::move(suffixes)) {}
    const std::vector<std::string>& get();

private:
    const std::filesystem::path* document_ = nullptr;
    const WorkspaceState* state_ = nullptr;
    std::optional<std::vector<std::string>> suffixes_;
};

// Whether the link `target`, written in `source_document`, names the target's document (and its
// symbol, when one is asked for).
bool structured_target_matches(const std::filesystem::path& source_document,
                               std::string_view target, const ReferenceTarget& wanted,
                               SuffixCache& source_suffixes);

// A link target taken apart once, so that it can be matched against any reference target: what
// its path part names, and the fragment it asks for.
struct CompiledLinkTarget {
    enum class Kind : std::uint8_t {
        MarkdownFile, // a path ending in ".md", relative to the document the link is written in
        ModulePath,   // a module path with a "/", resolved under the Markdown root when matched
        ModuleName,   // a module path or id compared as written
    };
    Kind kind = Kind::ModuleName;
    std::string path_part;               // ModulePath and ModuleName: as written, trimmed
    std::filesystem::path markdown_file; // MarkdownFile: where it leads, lexically normalised
    std::optional<std::string> fragment; // after "#", without its leading "#" characters
    std::string fragment_slug;           // the fragment's heading slug, when there is one

    bool operator==(const CompiledLinkTarget&) const = default;
};

// None for targets that can never name a document: empty, external, or a bare fragment.
std::optional<CompiledLinkTarget> compile_link_target(const std::filesystem::path& source_document,
                                                      std::string_view target);

// `structured_target_matches` for a compiled target; `symbol_slug` is the slug of
// `wanted.symbol` (empty without one), computed once per search.
bool compiled_target_matches(const CompiledLinkTarget& link, const ReferenceTarget& wanted,
                             std::string_view symbol_slug, SuffixCache& source_suffixes);

} // namespace qel::lsp
