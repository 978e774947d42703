/*
 * Builds the list of places to search for descriptors under a workspace root. The lock file is
 * read first into a map from label to path; the fixed directories, the configured entries and a
 * global entry are then appended to one list. The config decides which extra sources exist, while
 * the lock only supplies or overrides their paths by label. A problem in either file becomes a
 * diagnostic and the affected part is skipped, so the caller still gets the usable sources. The
 * list is not sorted by priority; each item carries its own.
 */
#include "core/descriptor/descriptor_sources.hpp"

#include "core/descriptor/descriptor_diagnostics.hpp"
#include "core/descriptor/toml_fields.hpp"
#include "core/fs.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/toml_value.hpp"

#include <map>
#include <string>
#include <utility>

namespace qel {

namespace stdfs = std::filesystem;

namespace {

// Smaller numbers win, and descriptor_sources gives the package-local directory 0. Git sources use
// local_priority too, so an id defined in both a local and a git source is reported as a collision
// instead of being shadowed silently.
constexpr unsigned workspace_priority = 1;
constexpr unsigned local_priority = 2;
constexpr unsigned global_priority = 3;

// It has no path, and the file loader visits only sources that have one, so this entry alone
// contributes no files.
DescriptorSource user_global_store() {
    return {"user-global-store", std::nullopt, global_priority, DescriptorSourceKind::Global};
}

// Only regular files are read: opening a FIFO or a device that happens to carry the file's
// name would block the thread or never reach an end.
fs::ReadResult read_small_file(const stdfs::path& path) {
    // A directory is let through so that the outcome of the read itself is reported. A path that
    // has vanished since the caller's existence check is neither file nor directory and gets the
    // message below.
    if (!fs::is_file(path) && !fs::is_dir(path)) {
        return {std::nullopt, "not a regular file"};
    }
    return fs::read_small_text(path);
}

// The index counts all entries from zero, labelled or not. An unlabelled second entry is
// `source-1` in the lock and in the config alike, which is how unlabelled entries of the two files
// find each other.
std::string default_label(std::size_t index) {
    return "source-" + std::to_string(index);
}

// `id` is the documented key; `name` is accepted where `id` is absent.
std::optional<std::string> read_label(TomlFields& fields) {
    // Presence decides, not usability: an `id` of the wrong type does not fall back to `name`.
    if (toml::find(fields.table(), "id") != nullptr) {
        return fields.optional_string("id");
    }
    return fields.optional_string("name");
}

// `type` is the fallback for `kind`, by the same presence rule as read_label.
std::optional<std::string> read_kind(TomlFields& fields) {
    if (toml::find(fields.table(), "kind") != nullptr) {
        return fields.optional_string("kind");
    }
    return fields.optional_string("type");
}

// The two paths stay apart so that read_lock can prefer `resolved_path`.
struct LockEntry {
    std::string label;
    std::optional<std::string> resolved_path;
    std::optional<std::string> path;
};

// The positions are copied because the parsed TOML is gone by the time add_configured_source
// reports a problem with the entry.
struct ConfigEntry {
    std::string label;
    std::optional<std::string> kind;
    std::optional<std::string> path;
    std::optional<std::string> url;
    toml::Position at;      // the entry's `[[sources]]` header
    toml::Position path_at; // its `path` value, when given
};

// The `[[sources]]` entries of one file, or the reason the file is unusable.
template <class Entry, class ReadEntry>
std::optional<std::vector<Entry>> parse_sources_file(std::string_view text, std::string& error,
                                                     toml::Position& error_at,
                                                     ReadEntry read_entry) {
    toml::ParseResult parsed = toml::parse(text);
    if (!parsed) {
        error = parsed.error;
        error_at = parsed.error_at;
        return std::nullopt;
    }
    DecodeError decode;
    TomlFields root(*parsed.root, "", decode);
    std::vector<Entry> entries;
    // A file without `sources` is valid and yields an empty list, which callers can tell from the
    // nullopt of a failure.
    if (auto items = root.optional_table_array("sources")) {
        for (std::size_t i = 0; i < items->size(); ++i) {
            entries.push_back(read_entry((*items)[i], i));
        }
    }
    // Checked once after the loop, so a decoding error in one entry makes the whole file unusable,
    // not just that entry.
    if (decode.failed()) {
        error = *decode.message;
        error_at = decode.at;
        return std::nullopt;
    }
    return entries;
}

LockEntry read_lock_entry(TomlFields& fields, std::size_t index) {
    LockEntry entry;
    entry.label = read_label(fields).value_or(default_label(index));
    entry.resolved_path = fields.optional_string("resolved_path");
    entry.path = fields.optional_string("path");
    return entry;
}

ConfigEntry read_config_entry(TomlFields& fields, std::size_t index) {
    ConfigEntry entry;
    entry.label = read_label(fields).value_or(default_label(index));
    entry.kind = read_kind(fields);
    entry.path = fields.optional_string("path");
    entry.url = fields.optional_string("url");
    entry.at = fields.at();
    if (const toml::Value* path = toml::find(fields.table(), "path")) {
        entry.path_at = path->at;
    }
    return entry;
}

// Label -> locally available path. A later entry for the same label replaces an earlier one.
std::map<std::string, stdfs::path> read_lock(const stdfs::path& root,
                                             const stdfs::path& lock_path) {
    std::map<std::string, stdfs::path> locked;
    // Having no lock is normal and is not reported.
    if (!fs::exists(lock_path)) {
        return locked;
    }
    fs::ReadResult read = read_small_file(lock_path);
    if (!read) {
        push_descriptor_diagnostic(
            Diagnostic::error(lock_path, "failed to read descriptor source lock: " + read.error));
        return locked;
    }
    std::string error;
    toml::Position error_at;
    auto entries = parse_sources_file<LockEntry>(*read.text, error, error_at, read_lock_entry);
    if (!entries) {
        push_descriptor_diagnostic(
            descriptor_problem(Severity::Error, lock_path, error_at,
                               "failed to parse descriptor source lock: " + error));
        return locked;
    }
    for (LockEntry& entry : *entries) {
        std::optional<std::string> path =
            entry.resolved_path ? std::move(entry.resolved_path) : std::move(entry.path);
        // Only this entry is dropped; the rest of the lock still applies.
        if (!path) {
            push_descriptor_diagnostic(
                Diagnostic::error(lock_path, "descriptor source lock entry `" + entry.label +
                                                 "` is missing resolved_path"));
            continue;
        }
        locked[entry.label] = normalize_descriptor_source_path(root, *path);
    }
    return locked;
}

// Without a kind, a `url` means git and anything else is local. A blank kind is stricter: with no
// `url` it is Unknown and is later reported as unsupported. Names are trimmed but compared
// case-sensitively, so ` git ` is accepted and `Git` is not.
DescriptorSourceKind configured_kind(const ConfigEntry& entry) {
    if (!entry.kind) {
        return entry.url ? DescriptorSourceKind::Git : DescriptorSourceKind::Local;
    }
    std::string_view kind = trim(*entry.kind);
    if (kind.empty()) {
        return entry.url ? DescriptorSourceKind::Git : DescriptorSourceKind::Unknown;
    }
    if (kind == "workspace") {
        return DescriptorSourceKind::Workspace;
    }
    if (kind == "path" || kind == "local") {
        return DescriptorSourceKind::Local;
    }
    if (kind == "git") {
        return DescriptorSourceKind::Git;
    }
    if (kind == "user" || kind == "global") {
        return DescriptorSourceKind::Global;
    }
    return DescriptorSourceKind::Unknown;
}

void add_configured_source(const stdfs::path& root, const stdfs::path& config_path,
                           const std::map<std::string, stdfs::path>& locked,
                           const ConfigEntry& entry, std::vector<DescriptorSource>& out) {
    const std::string& label = entry.label;
    DescriptorSourceKind kind = configured_kind(entry);

    std::optional<stdfs::path> path;
    if (entry.path) {
        path = normalize_descriptor_source_path(root, *entry.path);
    }
    // The lock wins over the config. With root `/w`, a config path `a` and a locked path `b` give
    // a warning and the source `/w/b`. When the config has no path, the lock fills it in silently,
    // which is how an entry with only a `url` can become usable.
    if (auto lock = locked.find(label); lock != locked.end()) {
        if (path && !paths_equal(*path, lock->second)) {
            push_descriptor_diagnostic(Diagnostic::warning(
                config_path, "descriptor source `" + label + "` lock resolved_path `" +
                                 path_lossy(lock->second) + "` differs from config path `" +
                                 path_lossy(*path) + "`; using lock"));
        }
        path = lock->second;
    }

    // A problem with the path is shown at the path, any other at the entry.
    auto report = [&](std::string message, toml::Position at) {
        push_descriptor_diagnostic(
            descriptor_problem(Severity::Error, config_path, at, std::move(message)));
    };
    switch (kind) {
    case DescriptorSourceKind::Workspace:
    case DescriptorSourceKind::Local:
        if (!path) {
            report("descriptor source `" + label + "` is missing path", entry.at);
        } else if (!fs::exists(*path)) {
            // The path may have come from the lock alone, and then there is no `path` value in the
            // config to point at.
            report("descriptor source `" + label +
                       "` resolved path does not exist: " + path_lossy(*path),
                   entry.path_at.known() ? entry.path_at : entry.at);
        } else {
            unsigned priority =
                kind == DescriptorSourceKind::Workspace ? workspace_priority : local_priority;
            out.push_back({label, path, priority, kind});
        }
        break;
    // Nothing is fetched here: a git source counts only if its path, from the lock or the config,
    // already exists on disk.
    case DescriptorSourceKind::Git:
        if (path && fs::exists(*path)) {
            out.push_back({label, path, local_priority, kind});
        } else {
            report("descriptor source `" + label +
                       "` requires network resolution but no locked cache path is available",
                   entry.at);
        }
        break;
    // Unlike the kinds above, a global source is added without asking for a path or checking that
    // it exists.
    case DescriptorSourceKind::Global:
        out.push_back({label, path, global_priority, kind});
        break;
    // configured_kind does not return PackageLocal; it is listed so that the switch covers every
    // enumerator.
    case DescriptorSourceKind::PackageLocal:
    case DescriptorSourceKind::Unknown:
        report("descriptor source `" + label + "` has unsupported type", entry.at);
        break;
    }
}

void add_configured_sources(const stdfs::path& root, const stdfs::path& lock_path,
                            const std::map<std::string, stdfs::path>& locked,
                            std::vector<DescriptorSource>& out) {
    stdfs::path config_path = root / ".qel" / "descriptor-sources.toml";
    if (!fs::exists(config_path)) {
        // Locked paths are used only through config entries, so without a config they add no
        // source. A lock that could not be read leaves the map empty and has been reported
        // already, so no second message follows.
        if (!locked.empty()) {
            push_descriptor_diagnostic(Diagnostic::warning(
                lock_path, "descriptor source lock exists without descriptor source config"));
        }
        return;
    }
    fs::ReadResult read = read_small_file(config_path);
    if (!read) {
        push_descriptor_diagnostic(Diagnostic::error(
            config_path, "failed to read descriptor source config: " + read.error));
        return;
    }
    std::string error;
    toml::Position error_at;
    auto entries = parse_sources_file<ConfigEntry>(*read.text, error, error_at, read_config_entry);
    if (!entries) {
        push_descriptor_diagnostic(
            descriptor_problem(Severity::Error, config_path, error_at,
                               "failed to parse descriptor source config: " + error));
        return;
    }
    for (const ConfigEntry& entry : *entries) {
        add_configured_source(root, config_path, locked, entry, out);
    }
}

} // namespace

// Only joins paths: `d` under `/w` becomes `/w/d` and `/srv/d` stays as it is. Segments such as
// `..` are not collapsed and the disk is not consulted.
stdfs::path normalize_descriptor_source_path(const stdfs::path& root, const stdfs::path& path) {
    if (path.is_absolute()) {
        return path;
    }
    return root / path;
}

std::vector<DescriptorSource> descriptor_sources(const std::optional<stdfs::path>& root) {
    std::vector<DescriptorSource> out;
    // Without a root neither the lock nor the config can be located, which leaves the global
    // entry.
    if (!root) {
        out.push_back(user_global_store());
        return out;
    }
    stdfs::path qel_dir = *root / ".qel";
    stdfs::path lock_path = qel_dir / "descriptor-sources.lock";
    std::map<std::string, stdfs::path> locked = read_lock(*root, lock_path);

    // Added without an existence check, since the loader treats an unreadable directory as empty.
    out.push_back(
        {"package-local", qel_dir / "descriptors", 0, DescriptorSourceKind::PackageLocal});
    const std::pair<const char*, stdfs::path> fixed[] = {
        {"workspace-shared", qel_dir / "shared" / "descriptors"},
        {"workspace-descriptors", qel_dir / "workspace" / "descriptors"},
    };
    // These directories share one priority, so for an id found in both, the file path decides and
    // not the order here: `shared` sorts before `workspace` and wins, and the collision is
    // reported.
    for (const auto& [name, dir] : fixed) {
        if (fs::exists(dir)) {
            out.push_back({name, dir, workspace_priority, DescriptorSourceKind::Workspace});
        }
    }
    add_configured_sources(*root, lock_path, locked, out);
    out.push_back(user_global_store());
    return out;
}

} // namespace qel
