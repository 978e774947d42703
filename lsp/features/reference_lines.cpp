/*
 * Finds the lines of Markdown documents that could refer to something, meaning table rows and
 * lines with links, and indexes them for a whole package. Each document's text is scanned into its
 * reference lines, which are kept for reuse. The package step reads the indexed documents from
 * disk and files each line's place under the module names, Markdown files and cell texts it
 * mentions. `candidates` then answers a query from those three maps. The package result is
 * memoized per root and reused while the index lists the same paths and the recorded file
 * dependencies hold.
 */
#include "lsp/features/reference_lines.hpp"

#include "core/cache_switch.hpp"
#include "core/fs.hpp"
#include "core/fs_deps.hpp"
#include "core/kept_values.hpp"
#include "core/markdown/links.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace qel::lsp {

namespace stdfs = std::filesystem;

ReferenceLines scan_reference_lines(const stdfs::path& document, std::string_view text) {
    ReferenceLines out;
    bool in_fence = false;
    std::vector<std::string_view> lines = split_lines(text);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        std::string_view line = lines[n];
        std::string_view start = trim_start(line);
        // The marker line flips the state and is itself skipped, so an opening fence that is never
        // closed hides the rest of the document.
        if (start.starts_with("```")) {
            in_fence = !in_fence;
            continue;
        }
        if (in_fence) {
            continue;
        }
        ReferenceLine entry;
        entry.table_row = start.starts_with('|');
        // Every link starts with "[".
        if (line.find('[') != std::string_view::npos) {
            for (const ParsedLink& link : parsed_links(line)) {
                if (std::optional<CompiledLinkTarget> target =
                        compile_link_target(document, link.target)) {
                    entry.links.push_back(std::move(*target));
                }
            }
        }
        // A target that doesn't compile adds nothing to `links`, so a prose line holding only such
        // links is dropped here. A table row is kept even without links, for its cells.
        if (!entry.table_row && entry.links.empty()) {
            continue;
        }
        // The zero-based line in the document. It differs from the entry's position in `out`,
        // which is what a `LinePlace` counts.
        entry.number = n;
        entry.text = std::string(line);
        out.push_back(std::move(entry));
    }
    return out;
}

std::shared_ptr<const ReferenceLines>
reference_lines_for(const stdfs::path& document, const std::shared_ptr<const std::string>& text) {
    // Relative links make the lines depend on the path as well as on the text.
    static KeptValues<std::string, std::shared_ptr<const ReferenceLines>, 1> kept(32768);
    return kept.get(
        document.native(),
        [&] {
            return std::make_shared<const ReferenceLines>(scan_reference_lines(document, *text));
        },
        text);
}

// Splits at every bar, so the outer bars of a row give empty cells at both ends: `| a | b |`
// yields "", "a", "b", "". A line without a bar yields itself, trimmed. The views point into
// `line` and must not outlive it.
std::vector<std::string_view> table_row_cells(std::string_view line) {
    std::vector<std::string_view> cells;
    std::string_view row = trim(line);
    std::size_t start = 0;
    for (;;) {
        std::size_t bar = row.find('|', start);
        cells.push_back(trim(row.substr(start, bar - start)));
        if (bar == std::string_view::npos) {
            return cells;
        }
        start = bar + 1;
    }
}

// Normalizes slashes by text alone, without touching the disk: runs collapse and trailing ones go,
// so `//a///b/` becomes `/a/b`, while `.` and `..` parts stay. The index and `candidates` must
// both build their keys here, or look-ups would miss.
std::string path_key(const stdfs::path& path) {
    std::string_view text = path.native();
    std::string out;
    out.reserve(text.size());
    if (text.starts_with('/')) {
        out.push_back('/');
    }
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && text[at] == '/') {
            ++at;
        }
        if (at == text.size()) {
            break;
        }
        std::size_t end = std::min(text.find('/', at), text.size());
        // No separator goes in front of the first part or after the root slash. The second test is
        // for a one-character relative start: with `a/b`, `out` is "a" when "b" arrives and still
        // needs its slash.
        if (out.size() > 1 || (out.size() == 1 && out[0] != '/')) {
            out.push_back('/');
        }
        out.append(text.substr(at, end - at));
        at = end;
    }
    return out;
}

std::vector<LinePlace>
PackageReferenceLines::candidates(const std::vector<std::string>& names, const stdfs::path& file,
                                  const std::vector<std::string>& cell_names) const {
    std::vector<LinePlace> out;
    auto add = [&](const std::unordered_map<std::string, std::vector<LinePlace>>& places,
                   const std::string& key) {
        if (auto found = places.find(key); found != places.end()) {
            out.insert(out.end(), found->second.begin(), found->second.end());
        }
    };
    for (const std::string& name : names) {
        add(by_module_name, name);
    }
    add(by_markdown_file, path_key(file));
    for (const std::string& name : cell_names) {
        add(by_cell, name);
    }
    // One line can be found through a name, the file and a cell at once. `std::unique` drops only
    // neighbouring repeats, so the sort has to come first.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

namespace {

std::shared_ptr<const PackageReferenceLines> read_disk_lines(const WorkspaceIndex& index) {
    auto out = std::make_shared<PackageReferenceLines>();
    out->docs.reserve(index.docs.size());
    for (const auto& [path, doc] : index.docs) {
        fs::SharedReadResult read = fs::read_text_shared(path);
        // An unreadable document still takes a slot, as null, so that a document's number in
        // `docs` equals its position in the index.
        out->docs.push_back(read ? reference_lines_for(path, read.text) : nullptr);
    }
    for (std::uint32_t d = 0; d < out->docs.size(); ++d) {
        if (!out->docs[d]) {
            continue;
        }
        const ReferenceLines& lines = *out->docs[d];
        for (std::uint32_t n = 0; n < lines.size(); ++n) {
            const LinePlace place{d, n};
            // A line goes in a list at most once, so that the lists stay in order without
            // repeats.
            auto add = [&](std::vector<LinePlace>& places) {
                // Places are visited in ascending order, so a repeat can only be the last one
                // added: a line linking twice to one module offers the same place twice in a row,
                // and the second is skipped.
                if (places.empty() || places.back() != place) {
                    places.push_back(place);
                }
            };
            for (const CompiledLinkTarget& link : lines[n].links) {
                if (link.kind == CompiledLinkTarget::Kind::ModuleName) {
                    add(out->by_module_name[link.path_part]);
                } else if (link.kind == CompiledLinkTarget::Kind::MarkdownFile) {
                    add(out->by_markdown_file[path_key(link.markdown_file)]);
                }
            }
            if (lines[n].table_row) {
                for (std::string_view cell : table_row_cells(lines[n].text)) {
                    add(out->by_cell[std::string(cell)]);
                }
            }
        }
    }
    return out;
}

// Keeps the latest package result per root. The mutex guards only the map; entries are not changed
// once stored, and callers share ownership of the lines, so an evicted or replaced result lives on
// while in use.
class DiskLinesMemo {
public:
    std::shared_ptr<const PackageReferenceLines> get(const stdfs::path& root,
                                                     const WorkspaceIndex& index) {
        std::shared_ptr<const Entry> entry;
        {
            std::lock_guard lock(mutex_);
            if (auto found = entries_.find(root.native()); found != entries_.end()) {
                entry = found->second;
            }
        }
        // The paths are compared because places hold document numbers: a document added to or
        // removed from the index would shift them. This check and the rebuild run outside the
        // lock, so two threads may build the same root at once; each returns its own result and
        // the later one stays in the map.
        if (entry && same_paths(entry->paths, index) && fs::still_holds(entry->depends_on)) {
            return entry->lines;
        }
        auto fresh = std::make_shared<Entry>();
        fresh->paths.reserve(index.docs.size());
        for (const auto& [path, doc] : index.docs) {
            fresh->paths.push_back(path);
        }
        {
            // The recorder has to exist before the reads start, and its record is taken before it
            // goes out of scope.
            fs::DependencyRecorder recorder;
            fresh->lines = read_disk_lines(index);
            fresh->depends_on = recorder.take_recorded();
        }
        std::lock_guard lock(mutex_);
        // Replacing a known root doesn't grow the map, so only a new one evicts. The victim is
        // whichever entry the unordered map lists first, not the oldest.
        if (entries_.size() >= max_entries && !entries_.contains(root.native())) {
            entries_.erase(entries_.begin());
        }
        entries_.insert_or_assign(root.native(), fresh);
        return fresh->lines;
    }

private:
    struct Entry {
        std::vector<stdfs::path> paths; // the index's, in its order
        fs::Dependencies depends_on;
        std::shared_ptr<const PackageReferenceLines> lines;
    };

    static bool same_paths(const std::vector<stdfs::path>& paths, const WorkspaceIndex& index) {
        // With equal sizes, `kept` can't run past the end in the loop below. The order counts too:
        // the same paths in another order do not match.
        if (paths.size() != index.docs.size()) {
            return false;
        }
        auto kept = paths.begin();
        for (const auto& [path, doc] : index.docs) {
            if (kept->native() != path.native()) {
                return false;
            }
            ++kept;
        }
        return true;
    }

    static constexpr std::size_t max_entries = 16;
    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const Entry>> entries_;
};

} // namespace

std::shared_ptr<const PackageReferenceLines> disk_reference_lines(const stdfs::path& root,
                                                                  const WorkspaceIndex& index) {
    if (!caching_enabled()) {
        return read_disk_lines(index);
    }
    static DiskLinesMemo memo;
    return memo.get(root, index);
}

} // namespace qel::lsp
