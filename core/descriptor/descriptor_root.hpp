#pragma once

// The descriptor root in force on this thread, and the per-thread caches keyed by it.
//
// Everything that depends on descriptors runs inside `with_workspace_descriptor_root`, which
// sets the root for the thread, runs the operation to completion on that thread and puts the
// previous root back, also when the operation throws. Setting a root empties every cache, so
// each frame reads the descriptor files afresh on first use and then shares that result; edits
// to descriptor files take effect at the next frame without any file watching.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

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
        auto fresh = std::make_shared<const T>(std::forward<Load>(load)(root));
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
