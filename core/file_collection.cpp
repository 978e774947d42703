#include "core/file_collection.hpp"

#include "core/fs.hpp"
#include "core/paths.hpp"

#include <algorithm>
#include <array>

namespace qel {

namespace stdfs = std::filesystem;

namespace {

// Version-control stores, build outputs, agent scratch space and dependency caches: package
// discovery must not find packages inside them.
constexpr std::array<std::string_view, 6> skipped_dir_names = {
    ".git", "docs", "target", ".agents", ".opencode", "node_modules"};

bool is_skipped_dir(const stdfs::path& dir) {
    std::string name = path_lossy(dir.filename());
    return std::find(skipped_dir_names.begin(), skipped_dir_names.end(), name) !=
           skipped_dir_names.end();
}

struct Listing {
    std::vector<fs::DirEntry> entries;
    std::size_t next = 0;
};

// Lists one directory, turning a failure into the collection's message.
std::optional<std::string> list_into(const stdfs::path& dir, std::vector<Listing>& stack) {
    fs::ListResult listed = fs::list_dir(dir);
    if (!listed) {
        if (listed.entry_failed) {
            return "failed to read directory entry: " + listed.error;
        }
        return "failed to read directory " + path_lossy(dir) + ": " + listed.error;
    }
    stack.push_back(Listing{std::move(*listed.entries), 0});
    return std::nullopt;
}

bool is_normal_component(const stdfs::path& component) {
    const std::string& text = component.native();
    return !text.empty() && text != "/" && text != "." && text != "..";
}

} // namespace

CollectResult collect_files(const stdfs::path& directory, bool skip_known_dirs) {
    std::vector<stdfs::path> files;
    // Depth-first with an explicit stack, so a deep tree cannot exhaust the call stack. Links
    // are never followed, so a link cycle is just one more ignored entry.
    std::vector<Listing> stack;
    if (auto error = list_into(directory, stack)) {
        return {std::nullopt, std::move(*error)};
    }
    while (!stack.empty()) {
        Listing& top = stack.back();
        if (top.next == top.entries.size()) {
            stack.pop_back();
            continue;
        }
        fs::DirEntry entry = std::move(top.entries[top.next++]);
        if (!entry.type_error.empty()) {
            return {std::nullopt,
                    "failed to read file type " + path_lossy(entry.path) + ": " + entry.type_error};
        }
        if (entry.type == fs::EntryType::File) {
            files.push_back(std::move(entry.path));
        } else if (entry.type == fs::EntryType::Dir) {
            if (skip_known_dirs && is_skipped_dir(entry.path)) {
                continue;
            }
            if (auto error = list_into(entry.path, stack)) {
                return {std::nullopt, std::move(*error)};
            }
        }
    }
    std::sort(files.begin(), files.end(), PathLess{});
    return {std::move(files), {}};
}

bool glob_match_bytes(std::string_view pattern, std::string_view text) {
    // Greedy two-pointer match: on a mismatch, only the most recent "*" needs to take one more
    // byte, because any earlier "*" can be absorbed into it. Worst case pattern x text steps,
    // never exponential.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string_view::npos;
    std::size_t star_text = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_text = t;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

bool is_excluded(const stdfs::path& root, const stdfs::path& path,
                 const std::vector<std::string>& patterns) {
    if (patterns.empty()) {
        return false;
    }
    stdfs::path relative = strip_prefix(path, root).value_or(path);
    std::string text;
    bool need_separator = false;
    for (const stdfs::path& component : relative) {
        const std::string& raw = component.native();
        if (raw.empty()) {
            continue;
        }
        // The root directory is already a separator; doubling it would make "/a" read "//a".
        if (raw == "/") {
            text += "/";
            need_separator = false;
            continue;
        }
        if (need_separator) {
            text += "/";
        }
        text += path_lossy(component);
        need_separator = true;
    }
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& pattern) { return glob_match_bytes(pattern, text); });
}

bool path_within(const stdfs::path& root, const stdfs::path& path) {
    std::vector<stdfs::path> parts;
    for (const stdfs::path& component : path) {
        const std::string& raw = component.native();
        if (raw.empty() || raw == ".") {
            continue;
        }
        if (raw == "..") {
            if (!parts.empty() && is_normal_component(parts.back())) {
                parts.pop_back();
            } else if (parts.empty() || parts.back().native() == "..") {
                // A relative path that climbs above its start really leaves it; dropping this
                // ".." would let "pkg/../../pkg/x" pass as inside "pkg". Above "/" there is
                // nothing to climb, so there it is dropped.
                parts.push_back(component);
            }
            continue;
        }
        parts.push_back(component);
    }
    stdfs::path normalised;
    for (const stdfs::path& part : parts) {
        normalised /= part;
    }
    return path_starts_with(normalised, root);
}

bool is_qel_managed_file(const stdfs::path& path) {
    fs::ReadResult read = fs::read_text(path);
    if (!read || read.text->empty()) {
        return false;
    }
    std::string_view text = *read.text;
    // A trailing "\r" of the first line cannot change whether the marker is in it.
    std::string_view first_line = text.substr(0, text.find('\n'));
    if (first_line.find("Generated by qel") != std::string_view::npos) {
        return true;
    }
    return text.find("qel-managed: true") != std::string_view::npos;
}

} // namespace qel
