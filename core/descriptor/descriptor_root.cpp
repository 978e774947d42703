/*
 * Holds each thread's descriptor root together with a count of how often it was set. The count
 * goes up even when the same path is set again, and once more when a DescriptorRootScope puts the
 * previous root back, so a value cached inside a scope is not reused after it ends.
 */
#include "core/descriptor/descriptor_root.hpp"

#include "core/fs.hpp"
#include "core/paths.hpp"

namespace qel {

namespace stdfs = std::filesystem;

namespace {

struct RootState {
    std::optional<stdfs::path> root;
    std::uint64_t generation = 0;
};

RootState& root_state() {
    thread_local RootState state;
    return state;
}

} // namespace

std::optional<stdfs::path> workspace_descriptor_root() {
    return root_state().root;
}

std::optional<stdfs::path> effective_descriptor_root() {
    const RootState& state = root_state();
    if (state.root) {
        return state.root;
    }
    return fs::current_dir();
}

void set_workspace_descriptor_root(std::optional<stdfs::path> root) noexcept {
    RootState& state = root_state();
    state.root = std::move(root);
    ++state.generation;
}

std::uint64_t descriptor_root_generation() noexcept {
    return root_state().generation;
}

bool same_descriptor_root(const std::optional<stdfs::path>& a,
                          const std::optional<stdfs::path>& b) {
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a || paths_equal(*a, *b);
}

// The previous root is saved in the initialiser, before the body overwrites it; nested scopes thus
// unwind in reverse order.
DescriptorRootScope::DescriptorRootScope(std::optional<stdfs::path> root)
    : previous_(workspace_descriptor_root()) {
    set_workspace_descriptor_root(std::move(root));
}

DescriptorRootScope::~DescriptorRootScope() {
    set_workspace_descriptor_root(std::move(previous_));
}

} // namespace qel
