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
#include "lsp/workspace/coverable_docs.hpp"
#include "rpc/log.hpp"

#include <algorithm>
#include <future>
#include <map>
#include <mutex>
#include <optional>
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
    GenerationPlan plan = plan_outputs(package, doc, scratch, PlannedContent::PathsOnly);
    out.problems = std::move(scratch.diagnostics);
    out.spans = std::move(plan.source_map.spans);
    out.path = out.spans.empty() ? SharedPath(doc.path) : out.spans.front().markdown_path;
    for (const GeneratedFile& file : plan.files) {
        auto mapped = std::find_if(out.spans.begin(), out.spans.end(), [&](const SourceSpan& s) {
            return s.generated_path->native() == file.path.native();
        });
        out.files.push_back(mapped == out.spans.end() ? SharedPath(file.path)
                                                      : mapped->generated_path);
    }
    out.overview = is_overview_markdown_path(doc.path);
    if (!out.overview) {
        out.module_path = markdown_module_path_for_lang(doc.lang, doc.root_path);
        out.module_id = markdown_module_id_for_lang(doc.lang, doc.root_path);
        out.names = exported_names_of_doc(doc);
    }
    return out;
}

// The symbols of a document as read from disk, from the very text the load read, as the module
// references take them.
void add_symbols_as_read(DocOutputs& out, const Package& package, const ImplDoc& doc) {
    if (doc.text.value) {
        out.symbols = std::make_shared<const ModuleReferenceIndex>(
            document_symbols(doc.text.view(), package.config.label_overrides));
    }
}

DiskParts disk_parts(const std::vector<DocRef>& docs,
                     std::vector<std::shared_ptr<const DocOutputs>> outputs,
                     std::shared_ptr<const DiskParts::Read> read) {
    DiskParts parts;
    parts.read = std::move(read);
    parts.docs.reserve(docs.size());
    parts.span_offsets.reserve(docs.size() + 1);
    std::size_t offset = 0;
    for (std::size_t i = 0; i < docs.size(); ++i) {
        parts.span_offsets.push_back(offset);
        offset += outputs[i]->spans.size();
        parts.docs.push_back(IndexPart{docs[i], std::move(outputs[i])});
    }
    parts.span_offsets.push_back(offset);
    return parts;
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
    // The answers the load got, with the package's label overrides and `registry`.
    std::shared_ptr<const DiskParts::Read> read;
    std::vector<DocRef> docs;
    std::vector<DocRef> by_path; // `docs` in path order, one per path (the last read wins)
    std::vector<stdfs::path> asset_paths;
    std::vector<stdfs::path> asset_sources;
    std::vector<Diagnostic> asset_problems;

    std::mutex mutex;
    // Shared, so that looking one up copies no recorded answers.
    std::unordered_map<const ImplDoc*, std::shared_ptr<const KeptOutputs>> outputs;

    // The parts of every document of `by_path`, in that order, with the answers all of them
    // recorded: one check at a keystroke instead of one per document.
    struct AllOutputs {
        DiskParts parts;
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
                const DocRef& doc = by_path[missing[k]];
                // A helper's frame keeps only outputs worked out with the documents' registry.
                outs[missing[k]] =
                    shared_registry() == registry
                        ? fresh_outputs(doc)
                        : std::make_shared<const DocOutputs>(outputs_of(package, *doc));
            });
            fresh->parts = disk_parts(by_path, std::move(outs), read);
            fresh->depends_on = recorder.take_recorded();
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
    // The module names the tables of validation need are remembered on the way.
    std::shared_ptr<const DocOutputs> fresh_outputs(const DocRef& doc) {
        std::uint64_t frame = descriptor_root_generation();
        qel::fs::DependencyRecorder recorder;
        DocOutputs computed = outputs_of(package, *doc);
        add_symbols_as_read(computed, package, *doc);
        if (computed.overview) {
            logical_module_names_for(doc);
        } else {
            LogicalModuleNames own{computed.module_id, computed.module_path};
            logical_module_names_for(doc, &own);
        }
        auto fresh = std::make_shared<const DocOutputs>(std::move(computed));
        if (descriptor_root_generation() == frame) {
            std::lock_guard lock(mutex);
            outputs.insert_or_assign(doc.get(), std::make_shared<const KeptOutputs>(
                                                    KeptOutputs{recorder.take_recorded(), fresh}));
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
            auto entry = std::make_shared<const Kept>(
                Kept{doc, package, registry, recorder.take_recorded(), fresh});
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
            qel::fs::still_holds(entry->read->answers)) {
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
            // A source document just read from disk is one: it is not read again to say so.
            auto known = [&by_path = fresh->by_path](const stdfs::path& file) {
                auto at = std::lower_bound(by_path.begin(), by_path.end(), file,
                                           [](const DocRef& doc, const stdfs::path& p) {
                                               return PathLess{}(doc->path, p);
                                           });
                return at != by_path.end() && !PathLess{}(file, (*at)->path) && !(*at)->is_test;
            };
            RunState assets;
            for (const GeneratedFile& asset :
                 plan_source_assets(package, assets, source_doc_probe(package), known)) {
                fresh->asset_paths.push_back(asset.path);
                fresh->asset_sources.push_back(package.root / asset.source.value_or(stdfs::path()));
            }
            fresh->asset_problems = std::move(assets.diagnostics);
            fresh->read = std::make_shared<const DiskParts::Read>(
                DiskParts::Read{recorder.take_recorded(), package.config.label_overrides});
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
    auto parts = std::make_shared<IndexParts>();
    with_workspace_descriptor_root(package.root, [&] {
        // Kept outputs belong to the registry the documents were read with.
        std::shared_ptr<const DescriptorRegistry> registry = shared_registry();
        if (registry == disk->registry) {
            std::shared_ptr<const DiskDocs::AllOutputs> kept = disk->outputs_of_all();
            parts->disk = std::shared_ptr<const DiskParts>(kept, &kept->parts);
        } else {
            std::vector<std::shared_ptr<const DocOutputs>> outs;
            outs.reserve(disk->by_path.size());
            for (const DocRef& doc : disk->by_path) {
                outs.push_back(std::make_shared<const DocOutputs>(outputs_of(package, *doc)));
            }
            parts->disk = std::make_shared<const DiskParts>(
                disk_parts(disk->by_path, std::move(outs), nullptr));
        }
        // The open documents by path; a later one of the same path wins, as it would in a map.
        std::map<stdfs::path, DocRef, PathLess> open;
        for (auto& [path, doc] : open_document_overlays(package, state)) {
            open.insert_or_assign(std::move(path), std::move(doc));
        }
        const std::vector<IndexPart>& on_disk = parts->disk->docs;
        for (auto& [path, doc] : open) {
            auto at = std::lower_bound(on_disk.begin(), on_disk.end(), path,
                                       [](const IndexPart& e, const stdfs::path& p) {
                                           return PathLess{}(e.doc->path, p);
                                       });
            bool found = at != on_disk.end() && !PathLess{}(path, at->doc->path);
            if (!doc && !found) {
                continue; // nothing to hide
            }
            OpenPart part;
            part.at = static_cast<std::size_t>(at - on_disk.begin());
            part.adds = !found;
            part.path = path;
            if (doc) {
                part.part.outputs = buffer_outputs().get(package, registry, doc);
                part.part.doc = std::move(doc);
            }
            parts->open.push_back(std::move(part));
        }
    });
    parts->asset_paths = disk->asset_paths;
    parts->asset_sources = disk->asset_sources;
    parts->asset_problems = disk->asset_problems;
    parts->package_root = package.root;
    parts->manifest_path = package.root / ".qel" / "manifest.toml";
    return parts;
}

namespace {

// Below this many documents a second thread costs more than it saves.
constexpr std::size_t min_parts_for_two_threads = 256;

// The spans, the generated paths and the symbols of the parts: fields nothing else touches. Answers
// whether a path was planned twice, which shows while the paths go into the set, so the usual
// package, where every path is planned once, pays nothing more for the report of such paths.
bool add_spans_and_paths(WorkspaceIndex& index, const IndexParts& parts,
                         const std::vector<const IndexPart*>& all) {
    std::size_t spans = 0;
    for (const IndexPart* part : all) {
        spans += part->outputs->spans.size();
    }
    index.source_map.spans.reserve(spans);
    bool shared_paths = false;
    for (const IndexPart* part : all) {
        const DocOutputs& out = *part->outputs;
        index.source_map.spans.insert(index.source_map.spans.end(), out.spans.begin(),
                                      out.spans.end());
        for (const SharedPath& file : out.files) {
            shared_paths = !index.generated_paths.insert(file).second || shared_paths;
        }
        if (!out.overview) {
            add_symbols(index, out.path, out.module_path, out.names);
        }
    }
    for (const stdfs::path& asset : parts.asset_paths) {
        shared_paths = !index.generated_paths.insert(asset).second || shared_paths;
    }
    index.generated_paths.insert(parts.manifest_path);
    return shared_paths;
}

// The plan problems, the documents by path and what each exposes (but its symbols).
void add_entries(WorkspaceIndex& index, const IndexParts& parts,
                 const std::vector<const IndexPart*>& all) {
    std::size_t problems = parts.asset_problems.size();
    for (const IndexPart* part : all) {
        problems += part->outputs->problems.size();
    }
    index.plan_problems.reserve(problems);
    for (const IndexPart* part : all) {
        const DocOutputs& out = *part->outputs;
        index.plan_problems.insert(index.plan_problems.end(), out.problems.begin(),
                                   out.problems.end());
        if (!out.overview) {
            add_exposures(index, out.path, out.module_path, out.module_id, out.names);
        }
        index.docs.insert_or_assign(index.docs.end(), part->doc->path, part->doc);
    }
    index.plan_problems.insert(index.plan_problems.end(), parts.asset_problems.begin(),
                               parts.asset_problems.end());
}

// Two sources planned to one output path, each reported after the other plan problems.
void add_shared_output_problems(WorkspaceIndex& index, const IndexParts& parts,
                                const std::vector<const IndexPart*>& all) {
    std::vector<PlannedOutput> planned;
    for (const IndexPart* part : all) {
        for (const SharedPath& file : part->outputs->files) {
            planned.push_back({file, part->doc->path});
        }
    }
    for (std::size_t i = 0; i < parts.asset_paths.size(); ++i) {
        planned.push_back({parts.asset_paths[i], parts.asset_sources[i]});
    }
    RunState shared;
    report_shared_output_paths(parts.package_root, planned, shared);
    index.plan_problems.insert(index.plan_problems.end(), shared.diagnostics.begin(),
                               shared.diagnostics.end());
}

} // namespace

WorkspaceIndex index_from_parts(const std::shared_ptr<const IndexParts>& parts) {
    WorkspaceIndex index;
    std::vector<const IndexPart*> all;
    all.reserve(parts->disk->docs.size() + parts->open.size());
    for_each_part(*parts, [&](const IndexPart& part) { all.push_back(&part); });
    // The two halves fill disjoint fields of the index and cost about the same, so at start-up,
    // when every package is built from scratch, they run side by side.
    bool shared_paths = false;
    if (all.size() >= min_parts_for_two_threads) {
        std::future<bool> paths =
            std::async(std::launch::async, [&] { return add_spans_and_paths(index, *parts, all); });
        add_entries(index, *parts, all);
        shared_paths = paths.get();
    } else {
        shared_paths = add_spans_and_paths(index, *parts, all);
        add_entries(index, *parts, all);
    }
    if (shared_paths) {
        add_shared_output_problems(index, *parts, all);
    }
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

// A document whose part differs between two parts objects, with where its spans are in the index
// made from the older one.
struct ChangedPart {
    std::size_t first_span = 0;
    std::size_t span_count = 0;
    const IndexPart* now = nullptr;
};

// What a patch from `old` to `now` changes, when both hold the same documents and each part that
// differs only in its spans and parsed form; none otherwise.
struct PatchPlan {
    std::vector<ChangedPart> changed; // in path order
    std::size_t old_spans = 0;        // how many spans the index made from `old` holds
    bool renamed = false;
};

// One part of each: the same document unless only its parsed form and spans differ.
bool add_if_changed(const IndexPart& was, const IndexPart& now, std::size_t first_span,
                    PatchPlan& plan) {
    if (was.doc == now.doc && was.outputs == now.outputs) {
        return true;
    }
    if (was.doc->path.native() != now.doc->path.native() ||
        !same_entries(*was.outputs, *now.outputs)) {
        return false;
    }
    plan.renamed = plan.renamed || !named_alike(*was.doc, *now.doc);
    plan.changed.push_back({first_span, was.outputs->spans.size(), &now});
    return true;
}

// Both read from the same disk documents: only the open ones are compared, walking both lists in
// path order. A document open on one side only is compared with its disk part on the other.
std::optional<PatchPlan> plan_over_same_disk(const IndexParts& old, const IndexParts& now) {
    const DiskParts& disk = *now.disk;
    PatchPlan plan;
    // How far the spans of the open documents so far moved those after them in the old index.
    std::ptrdiff_t moved = 0;
    auto first_span = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(disk.span_offsets[at]) + moved);
    };
    auto was = old.open.begin();
    auto is = now.open.begin();
    while (was != old.open.end() || is != now.open.end()) {
        bool old_side =
            is == now.open.end() || (was != old.open.end() && !PathLess{}(is->path, was->path));
        bool new_side =
            was == old.open.end() || (is != now.open.end() && !PathLess{}(was->path, is->path));
        if (old_side && new_side) {
            if (was->at != is->at || was->adds != is->adds ||
                static_cast<bool>(was->part.doc) != static_cast<bool>(is->part.doc)) {
                return std::nullopt;
            }
        } else if ((old_side ? was->adds || !was->part.doc : is->adds || !is->part.doc)) {
            return std::nullopt; // a document comes or goes
        }
        std::size_t at = old_side ? was->at : is->at;
        const IndexPart& before = old_side ? was->part : disk.docs[at];
        const IndexPart& after = new_side ? is->part : disk.docs[at];
        if (before.doc && !add_if_changed(before, after, first_span(at), plan)) {
            return std::nullopt;
        }
        if (old_side) {
            std::size_t own = was->part.doc ? was->part.outputs->spans.size() : 0;
            std::size_t covered =
                was->adds ? 0 : disk.span_offsets[was->at + 1] - disk.span_offsets[was->at];
            moved += static_cast<std::ptrdiff_t>(own) - static_cast<std::ptrdiff_t>(covered);
            ++was;
        }
        if (new_side) {
            ++is;
        }
    }
    plan.old_spans =
        static_cast<std::size_t>(static_cast<std::ptrdiff_t>(disk.span_offsets.back()) + moved);
    return plan;
}

// Every document compared, in path order.
std::optional<PatchPlan> plan_over_all(const IndexParts& old, const IndexParts& now) {
    std::vector<const IndexPart*> was;
    std::vector<const IndexPart*> is;
    for_each_part(old, [&](const IndexPart& part) { was.push_back(&part); });
    for_each_part(now, [&](const IndexPart& part) { is.push_back(&part); });
    if (was.size() != is.size()) {
        return std::nullopt;
    }
    PatchPlan plan;
    for (std::size_t i = 0; i < was.size(); ++i) {
        if (!add_if_changed(*was[i], *is[i], plan.old_spans, plan)) {
            return std::nullopt;
        }
        plan.old_spans += was[i]->outputs->spans.size();
    }
    return plan;
}

} // namespace

bool patch_index(WorkspaceIndex& index, const std::shared_ptr<const IndexParts>& parts) {
    const std::shared_ptr<const IndexParts>& old = index.parts;
    if (!old || old->asset_paths != parts->asset_paths ||
        old->asset_sources != parts->asset_sources ||
        old->asset_problems != parts->asset_problems ||
        old->manifest_path != parts->manifest_path) {
        return false;
    }
    std::optional<PatchPlan> plan =
        old->disk == parts->disk ? plan_over_same_disk(*old, *parts) : plan_over_all(*old, *parts);
    if (!plan || plan->old_spans != index.source_map.spans.size()) {
        return false;
    }
    std::vector<SourceSpan>& spans = index.source_map.spans;
    // From the back, so the places of the documents before each one stay true.
    for (auto it = plan->changed.rbegin(); it != plan->changed.rend(); ++it) {
        const std::vector<SourceSpan>& fresh = it->now->outputs->spans;
        auto first = spans.begin() + static_cast<std::ptrdiff_t>(it->first_span);
        auto last = first + static_cast<std::ptrdiff_t>(it->span_count);
        if (it->span_count == fresh.size()) {
            std::copy(fresh.begin(), fresh.end(), first);
        } else {
            first = spans.erase(first, last);
            spans.insert(first, fresh.begin(), fresh.end());
        }
        const DocRef& doc = it->now->doc;
        auto entry = index.docs.find(doc->path);
        if (entry == index.docs.end()) {
            return false; // cannot happen: the paths are those of the old parts
        }
        entry->second = doc;
    }
    index.parts = parts;
    if (plan->renamed) {
        index.names_version = fresh_names_version();
    }
    // A new index version: module references are looked at again, once.
    index.module_references = std::make_shared<ModuleReferenceSlot>();
    return true;
}

} // namespace qel::lsp
