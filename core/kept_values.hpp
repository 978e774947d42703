#pragma once

// Values worked out from objects that do not change while they live: a text handed out by the
// cache of file contents, a parsed document, a descriptor registry. A value is kept under its key
// for as long as the very objects it came from live; the entry watches them without keeping them
// alive, so an object that died is never asked about again, and a new object at its address is
// another object. With caches off every call works the value out afresh: the switch is asked
// here, not by the memos' users.

#include "core/cache_switch.hpp"

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace qel {

// `Sources` is how many objects each value comes from.
template <class Key, class Value, std::size_t Sources, class Hash = std::hash<Key>>
class KeptValues {
public:
    // Past `max_entries`, the entries whose objects died go first, then all of them.
    explicit KeptValues(std::size_t max_entries) : max_entries_(max_entries) {}

    // What `make()` gives for `from`, the objects it reads, kept under `key` while they live.
    template <class Make, class... From>
    requires(sizeof...(From) == Sources) Value
        get(const Key& key, Make&& make, const std::shared_ptr<From>&... from) {
        if (!caching_enabled()) {
            return make();
        }
        Watched watched{Source{from, from.get()}...};
        {
            std::lock_guard lock(mutex_);
            if (auto found = entries_.find(key);
                found != entries_.end() && still(found->second.from, watched)) {
                return found->second.value;
            }
        }
        Value value = make();
        std::lock_guard lock(mutex_);
        if (entries_.size() >= max_entries_) {
            std::erase_if(entries_, [](const auto& entry) { return gone(entry.second.from); });
            if (entries_.size() >= max_entries_) {
                entries_.clear();
            }
        }
        entries_.insert_or_assign(key, Entry{std::move(watched), value});
        return value;
    }

private:
    struct Source {
        std::weak_ptr<const void> object;
        const void* address = nullptr; // none for a source that was null
    };
    using Watched = std::array<Source, Sources>;

    // Whether the kept sources are the very objects now given, each still alive.
    static bool still(const Watched& kept, const Watched& now) {
        for (std::size_t i = 0; i < Sources; ++i) {
            if (kept[i].address != now[i].address ||
                (kept[i].address != nullptr && kept[i].object.lock().get() != kept[i].address)) {
                return false;
            }
        }
        return true;
    }

    static bool gone(const Watched& kept) {
        for (const Source& source : kept) {
            if (source.address != nullptr && source.object.expired()) {
                return true;
            }
        }
        return false;
    }

    struct Entry {
        Watched from;
        Value value;
    };

    const std::size_t max_entries_;
    std::mutex mutex_;
    std::unordered_map<Key, Entry, Hash> entries_;
};

} // namespace qel
