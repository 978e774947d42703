#include "lsp/index/module_index.hpp"

#include "core/cache_switch.hpp"
#include "core/descriptor/descriptor_root.hpp"
#include "core/descriptor/registry.hpp"
#include "core/fs.hpp"
#include "core/fs_deps.hpp"
#include "core/markdown/module_refs.hpp"
#include "core/markdown/unreadable_doc.hpp"
#include "lsp/index/index_cache.hpp"
#include "lsp/workspace/coverable_docs.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace qel::lsp {

namespace {

bool& fresh_flag() {
    thread_local bool fresh = false;
    return fresh;
}

// Symbols by text object: a text read through the cache of file contents is the same object for
// as long as its file is unchanged. The entry keeps its text alive, so the address is not reused.
class SymbolMemo {
public:
    ModuleReferenceIndex symbols(const std::shared_ptr<const std::string>& text,
                                 const LabelOverrides& overrides) {
        {
            std::lock_guard lock(mutex_);
            if (auto found = entries_.find(text.get());
                found != entries_.end() && found->second.overrides == overrides) {
                return found->second.symbols;
            }
        }
        ModuleReferenceIndex computed = document_symbols(*text, overrides);
        std::lock_guard lock(mutex_);
        if (entries_.size() >= max_entries) {
            entries_.clear();
        }
        entries_.insert_or_assign(text.get(), Entry{text, overrides, computed});
        return computed;
    }

private:
    struct Entry {
        std::shared_ptr<const std::string> text;
        LabelOverrides overrides;
        ModuleReferenceIndex symbols;
    };
    static constexpr std::size_t max_entries = 32768;
    std::mutex mutex_;
    std::unordered_map<const std::string*, Entry> entries_;
};

SymbolMemo& symbol_memo() {
    static SymbolMemo memo;
    return memo;
}

bool listed(const std::vector<std::filesystem::path>& paths, const std::filesystem::path& path) {
    return std::binary_search(paths.begin(), paths.end(), path, PathLess{});
}

// What the module references of an index are worked out from: its documents in path order, and
// what the index was made from. Taking it copies no path.
struct IndexDocs {
    std::vector<DocRef> docs;
    std::uint64_t names_version = 0;
    std::shared_ptr<const IndexParts> parts;
};

IndexDocs docs_of(const WorkspaceIndex& index) {
    IndexDocs out;
    out.docs.reserve(index.docs.size());
    for (const auto& [path, doc] : index.docs) {
        out.docs.push_back(doc);
    }
    out.names_version = index.names_version;
    out.parts = index.parts;
    return out;
}

// The documents of the index as read from disk, when reading them again would give the texts
// their parts were made from, with the label overrides asked for; none otherwise.
const DiskParts* disk_parts_as_read(const IndexDocs& index, const Package& package) {
    if (!index.parts || !index.parts->disk) {
        return nullptr;
    }
    const DiskParts& disk = *index.parts->disk;
    if (!disk.read || disk.read->overrides != package.config.label_overrides) {
        return nullptr;
    }
    // Kept apart from the snapshot's own answers: the snapshot keeps these as they are.
    fs::RecordingPause pause;
    return fs::still_holds(disk.read->answers) ? &disk : nullptr;
}

// The part read from disk for the document at `path`; `next` is where the search starts, and
// where the next one starts after it: the documents come in path order.
const IndexPart* disk_part_for(const DiskParts& disk, const std::filesystem::path& path,
                               std::size_t& next) {
    const std::vector<IndexPart>& docs = disk.docs;
    if (next < docs.size() && docs[next].doc->path.native() == path.native()) {
        return &docs[next++];
    }
    auto at = std::lower_bound(docs.begin(), docs.end(), path,
                               [](const IndexPart& part, const std::filesystem::path& p) {
                                   return PathLess{}(part.doc->path, p);
                               });
    if (at == docs.end() || at->doc->path.native() != path.native()) {
        return nullptr;
    }
    next = static_cast<std::size_t>(at - docs.begin()) + 1;
    return &*at;
}

// With `disk`, the documents whose files hold the texts their parts were made from take the
// symbols worked out when they were indexed, and read nothing; the others are read.
std::shared_ptr<const ModuleReferenceSnapshot>
compute(const IndexDocs& index, const Package& package,
        const std::vector<std::filesystem::path>& unsaved, const DiskParts* disk = nullptr) {
    auto out = std::make_shared<ModuleReferenceSnapshot>();
    // Module ids are mostly one per document.
    out->index.reserve(index.docs.size());
    out->documents.reserve(index.docs.size());
    std::size_t next = 0;
    for (const DocRef& doc : index.docs) {
        if (listed(unsaved, doc->path)) {
            continue;
        }
        if (const IndexPart* part = disk ? disk_part_for(*disk, doc->path, next) : nullptr;
            part != nullptr && part->outputs->symbols) {
            // An open document's module id is its own; its symbols are those of its file.
            std::string id = logical_module_names_for(doc).id;
            out->documents[id].push_back(doc->path);
            out->index[std::move(id)].push_back(*part->outputs->symbols);
            continue;
        }
        fs::SharedReadResult read = fs::read_text_shared(doc->path);
        if (!read) {
            out->problems.push_back(unreadable_implementation_md(doc->path, read.error));
            continue;
        }
        std::string id = logical_module_names_for(doc).id;
        out->documents[id].push_back(doc->path);
        out->index[std::move(id)].push_back(
            caching_enabled() ? symbol_memo().symbols(read.text, package.config.label_overrides)
                              : document_symbols(*read.text, package.config.label_overrides));
    }
    return out;
}

// The last snapshot of each package, reused by later indexes while their documents keep their
// paths and module ids and every file read for it keeps its identity.
class SnapshotMemo {
public:
    // One look per package at a time: a validation that comes while the snapshot is being built
    // (ahead of time, or for another document) waits for it instead of building its own.
    std::shared_ptr<std::mutex> turn_for(const std::filesystem::path& root) {
        std::lock_guard lock(mutex_);
        std::shared_ptr<std::mutex>& turn = turns_[root.native()];
        if (!turn) {
            turn = std::make_shared<std::mutex>();
        }
        return turn;
    }

    // Call with the package's turn held. `index_of()` gives the documents of the index whose
    // names version is `names_version`; it is asked only when that version does not settle it,
    // since listing a large package's documents costs what a keystroke should not.
    std::shared_ptr<const ModuleReferenceSnapshot>
    get(std::uint64_t names_version, const std::function<IndexDocs()>& index_of,
        const Package& package, const std::shared_ptr<const DescriptorRegistry>& registry,
        const std::vector<std::filesystem::path>& unsaved) {
        std::shared_ptr<const Entry> entry;
        {
            std::lock_guard lock(mutex_);
            if (auto found = entries_.find(package.root.native()); found != entries_.end()) {
                entry = found->second;
            }
        }
        // The kept snapshot serves while its documents are named as the index's are (the names
        // version says so, else a walk) and every answer it was made from still holds.
        bool usable = entry && entry->registry == registry &&
                      entry->overrides == package.config.label_overrides &&
                      entry->unsaved == unsaved;
        std::optional<IndexDocs> index;
        bool named = usable && names_version != 0 && entry->names_version == names_version;
        if (usable && !named) {
            index = index_of();
            named = same_docs(*entry, *index);
        }
        if (named && fs::still_holds(entry->depends_on) &&
            (!entry->disk_read || fs::still_holds(entry->disk_read->answers))) {
            entry->names_version = names_version;
            return entry->snapshot;
        }
        if (!index) {
            index = index_of();
        }
        auto fresh = std::make_shared<Entry>();
        fresh->registry = registry;
        fresh->overrides = package.config.label_overrides;
        fresh->unsaved = unsaved;
        fresh->names_version = names_version;
        const DiskParts* disk = disk_parts_as_read(*index, package);
        fresh->docs = index->docs;
        {
            fs::DependencyRecorder recorder;
            fresh->snapshot = compute(*index, package, unsaved, disk);
            fresh->depends_on = recorder.take_recorded();
        }
        if (disk != nullptr) {
            fresh->disk_read = disk->read;
        }
        std::lock_guard lock(mutex_);
        if (entries_.size() >= max_entries &&
            entries_.find(package.root.native()) == entries_.end()) {
            entries_.erase(entries_.begin());
        }
        if (turns_.size() > 4 * max_entries) {
            // Turns of packages no longer kept; a turn in use is held by its user.
            std::erase_if(turns_, [&](const auto& turn) {
                return turn.second.use_count() == 1 && !entries_.contains(turn.first);
            });
        }
        entries_.insert_or_assign(package.root.native(), fresh);
        return fresh->snapshot;
    }

private:
    struct Entry {
        std::shared_ptr<const DescriptorRegistry> registry;
        LabelOverrides overrides;
        std::vector<std::filesystem::path> unsaved;
        std::vector<DocRef> docs;
        // Of the index last found to hold documents named as `docs` are.
        mutable std::atomic<std::uint64_t> names_version{0};
        fs::Dependencies depends_on;
        // The answers of the documents' load, when the snapshot took their symbols from it.
        std::shared_ptr<const DiskParts::Read> disk_read;
        std::shared_ptr<const ModuleReferenceSnapshot> snapshot;
    };

    // The documents are named as they were (`named_alike`).
    static bool same_docs(const Entry& entry, const IndexDocs& index) {
        if (index.names_version != 0 && entry.names_version == index.names_version) {
            return true;
        }
        if (entry.docs.size() != index.docs.size()) {
            return false;
        }
        auto kept = entry.docs.begin();
        for (const DocRef& doc : index.docs) {
            const DocRef& old = *kept;
            if (old != doc && !named_alike(*old, *doc)) {
                return false;
            }
            ++kept;
        }
        return true;
    }

    static constexpr std::size_t max_entries = 32;
    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const Entry>> entries_;
    std::unordered_map<std::string, std::shared_ptr<std::mutex>> turns_; // by package root
};

SnapshotMemo& snapshot_memo() {
    static SnapshotMemo memo;
    return memo;
}

} // namespace

// Which documents of an index had no file for the open paths of the time, with the answers of
// the file system that said so.
struct UnsavedDocuments {
    std::vector<std::string> open_paths;
    std::vector<std::filesystem::path> unsaved;
    fs::Dependencies exists;
};

namespace {

std::vector<std::filesystem::path> find_unsaved(const WorkspaceIndex& index,
                                                const WorkspaceState& state) {
    std::vector<std::filesystem::path> out;
    for (const auto& [uri, open] : state.open_files) {
        if (index.docs.contains(open.path) && !fs::exists(open.path)) {
            out.push_back(open.path);
        }
    }
    std::sort(out.begin(), out.end(), PathLess{});
    return out;
}

// The last answers of `unsaved_documents` for indexes with a names version: a keystroke patches
// the index, but leaves which documents it has as they were.
class UnsavedMemo {
public:
    std::shared_ptr<const UnsavedDocuments> get(std::uint64_t names_version) {
        std::lock_guard lock(mutex_);
        auto found = by_version_.find(names_version);
        return found == by_version_.end() ? nullptr : found->second;
    }

    void put(std::uint64_t names_version, std::shared_ptr<const UnsavedDocuments> value) {
        std::lock_guard lock(mutex_);
        by_version_[names_version] = std::move(value);
        // Versions only grow: the oldest go first.
        while (by_version_.size() > max_entries) {
            by_version_.erase(by_version_.begin());
        }
    }

private:
    static constexpr std::size_t max_entries = 64;
    std::mutex mutex_;
    std::map<std::uint64_t, std::shared_ptr<const UnsavedDocuments>> by_version_;
};

UnsavedMemo& unsaved_memo() {
    static UnsavedMemo memo;
    return memo;
}

// The documents of the index that are open in the editor and have no file on disk: their text
// is the buffer, so there is nothing to read for them, and that is no problem of the package.
// They are left out, as unreadable documents are, but without a finding. Every validation and
// every link request asks, so the answer is kept for the index's documents and the open paths,
// for as long as the files it looked at stand.
std::vector<std::filesystem::path> unsaved_documents(const WorkspaceIndex& index,
                                                     const WorkspaceState& state) {
    if (!caching_enabled()) {
        return find_unsaved(index, state);
    }
    std::vector<std::string> open_paths;
    open_paths.reserve(state.open_files.size());
    for (const auto& [uri, open] : state.open_files) {
        open_paths.push_back(open.path.native());
    }
    ModuleReferenceSlot& slot = *index.module_references;
    std::shared_ptr<const UnsavedDocuments> last;
    if (index.names_version != 0) {
        last = unsaved_memo().get(index.names_version);
    } else {
        std::lock_guard lock(slot.mutex);
        last = slot.last_unsaved;
    }
    if (last && last->open_paths == open_paths && fs::still_holds(last->exists)) {
        return last->unsaved;
    }
    auto fresh = std::make_shared<UnsavedDocuments>();
    fresh->open_paths = std::move(open_paths);
    {
        fs::DependencyRecorder recorder;
        fresh->unsaved = find_unsaved(index, state);
        fresh->exists = fs::Dependencies(recorder.take());
    }
    std::vector<std::filesystem::path> out = fresh->unsaved;
    if (index.names_version != 0) {
        unsaved_memo().put(index.names_version, std::move(fresh));
    } else {
        std::lock_guard lock(slot.mutex);
        slot.last_unsaved = std::move(fresh);
    }
    return out;
}

// `index()` gives the documents, asked only when the slot of the index holds nothing usable.
std::shared_ptr<const ModuleReferenceSnapshot>
references_for(ModuleReferenceSlot& slot, std::uint64_t names_version,
               const std::function<IndexDocs()>& index, const Package& package,
               const std::vector<std::filesystem::path>& unsaved) {
    if (!caching_enabled()) {
        return compute(index(), package, unsaved);
    }
    std::shared_ptr<const DescriptorRegistry> registry = shared_registry();
    auto kept = [&]() -> std::shared_ptr<const ModuleReferenceSnapshot> {
        std::lock_guard lock(slot.mutex);
        if (slot.value && slot.registry == registry &&
            slot.overrides == package.config.label_overrides && slot.unsaved == unsaved) {
            return slot.value;
        }
        return nullptr;
    };
    if (!fresh_flag()) {
        if (auto value = kept()) {
            return value;
        }
    }
    std::shared_ptr<std::mutex> turn = snapshot_memo().turn_for(package.root);
    std::lock_guard turn_lock(*turn);
    // The validations of one refresh all find the new index's slot empty; the first to get its
    // turn fills it for the others.
    if (!fresh_flag()) {
        if (auto value = kept()) {
            return value;
        }
    }
    std::shared_ptr<const ModuleReferenceSnapshot> computed =
        snapshot_memo().get(names_version, index, package, registry, unsaved);
    std::lock_guard lock(slot.mutex);
    slot.value = computed;
    slot.registry = registry;
    slot.overrides = package.config.label_overrides;
    slot.unsaved = unsaved;
    return computed;
}

} // namespace

std::shared_ptr<const ModuleReferenceSnapshot> module_references_for(const WorkspaceIndex& index,
                                                                     const Package& package,
                                                                     const WorkspaceState& state) {
    return references_for(
        *index.module_references, index.names_version, [&index] { return docs_of(index); }, package,
        unsaved_documents(index, state));
}

FreshModuleReferences::FreshModuleReferences() : previous_(fresh_flag()) {
    fresh_flag() = true;
}

FreshModuleReferences::~FreshModuleReferences() {
    fresh_flag() = previous_;
}

void prepare_module_references(SharedState& shared) {
    if (!caching_enabled()) {
        return;
    }
    struct Job {
        IndexDocs index;
        std::shared_ptr<ModuleReferenceSlot> slot; // shared with the state's index
        Package package;
        std::vector<std::filesystem::path> unsaved;
    };
    std::vector<Job> jobs;
    {
        rpc::ReadGuard guard(shared.lock);
        for (const PackageState& p : shared.state.packages) {
            Package package = p.package;
            package.config = shared.state.effective_config_for_package(p);
            if (!package.config.markdown_links) {
                continue;
            }
            Job job;
            job.index = docs_of(p.index);
            job.slot = p.index.module_references;
            job.package = std::move(package);
            job.unsaved = unsaved_documents(p.index, shared.state);
            jobs.push_back(std::move(job));
        }
    }
    for (const Job& job : jobs) {
        // The descriptor frame a validation of the package's documents uses.
        DescriptorRootScope scope(job.package.root);
        references_for(
            *job.slot, job.index.names_version, [&job] { return job.index; }, job.package,
            job.unsaved);
    }
}

} // namespace qel::lsp
