/*
 * Brings the disk in line with a plan in two phases: each planned file and each earlier output
 * gets a decision, then the decisions are carried out. The manifest on disk and the pending one
 * left by an interrupted run supply the recorded hashes that tell the generator's files from
 * others. The manifest comes last, because its content depends on which outputs could be written.
 * A dry run goes through the same decisions but takes no lock and changes nothing.
 */
#include "core/generation/writer.hpp"

#include "core/file_collection.hpp"
#include "core/fs.hpp"
#include "core/fs_write.hpp"
#include "core/generation/manifest.hpp"
#include "core/generation/manifest_outputs.hpp"
#include "core/hash.hpp"
#include "core/paths.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace qel {

namespace stdfs = std::filesystem;

namespace {

const char* const unmanaged_message = "refusing to overwrite file without qel generated header";
const char* const foreign_asset_message = "refusing to overwrite file that qel did not write";
const char* const hand_edit_message =
    "refusing to overwrite file edited by hand since it was generated; --force replaces it";
const char* const outside_message = "output path must stay inside package root";

// What the writer knows of one package while it works.
struct PackageWrite {
    // Package and options are held by reference, so this object must not outlive the call that
    // made it.
    const Package& package;
    const WriteOptions& options;
    std::map<std::string, ManifestOutput> previous; // the outputs of the manifest on disk
    // The outputs an interrupted run was writing (its manifest-to-be, written before it
    // changed anything): its files are the generator's too.
    std::map<std::string, ManifestOutput> pending;

    // Looks in the manifest on disk alone, not in the pending one, whose hashes may describe
    // content that never reached the disk. The pointer leads into the map and holds as long as the
    // entry does.
    const ManifestOutput* previous_output(const std::string& relative) const {
        auto found = previous.find(relative);
        return found == previous.end() ? nullptr : &found->second;
    }
    bool recorded(const std::string& relative) const {
        return previous.count(relative) > 0 || pending.count(relative) > 0;
    }
    // Whether bytes with this hash are what the generator last wrote, or was writing, there.
    bool written_by_generator(const std::string& relative, const std::string& hash) const {
        // Either hash is enough: the interrupted run may have replaced the file already, which
        // matches the pending record, or stopped before it, which matches the previous one.
        auto was = previous.find(relative);
        auto being = pending.find(relative);
        return (was != previous.end() && was->second.hash == hash) ||
               (being != pending.end() && being->second.hash == hash);
    }
};

// A path outside the root is kept whole, so that messages can still name it.
std::string relative_key(const stdfs::path& root, const stdfs::path& path) {
    std::optional<stdfs::path> relative = strip_prefix(path, root);
    return toml_path(relative ? *relative : path);
}

std::string link_message(const stdfs::path& root, const stdfs::path& link, const char* what) {
    return std::string("refusing to ") + what + " through `" + relative_key(root, link) +
           "`, a symbolic link that leads out of the package";
}

// Where a path planned or recorded may be touched at all; the reason when not.
std::optional<std::string> containment_problem(const stdfs::path& root, const stdfs::path& path,
                                               const char* what) {
    // The lexical test comes first, so links on disk are examined only for a path that lies below
    // the root by its spelling.
    if (!path_within(root, path)) {
        return std::string(outside_message);
    }
    if (std::optional<stdfs::path> link = qel::fs::link_leading_out(root, path)) {
        return link_message(root, *link, what);
    }
    return std::nullopt;
}

// Decides without writing. The order matters: containment comes before the path is looked at, the
// kind of the entry before it is read, and equal content before the question of who wrote it.
FileOutcome decide_planned(const PackageWrite& work, const GeneratedFile& file,
                           const stdfs::path& path, const std::string& key) {
    FileOutcome out{path, FileAction::Unchanged, file.kind, {}};
    // Each refusal goes through here, so action and message are set together on the outcome the
    // function returns.
    auto refuse = [&](std::string message) {
        out.action = FileAction::Refuse;
        out.message = std::move(message);
        return out;
    };
    if (std::optional<std::string> problem =
            containment_problem(work.package.root, path, "write")) {
        return refuse(*problem);
    }
    bool asset = file.kind == OutputKind::Asset;
    qel::fs::PathStatus status = qel::fs::path_status(path);
    switch (status.kind) {
    case qel::fs::PathKind::Absent:
        out.action = FileAction::Create;
        return out;
    case qel::fs::PathKind::Unknown:
        out.action = FileAction::Fail;
        out.message = "failed to inspect " + path_lossy(path) + ": " + status.error;
        return out;
    case qel::fs::PathKind::File:
        break;
    default:
        // A link, a directory or a device in the way is nothing the generator wrote.
        return refuse(asset ? foreign_asset_message : unmanaged_message);
    }
    qel::fs::ReadResult existing = qel::fs::read_bytes(path);
    if (!existing) {
        out.action = FileAction::Fail;
        out.message = "failed to read " + path_lossy(path) + ": " + existing.error;
        return out;
    }
    // Equal bytes leave nothing to write, so the outcome stays Unchanged even for a file that has
    // no record or was edited by hand into this very content.
    if (*existing.text == file.content) {
        return out;
    }
    // Once there is a record, the hash decides and the header is not asked. An edited file that
    // still has its header is therefore refused unless force is set.
    if (work.recorded(key)) {
        if (work.written_by_generator(key, sha256(*existing.text)) || work.options.force) {
            out.action = FileAction::Update;
            return out;
        }
        return refuse(hand_edit_message);
    }
    // No record of having written it: only the header can tell that the generator did.
    if (!asset && is_qel_managed_file(path)) {
        out.action = FileAction::Update;
        return out;
    }
    // Force does not reach this point: it replaces a recorded file that was edited, not one
    // without a record. An asset gets here whenever it has no record and differs, as no header can
    // vouch for it.
    return refuse(asset ? foreign_asset_message : unmanaged_message);
}

OutputKind kind_of(const std::string& recorded_kind) {
    if (recorded_kind == "test") {
        return OutputKind::Test;
    }
    if (recorded_kind == "asset") {
        return OutputKind::Asset;
    }
    // Any other recorded text counts as source, which puts the file under the header test before
    // it can be deleted.
    return OutputKind::Source;
}

// An earlier output that this plan no longer holds; none when there is nothing to do.
std::optional<FileOutcome> decide_stale(const PackageWrite& work, const std::string& key,
                                        const ManifestOutput& recorded) {
    const stdfs::path& root = work.package.root;
    // Keep is the starting action, so each early return below leaves the file in place unless it
    // sets something else. Deletion is reached only after all the tests have passed.
    FileOutcome out{root / key, FileAction::Keep, kind_of(recorded.kind), {}};
    std::optional<stdfs::path> relative = manifest_relative_path(key);
    if (!relative) {
        // The key gives no usable path, so the outcome points at the manifest that holds it.
        out.path = root / ".qel" / "manifest.toml";
        out.message = "not deleted: the manifest names `" + key + "`, a path outside the package";
        return out;
    }
    out.path = root / *relative;
    if (std::optional<std::string> problem = containment_problem(root, out.path, "delete")) {
        out.message = "not deleted: " + *problem;
        return out;
    }
    // The manifest is a file like any other; whatever it says, documents are never removed,
    // and an asset is only ever copied below the source output root.
    bool asset_elsewhere = out.kind == OutputKind::Asset &&
                           !path_starts_with(out.path, root / work.package.config.roots.source_out);
    // With "src" as the source output root, a record of an asset at "docs/a.png" is kept, whatever
    // hash it carries. These tests come before the hash and are not lifted by force.
    if (asset_elsewhere || path_starts_with(out.path, source_markdown_root(work.package)) ||
        path_starts_with(out.path, test_markdown_root(work.package)) ||
        paths_equal(out.path, root / ".qel" / "manifest.toml")) {
        out.message = "not deleted: not a generated file";
        return out;
    }
    qel::fs::PathStatus status = qel::fs::path_status(out.path);
    if (status.kind == qel::fs::PathKind::Absent) {
        // The file is gone already, so there is nothing to do or to report.
        return std::nullopt;
    }
    if (status.kind != qel::fs::PathKind::File) {
        out.message = "not deleted: not a regular file";
        return out;
    }
    qel::fs::ReadResult existing = qel::fs::read_bytes(out.path);
    if (!existing) {
        out.action = FileAction::Fail;
        out.message = "failed to read " + path_lossy(out.path) + ": " + existing.error;
        return out;
    }
    // A source or test output keeps its header for as long as it is the generator's; an asset
    // has only its recorded hash to show for it.
    if (out.kind != OutputKind::Asset && !is_qel_managed_file(out.path)) {
        out.message = "not deleted: file without qel generated header";
        return out;
    }
    // Force lifts only this comparison of hashes. The tests above on path, kind of entry and
    // header hold with it too.
    if (work.written_by_generator(key, sha256(*existing.text)) || work.options.force) {
        out.action = FileAction::Delete;
        return out;
    }
    out.message = "not deleted: edited by hand since it was generated; --force removes it";
    return out;
}

// The manifest needs no record or header to be replaced, but it must lie inside the package and be
// a regular file or absent.
FileOutcome decide_manifest(const Package& package, const stdfs::path& path,
                            const std::string& content) {
    FileOutcome out{path, FileAction::Unchanged, OutputKind::Manifest, {}};
    if (std::optional<std::string> problem = containment_problem(package.root, path, "write")) {
        out.action = FileAction::Refuse;
        out.message = *problem;
        return out;
    }
    qel::fs::PathStatus status = qel::fs::path_status(path);
    if (status.kind == qel::fs::PathKind::Absent) {
        out.action = FileAction::Create;
    } else if (status.kind != qel::fs::PathKind::File) {
        out.action = FileAction::Refuse;
        out.message = "refusing to replace the manifest: not a regular file";
    } else if (qel::fs::ReadResult existing = qel::fs::read_bytes(path);
               !existing || *existing.text != content) {
        // A manifest that cannot be read is treated like one with other content and gets replaced.
        out.action = FileAction::Update; // the manifest is always the generator's own
    }
    return out;
}

// Turns a failed write into a Fail outcome in place. The caller reads the action again afterwards,
// so this has to run before it decides which records to keep.
void apply_write(FileOutcome& outcome, const std::string& content) {
    if (outcome.action != FileAction::Create && outcome.action != FileAction::Update) {
        return;
    }
    if (std::optional<std::string> error = qel::fs::replace_file(outcome.path, content)) {
        outcome.action = FileAction::Fail;
        outcome.message = *error;
    }
}

// A temporary file left by an interrupted run next to a file that needs no writing now.
void remove_leftover_temp(const stdfs::path& path) {
    stdfs::path temp = qel::fs::temp_sibling(path);
    // Only a regular file is removed, and the result is ignored, since a leftover does not change
    // the outcome of the file beside it.
    if (qel::fs::path_status(temp).kind == qel::fs::PathKind::File) {
        qel::fs::remove_file(temp, temp.parent_path());
    }
}

} // namespace

std::vector<FileOutcome> write_generation_plan(const Package& package, const GenerationPlan& plan,
                                               const WriteOptions& options) {
    const stdfs::path& root = package.root;
    // The lock lives in this scope, so it covers reading the manifests, deciding and writing until
    // the function returns. If it cannot be taken, the one outcome returned is a failure for the
    // root and nothing else is touched.
    std::optional<qel::fs::DirLock> lock;
    if (!options.dry_run) {
        lock.emplace(root);
        if (lock->error()) {
            return {FileOutcome{root, FileAction::Fail, OutputKind::Manifest, *lock->error()}};
        }
    }

    stdfs::path manifest_path = root / ".qel" / "manifest.toml";
    stdfs::path pending_path = root / ".qel" / "manifest.toml.pending";
    PackageWrite work{package, options, {}, {}};
    auto read_outputs = [](const stdfs::path& path) {
        std::map<std::string, ManifestOutput> out;
        // A manifest that is absent, irregular or unreadable counts as empty. Files that differ
        // are then judged by their header, and assets that differ are refused.
        if (qel::fs::path_status(path).kind == qel::fs::PathKind::File) {
            if (qel::fs::ReadResult text = qel::fs::read_bytes(path)) {
                out = manifest_outputs(*text.text);
            }
        }
        return out;
    };
    work.previous = read_outputs(manifest_path);
    work.pending = read_outputs(pending_path);

    // Everything is decided before anything is written.
    struct Planned {
        FileOutcome outcome;
        // Points into plan.files, which the caller keeps alive and unchanged during the call.
        const GeneratedFile* file;
        std::string key;
    };
    std::vector<Planned> planned_files;
    std::set<std::string> planned;
    const GeneratedFile* manifest = nullptr;
    for (const GeneratedFile& file : plan.files) {
        if (file.kind == OutputKind::Manifest) {
            // Set aside instead of decided here, because its final text is known only after the
            // other files have been handled.
            manifest = &file;
            continue;
        }
        std::optional<stdfs::path> relative = strip_prefix(file.path.lexically_normal(), root);
        stdfs::path path = relative ? root / *relative : file.path;
        std::string key = relative_key(root, file.path);
        // The key counts as planned whatever the decision was, so a refused or failed output is
        // not taken for a stale one and deleted below.
        planned.insert(key);
        planned_files.push_back({decide_planned(work, file, path, key), &file, key});
    }
    // Starts from the pending records and lets the manifest on disk win where both name a path.
    // This settles the recorded kind only; the hash test still consults both maps.
    std::map<std::string, ManifestOutput> earlier = work.pending;
    for (const auto& [key, recorded] : work.previous) {
        earlier.insert_or_assign(key, recorded);
    }
    std::vector<FileOutcome> stale;
    for (const auto& [key, recorded] : earlier) {
        if (!planned.count(key)) {
            if (std::optional<FileOutcome> outcome = decide_stale(work, key, recorded)) {
                stale.push_back(std::move(*outcome));
            }
        }
    }

    auto changes = [](const FileOutcome& o) {
        return o.action == FileAction::Create || o.action == FileAction::Update ||
               o.action == FileAction::Delete;
    };
    // Without a create, update or delete there is nothing an interruption could leave half done,
    // so no pending manifest is written.
    bool changing = std::any_of(planned_files.begin(), planned_files.end(),
                                [&](const Planned& p) { return changes(p.outcome); }) ||
                    std::any_of(stale.begin(), stale.end(), changes);
    bool manifest_inside =
        manifest != nullptr && !containment_problem(root, manifest_path, "write").has_value();
    if (!options.dry_run && changing && manifest_inside) {
        // Should this run stop half-way, the next one knows the new files for the
        // generator's, even if the documents change in between.
        qel::fs::replace_file(pending_path, manifest->content);
    }

    std::vector<FileOutcome> outcomes;
    // Outputs not written this time keep what the manifest said of them, so that it still
    // describes the files on disk.
    std::map<std::string, std::optional<std::string>> kept_records;
    for (Planned& p : planned_files) {
        if (!options.dry_run) {
            apply_write(p.outcome, p.file->content);
            if (p.outcome.action == FileAction::Unchanged) {
                remove_leftover_temp(p.outcome.path);
            }
        }
        // A write that failed just above is caught here along with earlier refusals. If the old
        // manifest has hash A, the plan has B and the write is refused, the new manifest says A;
        // without an old record the entry is left out.
        if (p.outcome.action == FileAction::Refuse || p.outcome.action == FileAction::Fail) {
            const ManifestOutput* recorded = work.previous_output(p.key);
            kept_records[p.key] =
                recorded ? std::optional<std::string>(recorded->hash) : std::nullopt;
        }
        outcomes.push_back(std::move(p.outcome));
    }
    for (FileOutcome& outcome : stale) {
        // In a dry run the action stays Delete, so the outcome tells what a real run would
        // attempt.
        if (!options.dry_run && outcome.action == FileAction::Delete) {
            if (std::optional<std::string> error = qel::fs::remove_file(outcome.path, root)) {
                outcome.action = FileAction::Fail;
                outcome.message = *error;
            }
        }
        outcomes.push_back(std::move(outcome));
    }

    if (manifest != nullptr) {
        // The planned text lists every output as if it had been written, so it is used unchanged
        // only when none was refused or failed.
        std::string content = kept_records.empty()
                                  ? manifest->content
                                  : manifest_with_recorded_outputs(manifest->content, kept_records);
        // Compared with the adjusted text, not the planned one, so a run that is refused in the
        // same way again can find the manifest unchanged.
        FileOutcome outcome = decide_manifest(package, manifest_path, content);
        if (!options.dry_run) {
            apply_write(outcome, content);
            if (outcome.action == FileAction::Unchanged) {
                remove_leftover_temp(manifest_path);
            }
            bool written =
                outcome.action != FileAction::Refuse && outcome.action != FileAction::Fail;
            // The pending manifest goes only once the real one is in place or already right. After
            // a refusal or failure it stays, so the next run still recognises the files written by
            // this one.
            if (written && qel::fs::path_status(pending_path).kind == qel::fs::PathKind::File) {
                qel::fs::remove_file(pending_path, pending_path.parent_path());
            }
        }
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

} // namespace qel
