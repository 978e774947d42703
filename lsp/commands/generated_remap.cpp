/*
 * Carries positions across a package's source map, from generated files to Markdown and, for a
 * single position, the other way. A remap turns the URI into a path, finds the package that
 * generates it and maps both ends of the range by line, while columns are copied. Protocol lines
 * count from 0 and source-map lines from 1, so a line is raised by one on the way in and lowered
 * by one on the way out.
 */
#include "lsp/commands/generated_remap.hpp"

#include "rpc/uri.hpp"

#include <cstdint>
#include <limits>

namespace qel::lsp::bridge {

namespace {

// A 1-based source-map line as a 0-based protocol line. Line 0 (never planned, but possible in a
// hand-made map) stays 0; lines beyond the protocol's range stay at its end.
std::uint32_t protocol_line(std::uint64_t one_based) {
    if (one_based == 0) {
        return 0;
    }
    std::uint64_t line = one_based - 1;
    return line > std::numeric_limits<std::uint32_t>::max()
               ? std::numeric_limits<std::uint32_t>::max()
               : static_cast<std::uint32_t>(line);
}

// `max - b` cannot underflow, so the test detects an overflow without performing it.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

} // namespace

// The result points into `state.packages`, so it may be used only while the state stays unchanged,
// as it does under the read lock.
const PackageState* package_generating(const WorkspaceState& state,
                                       const std::filesystem::path& generated_path) {
    for (const PackageState& package : state.packages) {
        if (package.index.generated_paths.count(generated_path) != 0) {
            return &package;
        }
    }
    return nullptr;
}

std::optional<MarkdownRange> remap_generated_range(const PackageState& package,
                                                   const std::filesystem::path& generated_path,
                                                   const Range& range) {
    const SourceMap& map = package.index.source_map;
    // `1ull` widens the sum to 64 bits, so the highest protocol line does not wrap round to 0. The
    // end is looked up by its line alone, whatever its column.
    std::optional<SourceSpan> start = map.find_generated(generated_path, range.start.line + 1ull);
    std::optional<SourceSpan> end = map.find_generated(generated_path, range.end.line + 1ull);
    // Both ends have to fall in one span because two blocks that are neighbours in the generated
    // file may lie far apart in the Markdown, and a range across them would cover unrelated text.
    if (!start || !end || !(*start == *end)) {
        return std::nullopt;
    }
    std::optional<std::uint64_t> start_line =
        start->markdown_line_for_generated(range.start.line + 1ull);
    std::optional<std::uint64_t> end_line =
        start->markdown_line_for_generated(range.end.line + 1ull);
    if (!start_line || !end_line) {
        return std::nullopt;
    }
    std::optional<std::string> uri = rpc::path_to_uri(start->markdown_path);
    if (!uri) {
        return std::nullopt;
    }
    return MarkdownRange{start->markdown_path,
                         std::move(*uri),
                         {{protocol_line(*start_line), range.start.character},
                          {protocol_line(*end_line), range.end.character}}};
}

namespace {

std::optional<Location> remap_in_package(const PackageState& package,
                                         const std::filesystem::path& generated_path,
                                         const Range& range) {
    std::optional<MarkdownRange> mapped = remap_generated_range(package, generated_path, range);
    if (!mapped) {
        return std::nullopt;
    }
    return Location{mapped->uri, mapped->range};
}

} // namespace

std::optional<Location> remap_generated_range(const WorkspaceState& state, const std::string& uri,
                                              const Range& range) {
    std::optional<std::filesystem::path> path = rpc::uri_to_path(uri);
    if (!path) {
        return std::nullopt;
    }
    const PackageState* owner = package_generating(state, *path);
    if (owner == nullptr) {
        return std::nullopt;
    }
    return remap_in_package(*owner, *path, range);
}

// A URI that is no path and a file that no package generates both return the input, whereas the
// range overload above gives none for them. Once an owner is found, a failed mapping gives none,
// so a generated location is not passed off as a mapped one.
std::optional<Location> remap_generated_location(const WorkspaceState& state,
                                                 const Location& location) {
    std::optional<std::filesystem::path> path = rpc::uri_to_path(location.uri);
    if (!path) {
        return location;
    }
    const PackageState* owner = package_generating(state, *path);
    if (owner == nullptr) {
        return location;
    }
    return remap_in_package(*owner, *path, location.range);
}

std::optional<BridgeTextDocumentEdits>
remap_generated_text_edits(const WorkspaceState& state, const BridgeTextDocumentEdits& document) {
    // Tested before the path, so an empty list of edits gives none even for a file that is not
    // generated.
    if (document.edits.empty()) {
        return std::nullopt;
    }
    std::optional<std::filesystem::path> path = rpc::uri_to_path(document.uri);
    if (!path) {
        return document;
    }
    const PackageState* owner = package_generating(state, *path);
    if (owner == nullptr) {
        return document;
    }
    BridgeTextDocumentEdits out;
    // All or nothing: the first edit that fails discards those already collected, since applying
    // part of a set of edits could leave the document inconsistent.
    for (const TextEdit& edit : document.edits) {
        std::optional<Location> mapped = remap_in_package(*owner, *path, edit.range);
        if (!mapped) {
            return std::nullopt;
        }
        // `out.edits` is empty exactly on the first edit, whose URI becomes the one the rest must
        // match.
        if (out.edits.empty()) {
            out.uri = mapped->uri;
        } else if (mapped->uri != out.uri) {
            return std::nullopt;
        }
        out.edits.push_back({mapped->range, edit.new_text});
    }
    return out;
}

std::optional<Location> resolve_generated_position(const WorkspaceState& state,
                                                   const std::string& markdown_uri,
                                                   const Position& position) {
    std::optional<std::filesystem::path> path = rpc::uri_to_path(markdown_uri);
    if (!path) {
        return std::nullopt;
    }
    const PackageState* package = state.package_for_path(*path);
    if (package == nullptr) {
        return std::nullopt;
    }
    std::uint64_t line = position.line + 1ull;
    std::optional<SourceSpan> span = package->index.source_map.find_markdown(*path, line);
    // Besides turning away a miss, the containment test protects the unsigned subtraction below,
    // which would wrap for a line before the span.
    if (!span || !span->contains_markdown_line(line)) {
        return std::nullopt;
    }
    std::optional<std::string> uri = rpc::path_to_uri(span->generated_path);
    if (!uri) {
        return std::nullopt;
    }
    // The span holds the line, so the offset into it is never negative.
    std::uint64_t generated =
        saturating_add(span->generated_start_line, line - span->markdown_start_line);
    Position at{protocol_line(generated), position.character};
    return Location{std::move(*uri), {at, at}};
}

} // namespace qel::lsp::bridge
