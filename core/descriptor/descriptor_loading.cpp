/*
 * Finds and reads descriptor files, and holds the ordering and collision rules for registering
 * what they define. For each source with a path, the `.toml` files below one subdirectory are
 * gathered, sorted and handed to a callback as text plus origin. Origins then decide load order
 * and name both sides of a collision. Unreadable files and collisions become diagnostics without
 * stopping the work; a directory that cannot be listed is passed over silently.
 */
#include "core/descriptor/descriptor_loading.hpp"

#include "core/fs.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"

namespace qel {

namespace stdfs = std::filesystem;

namespace {

// The match is case-sensitive, and a file named just `.toml` has no extension, so it does not
// count.
bool is_toml_file_name(const stdfs::path& path) {
    return path.extension() == ".toml";
}

// The file the diagnostic is about; an origin without a file has none to name.
stdfs::path origin_file(const DescriptorOrigin& origin) {
    return origin.file_path.value_or(stdfs::path());
}

} // namespace

void collect_descriptor_files_into(const stdfs::path& dir, std::vector<stdfs::path>& list) {
    // An explicit stack keeps a deep tree from exhausting the thread's stack.
    std::vector<stdfs::path> pending{dir};
    while (!pending.empty()) {
        stdfs::path current = std::move(pending.back());
        pending.pop_back();
        fs::ListResult listed = fs::list_dir(current);
        if (!listed) {
            continue;
        }
        for (fs::DirEntry& entry : *listed.entries) {
            switch (entry.type) {
            case fs::EntryType::Dir:
                pending.push_back(std::move(entry.path));
                break;
            case fs::EntryType::File:
                if (is_toml_file_name(entry.path)) {
                    list.push_back(std::move(entry.path));
                }
                break;
            // Links are never put on the stack, so a link back to a parent directory cannot make
            // the walk loop.
            case fs::EntryType::Symlink:
                if (is_toml_file_name(entry.path) && fs::is_file(entry.path)) {
                    list.push_back(std::move(entry.path));
                }
                break;
            case fs::EntryType::Other:
                break;
            }
        }
    }
}

void for_each_descriptor_file(
    const std::vector<DescriptorSource>& sources, std::string_view subdir,
    std::string_view read_failure,
    const std::function<void(std::string text, DescriptorOrigin origin)>& use) {
    for (const DescriptorSource& source : sources) {
        if (!source.path) {
            continue;
        }
        std::vector<stdfs::path> files;
        collect_descriptor_files_into(*source.path / subdir, files);
        // Sorting fixes the order within one source only; the sources themselves keep the caller's
        // order, whatever their priority.
        std::sort(files.begin(), files.end(), PathLess{});
        for (stdfs::path& file : files) {
            fs::ReadResult read = fs::read_small_text(file);
            if (!read) {
                push_descriptor_diagnostic(
                    Diagnostic::error(file, std::string(read_failure) + ": " + read.error));
                continue;
            }
            DescriptorOrigin origin{source.name, source.path, std::move(file), source.priority,
                                    source.kind};
            use(std::move(*read.text), std::move(origin));
        }
    }
}

// Lower priority loads first, so priority 1 with a file precedes priority 2 without one. At equal
// priority, fileless origins come first and files go by path. Two fileless origins compare as
// equivalent, as a strict ordering for sorting requires.
bool origin_loads_before(const DescriptorOrigin& a, const DescriptorOrigin& b) {
    if (a.priority != b.priority) {
        return a.priority < b.priority;
    }
    if (a.file_path.has_value() != b.file_path.has_value()) {
        return !a.file_path.has_value();
    }
    if (a.file_path) {
        return path_less(*a.file_path, *b.file_path);
    }
    return false;
}

// Only reports; leaving out the dropped entry is up to the caller.
void report_same_priority_collision(std::string_view what, const std::string& id,
                                    const DescriptorOrigin& kept, const DescriptorOrigin& dropped) {
    push_descriptor_diagnostic(Diagnostic::error(
        origin_file(dropped), std::string(what) + " id `" + id +
                                  "` collision: " + render_origin(kept) + " and " +
                                  render_origin(dropped) + " have the same resolution priority"));
}

// The first registration wins: once `x` maps to `a`, registering `x` for `b` reports an error and
// leaves `a`, while repeating `a` does nothing and keeps the first origin.
void register_alias(KeyMap& aliases, KeyOriginMap& alias_origins, const std::string& key,
                    const std::string& target_id, const DescriptorOrigin& origin,
                    std::string_view kind_word) {
    if (is_blank(key)) {
        push_descriptor_diagnostic(Diagnostic::error(
            origin_file(origin), std::string(kind_word) + " for `" + target_id + "` is empty"));
        return;
    }
    if (auto existing = aliases.find(key); existing != aliases.end()) {
        if (existing->second == target_id) {
            return;
        }
        auto existing_origin = alias_origins.find(key);
        std::string registered_from = existing_origin == alias_origins.end()
                                          ? std::string("unknown origin")
                                          : render_origin(existing_origin->second);
        push_descriptor_diagnostic(Diagnostic::error(
            origin_file(origin), std::string(kind_word) + " `" + key + "` collision: `" +
                                     existing->second + "` from " + registered_from + " and `" +
                                     target_id + "` from " + render_origin(origin)));
        return;
    }
    // Both maps gain the key together, so a later collision can name where the first registration
    // came from.
    aliases.emplace(key, target_id);
    alias_origins.emplace(key, origin);
}

} // namespace qel
