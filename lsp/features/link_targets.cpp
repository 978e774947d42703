/*
 * Follows the links of authoring documents in two ways. To go to a target, a Markdown link is
 * split into label, path and anchor, and the headings of the file it names are searched by slug.
 * To find references, compile_link_target takes a link apart without touching the disk, and
 * compiled_target_matches compares the result with a wanted document and symbol. Module paths are
 * the costly case: they need the source document's suffixes, which SuffixCache fetches on demand,
 * and a file lookup that must stay inside the Markdown root.
 */
#include "lsp/features/link_targets.hpp"

#include "core/descriptor/markdown_module_path.hpp"
#include "core/descriptor/registry.hpp"
#include "core/fs.hpp"
#include "core/kept_values.hpp"
#include "core/markdown/h5.hpp"
#include "core/markdown/links.hpp"
#include "core/nul_path.hpp"
#include "core/text.hpp"
#include "lsp/workspace/resolution.hpp"

#include <algorithm>
#include <system_error>

namespace qel::lsp {

namespace stdfs = std::filesystem;

namespace {

// Yields a view into the same characters, so the caller's text must stay alive; a text of "#"
// characters alone becomes empty.
std::string_view strip_leading_hashes(std::string_view text) {
    while (!text.empty() && text.front() == '#') {
        text.remove_prefix(1);
    }
    return text;
}

// A test on the text, not on path components: ".." counts wherever it stands, so "a..b.md" is
// refused as well.
bool leaves_its_directory(std::string_view path_part) {
    return path_part.find("..") != std::string_view::npos || path_part.starts_with('/') ||
           path_part.find('\\') != std::string_view::npos;
}

// canonical() resolves symbolic links and fails for a path that does not exist. The error_code
// overload turns such failures into an empty result instead of an exception.
std::optional<stdfs::path> resolved_path(const stdfs::path& path) {
    if (holds_nul_byte(path)) {
        return std::nullopt; // the system would resolve the name before the NUL
    }
    std::error_code ec;
    stdfs::path out = stdfs::canonical(path, ec);
    if (ec) {
        return std::nullopt;
    }
    return out;
}

} // namespace

std::optional<Range> heading_range_for_anchor(const stdfs::path& file, std::string_view anchor,
                                              const WorkspaceState& state) {
    std::shared_ptr<const std::string> text = text_for_path(file, state);
    if (!text) {
        return std::nullopt;
    }
    anchor = strip_leading_hashes(anchor);
    // Counts from 0, as ranges do, and advances on lines that are no heading too, so it stays in
    // step with the text.
    std::uint32_t n = 0;
    for (std::string_view line : split_lines(*text)) {
        std::string_view rest = trim_start(line);
        // Heading and anchor both lose their leading "#" characters before they are compared. The
        // anchor must already be a slug, because it is not slugged here.
        if (rest.starts_with('#') && slugify_heading(trim(strip_leading_hashes(rest))) == anchor) {
            return whole_line_range(n, line);
        }
        ++n;
    }
    return std::nullopt;
}

std::optional<Range> h5_range_for_name(const stdfs::path& file, std::string_view name,
                                       const WorkspaceState& state) {
    // Slugs the name first, as the anchor search expects. The level is not checked, so a heading
    // of another level with the same slug is found if it comes first.
    return heading_range_for_anchor(file, slugify_heading(name), state);
}

std::optional<Location> markdown_link_location(const stdfs::path& document,
                                               std::string_view link_text,
                                               const WorkspaceState& state) {
    std::string_view link = trim(link_text);
    if (!link.starts_with('[') || !link.ends_with(')')) {
        return std::nullopt;
    }
    std::size_t middle = link.find("](");
    if (middle == std::string_view::npos) {
        return std::nullopt;
    }
    // The final ")" cannot be part of the first "](", so the target is never negative in size.
    std::string_view label = link.substr(1, middle - 1);
    // For "[run](util.md#run)" `middle` is 4 and the size 18, so the label is "run" and the target
    // is the 11 characters from index 6, "util.md#run".
    std::string_view target = link.substr(middle + 2, link.size() - 1 - (middle + 2));
    // The search for "#" stops one character past the limit, so a path part of exactly the maximum
    // length is still recognised. In a longer one no "#" is found, the whole target becomes the
    // path part, and the size test refuses it.
    std::size_t hash = target.substr(0, max_link_path_length + 1).find('#');
    std::string_view path_part = target.substr(0, hash);
    if (path_part.size() > max_link_path_length || leaves_its_directory(path_part)) {
        return std::nullopt;
    }
    stdfs::path file = document.parent_path() / stdfs::path(std::string(path_part));
    // The file must be readable, from a buffer or from disk, before a location is offered.
    if (!text_for_path(file, state)) {
        return std::nullopt;
    }
    // Without a "#" the label itself names the symbol to look for.
    std::optional<Range> range =
        hash == std::string_view::npos
            ? h5_range_for_name(file, label, state)
            : heading_range_for_anchor(file, target.substr(hash + 1), state);
    // When no heading matches, the link still leads to the file, with `zero_range` as its
    // position.
    return location_in(file, range.value_or(zero_range));
}

bool fragment_matches_symbol(const std::optional<std::string_view>& fragment,
                             const std::optional<std::string_view>& symbol) {
    // Two absent values match; a fragment without a symbol, or a symbol without a fragment, does
    // not.
    if (!fragment || !symbol) {
        return !fragment && !symbol;
    }
    std::string_view wanted = strip_leading_hashes(*fragment);
    return wanted == *symbol || wanted == slugify_heading(*symbol);
}

std::optional<stdfs::path>
resolve_internal_target_with_suffixes(const std::vector<std::string>& suffixes,
                                      std::string_view target, const stdfs::path& root) {
    // The outer optional tells whether the root has been resolved yet, the inner one whether that
    // worked. Resolving waits for the first existing candidate, so a target that names no file
    // costs existence tests alone.
    std::optional<std::optional<stdfs::path>> canonical_root;
    for (const std::string& suffix : suffixes) {
        stdfs::path candidate = root / stdfs::path(std::string(target) + suffix);
        if (!qel::fs::exists(candidate)) {
            continue;
        }
        if (!canonical_root) {
            canonical_root = resolved_path(root);
        }
        // If the root cannot be resolved, containment cannot be shown for any candidate, so the
        // search ends.
        if (!*canonical_root) {
            return std::nullopt;
        }
        // Resolved, so that neither ".." nor a symbolic link can lead out of the root.
        std::optional<stdfs::path> resolved = resolved_path(candidate);
        // A candidate that leads out of the root is passed over, and the next suffix gets its
        // turn.
        if (resolved && path_starts_with(*resolved, **canonical_root)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<stdfs::path> resolve_internal_target_path(const stdfs::path& document,
                                                        std::string_view target,
                                                        const stdfs::path& root,
                                                        const WorkspaceState& state) {
    return resolve_internal_target_with_suffixes(resolve_markdown_suffixes(document, &state),
                                                 target, root);
}

ModuleNames module_names_for_doc(const ImplDoc& doc) {
    return {markdown_module_path_for_lang(doc.lang, doc.root_path),
            markdown_module_id_for_lang(doc.lang, doc.root_path)};
}

ModuleNames module_names_for_indexed_doc(const DocRef& doc) {
    // The names depend on the document and on the registry its language is looked up in.
    static KeptValues<const ImplDoc*, ModuleNames, 2> kept(16384);
    return kept.get(
        doc.get(), [&] { return module_names_for_doc(*doc); }, doc, shared_registry());
}

const std::vector<std::string>& SuffixCache::get() {
    // A cache built from known suffixes is already filled and skips this step, which matters
    // because its document and state pointers are null. The returned reference is valid as long as
    // the cache.
    if (!suffixes_) {
        suffixes_ = resolve_markdown_suffixes(*document_, state_);
    }
    return *suffixes_;
}

std::optional<CompiledLinkTarget> compile_link_target(const stdfs::path& source_document,
                                                      std::string_view target) {
    std::string_view t = strip_angle_brackets(trim(target));
    // Must precede the split: a bare "#name" would otherwise go on as a link with an empty path
    // part.
    if (t.empty() || is_external_or_fragment_target(t)) {
        return std::nullopt;
    }
    CompiledLinkTarget out;
    std::size_t hash = t.find('#');
    std::string_view path_part = trim(t.substr(0, hash));
    // "util.md#" yields a fragment that is present but empty, which differs from "util.md" without
    // one: it does not match a target that asks for no symbol.
    if (hash != std::string_view::npos) {
        out.fragment = std::string(strip_leading_hashes(trim(t.substr(hash + 1))));
        out.fragment_slug = slugify_heading(*out.fragment);
    }
    // Tested before the "/" below, since "../lib/util.md" contains one too. Written in
    // docs/a/x.md, that link leads to docs/lib/util.md.
    if (path_part.ends_with(".md")) {
        // Lexically normalised, so that "./util.md" and "../lib/util.md" name the document
        // they lead to.
        out.kind = CompiledLinkTarget::Kind::MarkdownFile;
        out.markdown_file = (source_document.parent_path() / stdfs::path(std::string(path_part)))
                                .lexically_normal();
        return out;
    }
    // "net/client" is kept as a path to resolve later, "net.client" as a name to compare.
    out.kind = path_part.find('/') != std::string_view::npos ? CompiledLinkTarget::Kind::ModulePath
                                                             : CompiledLinkTarget::Kind::ModuleName;
    out.path_part = std::string(path_part);
    return out;
}

bool compiled_target_matches(const CompiledLinkTarget& link, const ReferenceTarget& wanted,
                             std::string_view symbol_slug, SuffixCache& source_suffixes) {
    // Absent on both sides counts as a match, so a search for a document without a symbol skips
    // links that carry a fragment. The last comparison needs a slug that is not empty, so that two
    // texts without a slug do not match through it.
    auto asks_for_wanted_symbol = [&] {
        if (!link.fragment || !wanted.symbol) {
            return !link.fragment && !wanted.symbol;
        }
        // The checks accept a symbol written as any text with the same slug.
        return *link.fragment == *wanted.symbol || *link.fragment == symbol_slug ||
               (!symbol_slug.empty() && link.fragment_slug == symbol_slug);
    };
    // Most links name another document: the cheaper test of the two goes first.
    switch (link.kind) {
    case CompiledLinkTarget::Kind::MarkdownFile:
        return paths_equal(link.markdown_file, wanted.definition_document) &&
               asks_for_wanted_symbol();
    case CompiledLinkTarget::Kind::ModulePath: {
        // The symbol is tested first here because resolving the path may load descriptors and
        // reads the file system.
        if (!asks_for_wanted_symbol()) {
            return false;
        }
        std::optional<stdfs::path> resolved = resolve_internal_target_with_suffixes(
            source_suffixes.get(), link.path_part, wanted.root);
        return resolved && paths_equal(*resolved, wanted.definition_document);
    }
    case CompiledLinkTarget::Kind::ModuleName:
        // The names hold the module path and the id, so either spelling matches, exactly as
        // written.
        return std::find(wanted.names.begin(), wanted.names.end(), link.path_part) !=
                   wanted.names.end() &&
               asks_for_wanted_symbol();
    }
    return false;
}

bool structured_target_matches(const stdfs::path& source_document, std::string_view target,
                               const ReferenceTarget& wanted, SuffixCache& source_suffixes) {
    // Compiles the link and slugs the symbol on every call; a search over many links should do
    // both once and call compiled_target_matches.
    std::optional<CompiledLinkTarget> link = compile_link_target(source_document, target);
    if (!link) {
        return false;
    }
    const std::string symbol_slug = wanted.symbol ? slugify_heading(*wanted.symbol) : "";
    return compiled_target_matches(*link, wanted, symbol_slug, source_suffixes);
}

} // namespace qel::lsp
