#include "lsp/index/index_cache.hpp"

#include "core/descriptor/descriptor_root.hpp"
#include "core/descriptor/markdown_module_path.hpp"
#include "core/descriptor/overview_paths.hpp"
#include "core/descriptor/parallel_frame.hpp"
#include "core/descriptor/registry.hpp"
#include "core/fs_deps.hpp"
#include "core/generation/plan.hpp"
#include "core/markdown/discovery/load_docs.hpp"
#include "core/markdown/module_refs.hpp"
#include "lsp/index/indexing.hpp"
#include "rpc/log.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_map>

namespace qel::lsp {

namespace stdfs = std::filesystem;

namespace {

bool same_package(const Package& a, const Package& b) {
    return a.root.native() == b.root.native() && a.package_manager == b.package_manager &&
           a.config == b.config;
}

// Runs with the package root as the thread's descriptor root.
DocOutputs outputs_of(const Package& package, const ImplDoc& doc) {
    DocOutputs out;
    RunState scratch;
    GenerationPlan plan = plan_outputs(package, doc, scratch);
    out.problems = std::move(scratch.diagnostics);
    out.spans = std::move(plan.source_map.spans);
    for (const GeneratedFile& file : plan.files) {
        out.files.push_back(file.path);
    }
    out.overview = is_overview_markdown_path(doc.path);
    if (!out.overview) {
        out.module_path = markdown_module_path_for_lang(doc.lang, doc.root_path);
        out.module_id = markdown_module_id_for_lang(doc.lang, doc.root_path);
        out.names = exported_names_of_doc(doc);
    }
    return out;
}

struct KeptOutputs {
    qel::fs::Dependencies depends_on;
    std::shared_ptr<const DocOutputs> outputs;
};

// The package's documents as read from disk, with the outputs of its copied assets, and what
// the index took from each document so far.
struct DiskDocs {
    Package package;
    std::shared_ptr<const DescriptorRegistry> registry;
    qel::fs::Dependencies depends_on;
    std::vector<DocRef> docs;
    std::vector<DocRef> by_path; // `docs` in path order, one per path (the last read wins)
    std::vector<stdfs::path> asset_paths;
    std::vector<stdfs::path> asset_sources;
    std::vector<Diagnostic> asset_problems;

    std::mutex mutex;
    // Shared, so that looking one up copies no recorded answers.
    std::unordered_map<const ImplDoc*, std::shared_ptr<const KeptOutputs>> outputs;

    // The outputs of every document of `by_path`, in that order, with the answers all of them
    // recorded: one check at a keystroke instead of one per document.
    struct AllOutputs {
        std::vector<std::shared_ptr<const DocOutputs>> by_path;
        qel::fs::Dependencies depends_on;
    };
    std::shared_ptr<const AllOutputs> all_outputs; // guarded by `mutex`

    // Called in a frame whose registry is `registry`.
    std::shared_ptr<const AllOutputs> outputs_of_all() {
        std::shared_ptr<const AllOutputs> kept;
        {
            std::lock_guard lock(mutex);
            kept = all_outputs;
        }
        if (kept && qel::fs::still_holds(kept->depends_on)) {
            return kept;
        }
        kept.reset();
        std::uint64_t frame = descriptor_root_generation();
        auto fresh = std::make_shared<AllOutputs>();
        fresh->by_path.reserve(by_path.size());
        {
            qel::fs::DependencyRecorder recorder;
            std::vector<std::shared_ptr<const DocOutputs>> outs(by_path.size());
            std::vector<std::size_t> missing;
            for (std::size_t i = 0; i < by_path.size(); ++i) {
                outs[i] = kept_outputs(*by_path[i]);
                if (!outs[i]) {
                    missing.push_back(i);
                }
            }
            // At start-up, and after the documents were read again, every one of them.
            for_each_in_parallel_frame(missing.size(), [&](std::size_t k) {
                const ImplDoc& doc = *by_path[missing[k]];
                // A helper's frame keeps only outputs worked out with the documents' registry.
                outs[missing[k]] =
                    shared_registry() == registry
                        ? fresh_outputs(doc)
                        : std::make_shared<const DocOutputs>(outputs_of(package, doc));
            });
            fresh->by_path = std::move(outs);
            fresh->depends_on = recorder.take();
        }
        if (descriptor_root_generation() == frame) {
            std::lock_guard lock(mutex);
            all_outputs = fresh;
        }
        return fresh;
    }

    // What was kept for a document of `docs`, while what it read still holds; else none.
    std::shared_ptr<const DocOutputs> kept_outputs(const ImplDoc& doc) {
        std::shared_ptr<const KeptOutputs> kept;
        {
            std::lock_guard lock(mutex);
            if (auto found = outputs.find(&doc); found != outputs.end()) {
                kept = found->second;
            }
        }
        if (kept && kept->outputs && qel::fs::still_holds(kept->depends_on)) {
            return kept->outputs;
        }
        return nullptr;
    }

    // Works out and keeps the outputs of a document of `docs`, in a frame whose registry is
    // `registry`.
    std::shared_ptr<const DocOutputs> fresh_outputs(const ImplDoc& doc) {
        std::uint64_t frame = descriptor_root_generation();
        qel::fs::DependencyRecorder recorder;
        auto fresh = std::make_shared<const DocOutputs>(outputs_of(package, doc));
        if (descriptor_root_generation() == frame) {
            std::lock_guard lock(mutex);
            outputs.insert_or_assign(
                &doc, std::make_shared<const KeptOutputs>(KeptOutputs{recorder.take(), fresh}));
        }
        return fresh;
    }
};

// The outputs of open documents' parsed buffers (lsp/index/parsed_buffers.hpp), kept while the
// very document object lives, for the same package and registry, and while the files planning
// read are unchanged: a keystroke plans again only the document it changed.
class BufferOutputs {
public:
    // Runs with the package root as the thread's descriptor root, whose registry is `registry`.
    std::shared_ptr<const DocOutputs> get(const Package& package,
                                          const std::shared_ptr<const DescriptorRegistry>& registry,
                                          const DocRef& doc) {
        std::shared_ptr<const Kept> kept;
        {
            std::lock_guard lock(mutex_);
            if (auto found = entries_.find(doc.get()); found != entries_.end()) {
                kept = found->second;
            }
        }
        if (kept && kept->doc.lock() == doc && kept->registry.lock() == registry &&
            same_package(kept->package, package) && qel::fs::still_holds(kept->depends_on)) {
            return kept->outputs;
        }
        std::uint64_t frame = descriptor_root_generation();
        qel::fs::DependencyRecorder recorder;
        auto fresh = std::make_shared<const DocOutputs>(outputs_of(package, *doc));
        if (descriptor_root_generation() == frame) {
            auto entry =
                std::make_shared<const Kept>(Kept{doc, package, registry, recorder.take(), fresh});
            std::lock_guard lock(mutex_);
            if (entries_.size() >= max_entries) {
                std::erase_if(entries_, [](const auto& e) { return e.second->doc.expired(); });
            }
            entries_.insert_or_assign(doc.get(), std::move(entry));
        }
        return fresh;
    }

private:
    struct Kept {
        std::weak_ptr<const ImplDoc> doc;
        Package package;
        std::weak_ptr<const DescriptorRegistry> registry;
        qel::fs::Dependencies depends_on;
        std::shared_ptr<const DocOutputs> outputs;
    };
    static constexpr std::size_t max_entries = 256;
    std::mutex mutex_;
    std::unordered_map<const ImplDoc*, std::shared_ptr<const Kept>> entries_;
};

BufferOutputs& buffer_outputs() {
    static BufferOutputs outputs;
    return outputs;
}

class DiskDocsStore {
public:
    std::shared_ptr<DiskDocs> get(const Package& package,
                                  const std::shared_ptr<const DescriptorRegistry>& registry) {
        std::shared_ptr<DiskDocs> entry;
        {
            std::lock_guard lock(mutex_);
            if (auto found = entries_.find(package.root.native()); found != entries_.end()) {
                entry = found->second;
            }
        }
        if (entry && entry->registry == registry && same_package(entry->package, package) &&
            qel::fs::still_holds(entry->depends_on)) {
            return entry;
        }
        entry.reset(); // never hold the stale documents and the fresh ones at once
        auto fresh = std::make_shared<DiskDocs>();
        fresh->package = package;
        fresh->registry = registry;
        std::uint64_t frame = descriptor_root_generation();
        {
            qel::fs::DependencyRecorder recorder;
            RunState scratch;
            if (LoadDocsResult loaded =
                    load_workspace_index_docs(package, scratch, DocFindings::Skip);
                loaded.docs) {
                fresh->docs.reserve(loaded.docs->size());
                for (ImplDoc& doc : *loaded.docs) {
                    fresh->docs.push_back(std::make_shared<const ImplDoc>(std::move(doc)));
                }
                std::map<stdfs::path, DocRef, PathLess> ordered;
                for (const DocRef& doc : fresh->docs) {
                    ordered.insert_or_assign(ordered.end(), doc->path, doc);
                }
                fresh->by_path.reserve(ordered.size());
                for (auto& [path, doc] : ordered) {
                    fresh->by_path.push_back(std::move(doc));
                }
            } else {
                // The package is served without its documents on disk; say why.
                rpc::logger("qel_lsp")->warn("documents of package {} not loaded: {}",
                                             package.root.string(), loaded.error);
            }
            // Which files are copied depends on the files on disk alone, never on open texts.
            RunState assets;
            for (const GeneratedFile& asset :
                 plan_source_assets(package, assets, source_doc_probe(package))) {
                fresh->asset_paths.push_back(asset.path);
                fresh->asset_sources.push_back(package.root / asset.source.value_or(stdfs::path()));
            }
            fresh->asset_problems = std::move(assets.diagnostics);
            fresh->depends_on = recorder.take();
        }
        if (descriptor_root_generation() == frame) {
            std::lock_guard lock(mutex_);
            if (entries_.size() >= max_entries &&
                entries_.find(package.root.native()) == entries_.end()) {
                entries_.erase(entries_.begin());
            }
            entries_.insert_or_assign(package.root.native(), fresh);
        }
        return fresh;
    }

private:
    static constexpr std::size_t max_entries = 32;
    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<DiskDocs>> entries_;
};

DiskDocsStore& disk_docs_store() {
    static DiskDocsStore store;
    return store;
}

} // namespace

std::shared_ptr<const IndexParts> index_parts(const Package& package, const WorkspaceState& state) {
    std::shared_ptr<DiskDocs> disk = with_workspace_descriptor_root(
        package.root, [&] { return disk_docs_store().get(package, shared_registry()); });

    // The disk documents in path order with the open ones put over them: what a map by path
    // would hold, without building one at every keystroke.
    struct Entry {
        DocRef doc;
        std::size_t disk_at; // its place in `disk->by_path`; `not_on_disk` for an open document
    };
    constexpr std::size_t not_on_disk = static_cast<std::size_t>(-1);
    std::vector<Entry> docs;
    docs.reserve(disk->by_path.size() + state.open_files.size());
    for (std::size_t i = 0; i < disk->by_path.size(); ++i) {
        docs.push_back({disk->by_path[i], i});
    }
    for (auto& [path, doc] : open_document_overlays(package, state)) {
        auto at = std::lower_bound(
            docs.begin(), docs.end(), path,
            [](const Entry& e, const stdfs::path& p) { return PathLess{}(e.doc->path, p); });
        bool found = at != docs.end() && !PathLess{}(path, at->doc->path);
        if (!doc) {
            if (found) {
                docs.erase(at);
            }
        } else if (found) {
            *at = {std::move(doc), not_on_disk};
        } else {
            docs.insert(at, {std::move(doc), not_on_disk});
        }
    }

    auto parts = std::make_shared<IndexParts>();
    parts->docs.reserve(docs.size());
    with_workspace_descriptor_root(package.root, [&] {
        // Kept outputs belong to the registry the documents were read with.
        std::shared_ptr<const DescriptorRegistry> registry = shared_registry();
        std::shared_ptr<const DiskDocs::AllOutputs> kept;
        if (registry == disk->registry) {
            kept = disk->outputs_of_all();
        }
        for (const Entry& entry : docs) {
            std::shared_ptr<const DocOutputs> out =
                entry.disk_at == not_on_disk ? buffer_outputs().get(package, registry, entry.doc)
                : kept                       ? kept->by_path[entry.disk_at]
                       : std::make_shared<const DocOutputs>(outputs_of(package, *entry.doc));
            parts->docs.push_back(IndexPart{entry.doc, std::move(out)});
        }
    });
    parts->asset_paths = disk->asset_paths;
    parts->asset_sources = disk->asset_sources;
    parts->asset_problems = disk->asset_problems;
    parts->package_root = package.root;
    parts->manifest_path = package.root / ".qel" / "manifest.toml";
    return parts;
}

WorkspaceIndex index_from_parts(const std::shared_ptr<const IndexParts>& parts) {
    WorkspaceIndex index;
    std::vector<PlannedOutput> planned;
    for (const IndexPart& part : parts->docs) {
        const DocOutputs& out = *part.outputs;
        index.plan_problems.insert(index.plan_problems.end(), out.problems.begin(),
                                   out.problems.end());
        for (const stdfs::path& file : out.files) {
            planned.push_back({file, part.doc->path});
        }
        index.source_map.spans.insert(index.source_map.spans.end(), out.spans.begin(),
                                      out.spans.end());
        for (const stdfs::path& file : out.files) {
            index.generated_paths.insert(file);
        }
        if (!out.overview) {
            add_to_index(index, part.doc, out.module_path, out.module_id, out.names);
        }
        index.docs.insert_or_assign(index.docs.end(), part.doc->path, part.doc);
    }
    for (std::size_t i = 0; i < parts->asset_paths.size(); ++i) {
        index.generated_paths.insert(parts->asset_paths[i]);
        planned.push_back({parts->asset_paths[i], parts->asset_sources[i]});
    }
    index.plan_problems.insert(index.plan_problems.end(), parts->asset_problems.begin(),
                               parts->asset_problems.end());
    RunState shared;
    report_shared_output_paths(parts->package_root, planned, shared);
    index.plan_problems.insert(index.plan_problems.end(), shared.diagnostics.begin(),
                               shared.diagnostics.end());
    index.generated_paths.insert(parts->manifest_path);
    index.parts = parts;
    index.names_version = fresh_names_version();
    return index;
}

namespace {

// Everything but the spans: what decides the index's maps and generated paths.
bool same_entries(const DocOutputs& a, const DocOutputs& b) {
    return a.overview == b.overview && a.module_path == b.module_path &&
           a.module_id == b.module_id && a.names == b.names && a.files == b.files &&
           a.problems == b.problems;
}

} // namespace

bool patch_index(WorkspaceIndex& index, const std::shared_ptr<const IndexParts>& parts) {
    const std::shared_ptr<const IndexParts>& old = index.parts;
    if (!old || old->docs.size() != parts->docs.size() || old->asset_paths != parts->asset_paths ||
        old->asset_sources != parts->asset_sources ||
        old->asset_problems != parts->asset_problems ||
        old->manifest_path != parts->manifest_path) {
        return false;
    }
    std::vector<std::size_t> changed;
    bool renamed = false;
    for (std::size_t i = 0; i < parts->docs.size(); ++i) {
        const IndexPart& was = old->docs[i];
        const IndexPart& now = parts->docs[i];
        if (was.doc == now.doc && was.outputs == now.outputs) {
            continue;
        }
        if (was.doc->path.native() != now.doc->path.native() ||
            !same_entries(*was.outputs, *now.outputs)) {
            return false;
        }
        renamed = renamed || !named_alike(*was.doc, *now.doc);
        changed.push_back(i);
    }
    std::vector<std::size_t> offsets(old->docs.size() + 1, 0);
    for (std::size_t i = 0; i < old->docs.size(); ++i) {
        offsets[i + 1] = offsets[i] + old->docs[i].outputs->spans.size();
    }
    if (offsets.back() != index.source_map.spans.size()) {
        return false;
    }
    std::vector<SourceSpan>& spans = index.source_map.spans;
    // From the back, so the offsets of the documents before each one stay true.
    for (auto it = changed.rbegin(); it != changed.rend(); ++it) {
        std::size_t i = *it;
        const std::vector<SourceSpan>& fresh = parts->docs[i].outputs->spans;
        auto first = spans.begin() + static_cast<std::ptrdiff_t>(offsets[i]);
        auto last = spans.begin() + static_cast<std::ptrdiff_t>(offsets[i + 1]);
        if (static_cast<std::size_t>(last - first) == fresh.size()) {
            std::copy(fresh.begin(), fresh.end(), first);
        } else {
            first = spans.erase(first, last);
            spans.insert(first, fresh.begin(), fresh.end());
        }
        const DocRef& doc = parts->docs[i].doc;
        auto entry = index.docs.find(doc->path);
        if (entry == index.docs.end()) {
            return false; // cannot happen: the paths are those of the old parts
        }
        entry->second = doc;
    }
    index.parts = parts;
    if (renamed) {
        index.names_version = fresh_names_version();
    }
    // A new index version: module references are looked at again, once.
    index.module_references = std::make_shared<ModuleReferenceSlot>();
    return true;
}

} // namespace qel::lsp
