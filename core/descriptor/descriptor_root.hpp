#pragma once

// The descriptor root in force on this thread, and the per-thread caches keyed by it.
//
// Everything that depends on descriptors runs inside `with_workspace_descriptor_root`, which
// sets the root for the thread, runs the operation to completion on that thread and puts the
// previous root back, also when the operation throws. Setting a root empties every cache, so
// each frame reads the descriptor files afresh on first use and then shares that result; edits
// to descriptor files take effect at the next frame without any file watching.

#include "core/cache_switch.hpp"
#include "core/descriptor/descriptor_diagnostics.hpp"
#include "core/fs_deps.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace qel {

// The root set on this thread, if any.
std::optional<std::filesystem::path> workspace_descriptor_root();

// The root registries are loaded for: the one set on this thread, else the current directory
// (none when that cannot be determined).
std::optional<std::filesystem::path> effective_descriptor_root();

// Sets this thread's root and empties its descriptor caches.
void set_workspace_descriptor_root(std::optional<std::filesystem::path> root) noexcept;

// Counts the root changes on this thread. Caches remember the count they were filled at, so
// setting a root empties all of them, including caches defined by later modules, without this
// module knowing each one.
std::uint64_t descriptor_root_generation() noexcept;

// Equal roots: both absent, or both present and equal component by component.
bool same_descriptor_root(const std::optional<std::filesystem::path>& a,
                          const std::optional<std::filesystem::path>& b);

// Sets a root for the lifetime of the object and restores the previous one on every exit.
class DescriptorRootScope {
public:
    explicit DescriptorRootScope(std::optional<std::filesystem::path> root);
    ~DescriptorRootScope();
    DescriptorRootScope(const DescriptorRootScope&) = delete;
    DescriptorRootScope& operator=(const DescriptorRootScope&) = delete;

private:
    std::optional<std::filesystem::path> previous_;
};

// Runs `operation` with `root` as this thread's descriptor root and returns its result. The
// operation must not suspend or hand work to another thread: the root is per thread.
template <class Operation>
decltype(auto) with_workspace_descriptor_root(std::optional<std::filesystem::path> root,
                                              Operation&& operation) {
    DescriptorRootScope scope(std::move(root));
    if constexpr (std::is_void_v<std::invoke_result_t<Operation&&>>) {
        std::forward<Operation>(operation)();
    } else {
        // A returned value is materialised before the scope restores the previous root.
        std::invoke_result_t<Operation&&> result = std::forward<Operation>(operation)();
        return result;
    }
}

// Loaded values shared by all threads, one per root, each with the file-system answers its load
// depended on and the problems it reported.
template <class T> class SharedDescriptorStore {
public:
    template <class Load>
    std::shared_ptr<const T> get(const std::optional<std::filesystem::path>& root, Load&& load) {
        std::string key = root ? "+" + root->native() : std::string("-");
        std::shared_ptr<const Entry> entry;
        {
            std::lock_guard lock(mutex_);
            if (auto found = entries_.find(key); found != entries_.end()) {
                entry = found->second;
            }
        }
        fs::RecordingPause pause;
        if (entry && fs::still_holds(entry->depends_on)) {
            for (const Diagnostic& d : entry->reported) {
                push_descriptor_diagnostic(d);
            }
            return entry->value;
        }
        auto fresh = std::make_shared<Entry>();
        {
            DescriptorDiagnosticCapture capture;
            fs::DependencyRecorder recorder;
            fresh->value = std::make_shared<const T>(std::forward<Load>(load)(root));
            fresh->depends_on = recorder.take_recorded();
            fresh->reported = capture.take();
        }
        std::lock_guard lock(mutex_);
        if (entries_.size() >= max_entries && entries_.find(key) == entries_.end()) {
            entries_.erase(entries_.begin());
        }
        entries_.insert_or_assign(key, fresh);
        return fresh->value;
    }

private:
    struct Entry {
        std::shared_ptr<const T> value;
        fs::Dependencies depends_on;
        std::vector<Diagnostic> reported;
    };
    static constexpr std::size_t max_entries = 64;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const Entry>> entries_;
};

// One cached value per thread for the current root. Declare instances `thread_local`. The
// value is shared read-only, so handing it out is as good as a copy and costs nothing.
template <class T> class DescriptorRootCache {
public:
    template <class Load> std::shared_ptr<const T> get(Load&& load) {
        std::uint64_t generation = descriptor_root_generation();
        std::optional<std::filesystem::path> root = effective_descriptor_root();
        if (value_ && generation_ == generation && same_descriptor_root(root_, root)) {
            return value_;
        }
        value_.reset(); // never hold the stale value and the fresh one at once
        std::shared_ptr<const T> fresh;
        if (caching_enabled()) {
            static SharedDescriptorStore<T> store;
            fresh = store.get(root, std::forward<Load>(load));
        } else {
            fresh = std::make_shared<const T>(std::forward<Load>(load)(root));
        }
        root_ = std::move(root);
        value_ = fresh;
        generation_ = generation;
        return fresh;
    }

private:
    std::optional<std::filesystem::path> root_;
    std::shared_ptr<const T> value_;
    std::uint64_t generation_ = 0;
};

} // namespace qel
