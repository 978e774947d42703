/*
 * Keeps file contents in memory for all threads behind one mutex, as a list ordered by use with an
 * index by path, and drops an entry once its file shows another identity.
 */
#include "core/fs_cache.hpp"

#include <list>
#include <mutex>
#include <unordered_map>

namespace qel::fs {

namespace {

struct Entry {
    std::string path;
    FileIdentity identity;
    KeptBytes kept;
};

// `bytes` is the sum of the sizes in `order`, and each entry there has one in `by_path`.
struct TextCache {
    std::mutex mutex;
    std::list<Entry> order; // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> by_path;
    std::size_t bytes = 0;

    void erase(std::list<Entry>::iterator it) {
        bytes -= it->kept.bytes->size();
        // The index goes first, because its key is read from the entry that the next line
        // destroys.
        by_path.erase(it->path);
        order.erase(it);
    }
};

TextCache& cache() {
    static TextCache c;
    return c;
}

} // namespace

KeptBytes cached_bytes(const std::filesystem::path& path, const FileIdentity& identity) {
    TextCache& c = cache();
    std::lock_guard lock(c.mutex);
    auto found = c.by_path.find(path.native());
    if (found == c.by_path.end()) {
        return {};
    }
    if (found->second->identity != identity) {
        c.erase(found->second);
        return {};
    }
    // Splicing moves the entry without invalidating the iterator in the index.
    c.order.splice(c.order.begin(), c.order, found->second);
    return found->second->kept;
}

void keep_bytes(const std::filesystem::path& path, const FileIdentity& identity, KeptBytes kept) {
    // The limit is 12 MiB of 96, so one big file cannot push out most others.
    if (!kept.bytes || kept.bytes->size() > text_cache_capacity / 8) {
        return;
    }
    TextCache& c = cache();
    std::lock_guard lock(c.mutex);
    if (auto found = c.by_path.find(path.native()); found != c.by_path.end()) {
        c.erase(found->second);
    }
    c.bytes += kept.bytes->size();
    c.order.push_front(Entry{path.native(), identity, std::move(kept)});
    c.by_path.emplace(path.native(), c.order.begin());
    while (c.bytes > text_cache_capacity && !c.order.empty()) {
        c.erase(std::prev(c.order.end()));
    }
}

} // namespace qel::fs
