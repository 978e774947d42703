/*
 * Works out which source documents of a package test documents may name, and keeps the last table
 * of a package for reuse. A request goes through the memo, which hands back its stored table while
 * the registry, the source root and the document names are unchanged; otherwise the index is
 * walked again and the documents below the source root are added. Their names are remembered
 * separately, per document object, so a rebuilt table can still reuse them.
 */
#include "lsp/workspace/coverable_docs.hpp"

#include "core/cache_switch.hpp"
#include "core/descriptor/lang_resolution.hpp"
#include "core/descriptor/markdown_module_path.hpp"
#include "core/descriptor/registry.hpp"
#include "core/kept_values.hpp"
#include "core/markdown/discovery/candidate_paths.hpp"
#include "core/markdown/module_refs.hpp"
#include "core/paths.hpp"

#include <mutex>
#include <string>
#include <unordered_map>

namespace qel::lsp {

namespace {

std::shared_ptr<const CoverableSourceDocs> compute(const WorkspaceIndex& index,
                                                   const Package& package) {
    std::filesystem::path source_root = source_markdown_root(package);
    auto table = std::make_shared<CoverableSourceDocs>();
    // Three names per document, mostly distinct.
    table->langs.reserve(index.docs.size());
    table->by_reference.reserve(3 * index.docs.size());
    for (const auto& [path, doc] : index.docs) {
        if (path_starts_with(path, source_root)) {
            LogicalModuleNames names = logical_module_names_for(doc);
            add_coverable_source_doc(*table, doc->lang, std::move(names.id), std::move(names.path),
                                     path_lossy(doc->root_path));
        }
    }
    return table;
}

// The last table of each package, with what it was worked out from.
class CoverableMemo {
public:
    // The mutex is held only to look up and to store, not while a table is built. Two threads that
    // miss together may both build one; each returns its own, and the later store stays.
    std::shared_ptr<const CoverableSourceDocs> get(const WorkspaceIndex& index,
                                                   const Package& package) {
        std::shared_ptr<const DescriptorRegistry> registry = shared_registry();
        std::string source_root = source_markdown_root(package).native();
        // A counted reference keeps the entry alive once the lock is released, even if another
        // thread replaces or evicts it meanwhile.
        std::shared_ptr<const Entry> entry;
        {
            std::lock_guard lock(mutex_);
            if (auto found = entries_.find(package.root.native()); found != entries_.end()) {
                entry = found->second;
            }
        }
        // The registry can be compared by address: the entry keeps it alive, so the address cannot
        // pass to another registry.
        if (entry && entry->registry == registry && entry->source_root == source_root) {
            // Version 0 proves nothing and falls through to the document comparison.
            if (index.names_version != 0 && entry->names_version == index.names_version) {
                return entry->table;
            }
            if (same_docs(*entry, index)) {
                // Stored entries are shared and const, so the new version goes into a copy. With 7
                // stored and an index at 8 whose names are alike, this call walks the documents
                // once and the next one at 8 returns above.
                auto seen = std::make_shared<Entry>(*entry);
                seen->names_version = index.names_version;
                remember(package, seen);
                return entry->table;
            }
        }
        auto fresh = std::make_shared<Entry>();
        fresh->registry = registry;
        fresh->source_root = std::move(source_root);
        fresh->docs.reserve(index.docs.size());
        for (const auto& [path, doc] : index.docs) {
            fresh->docs.push_back(doc);
        }
        fresh->names_version = index.names_version;
        fresh->table = compute(index, package);
        remember(package, fresh);
        return fresh->table;
    }

private:
    struct Entry {
        std::shared_ptr<const DescriptorRegistry> registry;
        std::string source_root;
        std::uint64_t names_version = 0; // of the index last found to hold `docs`
        std::vector<DocRef> docs;        // every document of the index, in path order
        std::shared_ptr<const CoverableSourceDocs> table;
    };

    // The documents are named as they were (`named_alike`): the table holds their names only.
    static bool same_docs(const Entry& entry, const WorkspaceIndex& index) {
        // Equal sizes let both sequences be walked in step without `kept` running past its end.
        if (entry.docs.size() != index.docs.size()) {
            return false;
        }
        auto kept = entry.docs.begin();
        for (const auto& [path, doc] : index.docs) {
            const DocRef& old = *kept++;
            if (old != doc && !named_alike(*old, *doc)) {
                return false;
            }
        }
        return true;
    }

    void remember(const Package& package, std::shared_ptr<const Entry> entry) {
        std::lock_guard lock(mutex_);
        // At 32 packages a new one pushes out whichever entry the map lists first, not the oldest;
        // a package already present is replaced without that. An evicted table is simply built
        // again.
        if (entries_.size() >= max_entries && !entries_.contains(package.root.native())) {
            entries_.erase(entries_.begin());
        }
        entries_.insert_or_assign(package.root.native(), std::move(entry));
    }

    static constexpr std::size_t max_entries = 32;
    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const Entry>> entries_;
};

} // namespace

LogicalModuleNames logical_module_names_for(const DocRef& doc, const LogicalModuleNames* own) {
    // Room for the documents of the largest workspaces; past it, those that died go first.
    static KeptValues<const ImplDoc*, LogicalModuleNames, 2> kept(65536);
    return kept.get(
        doc.get(),
        [&] {
            Lang lang = resolve_markdown_lang(doc->path).value_or(doc->lang);
            // `own` was worked out for the document's own language, so it serves only when the
            // name resolves to that same language or to none.
            if (own != nullptr && lang == doc->lang) {
                return *own;
            }
            return LogicalModuleNames{markdown_module_id_for_lang(lang, doc->root_path),
                                      markdown_module_path_for_lang(lang, doc->root_path)};
        },
        doc, shared_registry());
}

std::shared_ptr<const CoverableSourceDocs> coverable_sources_for(const WorkspaceIndex& index,
                                                                 const Package& package) {
    if (!caching_enabled()) {
        return compute(index, package);
    }
    static CoverableMemo memo;
    return memo.get(index, package);
}

} // namespace qel::lsp
