/*
 * Recomputes the dependency snapshot of a source overview in memory and reports where the given
 * text departs from it. validate_source_overview_text checks the required sections, then has the
 * planned text built from the package's metadata: for each managed block the Architecture bounds
 * are located, the block's body is replaced, and the result feeds the next replacement. The
 * planned text is then compared with the given one byte for byte. Nothing is written to disk here;
 * findings are appended to run_state.diagnostics, and a missing Architecture or managed heading
 * ends the plan with no text.
 */
#include "core/package/package_sync.hpp"

#include "core/markdown/sections.hpp"
#include "core/package/read_package_metadata.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace qel {

namespace stdfs = std::filesystem;

namespace {

// Pairs the slug that callers pass with the title that follows "### " in the overview. Label
// overrides are not applied to these titles, unlike those of Architecture and Rules.
struct ManagedBlock {
    std::string_view slug;
    std::string_view title;
};

constexpr std::array<ManagedBlock, 3> managed_blocks = {{
    {package_summary_slug, "Package Summary"},
    {dependencies_slug, "Dependencies"},
    {dev_dependencies_slug, "Dev Dependencies"},
}};

// The snapshot is spliced back into the author's text, so every byte outside the managed
// blocks must survive: a "\r" stays on its line, and a final "\n" leaves an empty last piece.
// That is why the shared line splitter, which drops both, is not used here.
std::vector<std::string_view> split_keeping_bytes(std::string_view text) {
    // There is always at least one piece, which first_snapshot_difference relies on: "" gives one
    // empty piece, and "a\nb\n" gives "a", "b" and "". The pieces are views into `text`, so they
    // are valid only while its buffer is.
    std::vector<std::string_view> pieces;
    std::size_t begin = 0;
    for (;;) {
        std::size_t newline = text.find('\n', begin);
        if (newline == std::string_view::npos) {
            pieces.push_back(text.substr(begin));
            return pieces;
        }
        pieces.push_back(text.substr(begin, newline - begin));
        begin = newline + 1;
    }
}

void append_joined(std::string& out, const std::vector<std::string_view>& lines, std::size_t first,
                   std::size_t last) {
    // Newlines go between lines only, so joining all the pieces of split_keeping_bytes gives back
    // the exact text. An empty range appends nothing.
    for (std::size_t i = first; i < last; ++i) {
        if (i > first) {
            out += '\n';
        }
        out += lines[i];
    }
}

// The heading text a section must be written with. A blank or padded override could never
// equal a trimmed line, so the override is trimmed and a blank one does not count.
std::string section_heading(const LabelOverrides& label_overrides, const std::string& key,
                            std::string_view title) {
    auto it = label_overrides.find(key);
    if (it != label_overrides.end()) {
        std::string_view label = trim(it->second);
        if (!label.empty()) {
            return "## " + std::string(label);
        }
    }
    return "## " + std::string(title);
}

// One to three "#" and a space: the headings that close a managed block. Deeper headings are
// part of the block, and a rule of "#" alone is no heading.
bool ends_managed_block(std::string_view line) {
    std::string_view trimmed = trim(line);
    std::size_t hashes = 0;
    while (hashes < trimmed.size() && trimmed[hashes] == '#') {
        ++hashes;
    }
    // "## Rules" has two hashes and a space and closes the block; "#### Notes" has four and stays
    // inside it. The size is tested before the index, so a line of "##" alone is not read past its
    // end.
    return hashes >= 1 && hashes <= 3 && hashes < trimmed.size() && trimmed[hashes] == ' ';
}

void report(const stdfs::path& path, std::string message, RunState& run_state) {
    run_state.diagnostics.push_back(Diagnostic::error(path, std::move(message)));
}

} // namespace

// The returned view points at a string literal, so callers may keep it.
std::optional<std::string_view> managed_section_title(std::string_view slug) {
    for (const ManagedBlock& block : managed_blocks) {
        if (block.slug == slug) {
            return block.title;
        }
    }
    return std::nullopt;
}

std::string dependency_table(const std::map<std::string, std::string>& dependencies) {
    std::string table = "| Name | Version | Summary |\n| --- | --- | --- |\n";
    // std::map orders std::string keys by unsigned bytes, which is the order the rows need.
    for (const auto& [name, version] : dependencies) {
        // The summary cell is left empty, and so is the version cell when no version is known:
        // name "a" with version "" gives "| a |  |  |". The rows are compared byte for byte, so a
        // change of spacing here makes existing overviews count as out of date.
        table += "| " + name + " | " + version + " |  |\n";
    }
    return table;
}

std::string package_summary_table(const PackageMetadata& metadata) {
    return "| Name | Version |\n| --- | --- |\n| " + metadata.name + " | " + metadata.version +
           " |\n";
}

void validate_source_overview_required_sections(const stdfs::path& path, std::string_view text,
                                                const LabelOverrides& label_overrides,
                                                RunState& run_state) {
    // The overrides go into building the map, while the lookups below use the canonical titles.
    // Each missing title gets its own diagnostic.
    SectionMap sections = sections_with_labels_for_doc(text, label_overrides, false);
    for (std::string_view title : {"Purpose", "Architecture", "Rules"}) {
        if (sections.find(std::string(title)) == sections.end()) {
            report(path, "source overview requires ## " + std::string(title), run_state);
        }
    }
}

std::optional<ArchitectureBounds> architecture_section_bounds(std::string_view text,
                                                              const LabelOverrides& label_overrides,
                                                              const stdfs::path& path,
                                                              RunState& run_state) {
    // Both headings are matched as whole trimmed lines, so padding around them is tolerated but a
    // difference in case or wording is not.
    const std::string architecture =
        section_heading(label_overrides, "architecture", "Architecture");
    const std::string rules = section_heading(label_overrides, "rules", "Rules");
    std::vector<std::string_view> lines = split_keeping_bytes(text);
    std::size_t heading = 0;
    while (heading < lines.size() && trim(lines[heading]) != architecture) {
        ++heading;
    }
    if (heading == lines.size()) {
        // Worded with the canonical title even when the heading is localised.
        report(path, "source overview requires ## Architecture", run_state);
        return std::nullopt;
    }
    ArchitectureBounds bounds{heading + 1, heading + 1};
    while (bounds.end < lines.size() && trim(lines[bounds.end]) != rules) {
        ++bounds.end;
    }
    return bounds;
}

std::optional<std::string> replace_managed_region(std::string_view text, std::string_view slug,
                                                  std::string_view body, const stdfs::path& path,
                                                  std::size_t start, std::size_t end,
                                                  RunState& run_state) {
    std::optional<std::string_view> title = managed_section_title(slug);
    // An unknown slug yields none without a diagnostic; a missing heading, further down, is
    // reported.
    if (!title) {
        return std::nullopt;
    }
    const std::string heading = "### " + std::string(*title);
    std::vector<std::string_view> lines = split_keeping_bytes(text);
    // Keeps the heading search inside the text when a caller passes an `end` that is too large. A
    // `start` at or beyond `end` finds nothing and takes the missing-section path.
    end = std::min(end, lines.size());
    std::size_t at = start;
    while (at < end && trim(lines[at]) != heading) {
        ++at;
    }
    if (at >= end) {
        // On the Architecture heading, the line before `start`.
        std::optional<unsigned> line;
        if (start > 0) {
            line = static_cast<unsigned>(start);
        }
        run_state.diagnostics.push_back(
            placed(Diagnostic::error(path, "source overview is missing managed section `" +
                                               std::string(*title) +
                                               "` under ## Architecture before ## Rules"),
                   line, 1));
        return std::nullopt;
    }
    // The block may run past `end`: only its heading has to stand before Rules.
    std::size_t next = at + 1;
    while (next < lines.size() && !ends_managed_block(lines[next])) {
        ++next;
    }

    std::string result;
    // The 4 covers the newlines added below: two after the heading, one after the body and one
    // before the rest.
    result.reserve(text.size() + body.size() + 4);
    // The heading line itself is copied unchanged, padding included. Everything between it and the
    // next closing heading is dropped, so text an author adds inside a managed block does not
    // survive.
    append_joined(result, lines, 0, at + 1);
    result += "\n\n";
    // Trimming the body's own final newline fixes the spacing at one newline after the table and
    // one blank line before the next heading. Running the replacement again on its own result
    // therefore changes nothing.
    result += trim_end(body);
    result += '\n';
    if (next < lines.size()) {
        result += '\n';
        append_joined(result, lines, next, lines.size());
    }
    if (!text.empty() && text.back() == '\n' && result.back() != '\n') {
        result += '\n';
    }
    return result;
}

std::optional<std::string> planned_overview_text_for_metadata(const PackageMetadata& metadata,
                                                              const LabelOverrides& label_overrides,
                                                              const stdfs::path& path,
                                                              std::string_view text,
                                                              RunState& run_state) {
    // The blocks may stand in any order within the Architecture section, since each heading is
    // searched for from the start of the bounds.
    const std::pair<std::string_view, std::string> replacements[] = {
        {package_summary_slug, package_summary_table(metadata)},
        {dependencies_slug, dependency_table(metadata.dependencies)},
        {dev_dependencies_slug, dependency_table(metadata.dev_dependencies)},
    };
    std::string current(text);
    // Each replacement shifts the lines below it, so the bounds are found afresh every time.
    for (const auto& [slug, body] : replacements) {
        std::optional<ArchitectureBounds> bounds =
            architecture_section_bounds(current, label_overrides, path, run_state);
        if (!bounds) {
            return std::nullopt;
        }
        std::optional<std::string> replaced = replace_managed_region(
            current, slug, body, path, bounds->start, bounds->end, run_state);
        // One missing heading gives up the whole plan, so a partly updated text is never returned,
        // and headings missing from later blocks are not reported in the same run.
        if (!replaced) {
            return std::nullopt;
        }
        // `replaced` owns its text and holds no views into `current`, so overwriting `current` is
        // fine here.
        current = std::move(*replaced);
    }
    return current;
}

std::optional<std::string> planned_package_overview_text(const Package& package,
                                                         const stdfs::path& path,
                                                         std::string_view text,
                                                         RunState& run_state) {
    std::optional<PackageMetadata> metadata = read_package_metadata(package, run_state);
    if (!metadata) {
        return std::nullopt;
    }
    return planned_overview_text_for_metadata(*metadata, package.config.label_overrides, path, text,
                                              run_state);
}

SnapshotDifference first_snapshot_difference(std::string_view text, std::string_view planned) {
    std::vector<std::string_view> have = split_keeping_bytes(text);
    std::vector<std::string_view> want = split_keeping_bytes(planned);
    std::size_t i = 0;
    while (i < have.size() && i < want.size() && have[i] == want[i]) {
        ++i;
    }
    // The lines both texts share at their ends stay; what lies between is replaced.
    std::size_t tail = 0;
    // Both limits stop the tail from reclaiming lines already counted at the start. For "a\na"
    // against "a\na\na", `i` is 2 and nothing is left of the text, so `tail` stays 0; without the
    // limit it would reach 2 and `end_line` would fall below `first_line`.
    while (tail < have.size() - i && tail < want.size() - i &&
           have[have.size() - 1 - tail] == want[want.size() - 1 - tail]) {
        ++tail;
    }
    SnapshotDifference out;
    // When the text is a mere prefix of the plan, `i` equals have.size() and no such line exists,
    // so the last line is named instead. For "a\nb" against "a\nb\nc" the line is 2, while the
    // range [2, 2) with replacement "c" describes a pure insertion.
    out.line = static_cast<unsigned>(std::min(i, have.size() - 1) + 1);
    out.first_line = i;
    out.end_line = have.size() - tail;
    out.replacement.assign(want.begin() + static_cast<std::ptrdiff_t>(i),
                           want.end() - static_cast<std::ptrdiff_t>(tail));
    // An empty replacement means that rows only have to go: lines a, x, b against a, b give the
    // range [1, 2), and "x" is the unexpected row. In the other branch want[i] exists because the
    // replacement starts with it. Equal texts match neither and leave the note empty.
    if (out.replacement.empty() && i < have.size()) {
        out.note = "first row that differs: `" + std::string(trim(have[i])) + "` is not expected";
    } else if (!out.replacement.empty()) {
        out.note = "first row that differs: expected `" + std::string(trim(want[i])) + "`";
    }
    return out;
}

void validate_source_overview_text(const Package& package, const stdfs::path& path,
                                   std::string_view text, RunState& run_state) {
    validate_source_overview_required_sections(path, text, package.config.label_overrides,
                                               run_state);
    // This runs even if a required section was reported above, so a missing Purpose does not hide
    // an outdated snapshot.
    std::optional<std::string> planned =
        planned_package_overview_text(package, path, text, run_state);
    // Lines outside the managed blocks are copied into the plan as they are, so a difference comes
    // from a block's content or from the blank lines and newline that close it.
    if (planned && *planned != text) {
        Diagnostic finding = Diagnostic::error(
            path, "dependency snapshot is not synchronized with package metadata; run `qel package "
                  "sync`");
        SnapshotDifference difference = first_snapshot_difference(text, *planned);
        finding.line = difference.line;
        finding.column = 1;
        finding.note = DiagnosticNote{difference.line, difference.note};
        run_state.diagnostics.push_back(std::move(finding));
    }
}

} // namespace qel
