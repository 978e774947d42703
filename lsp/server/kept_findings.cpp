#include "lsp/server/kept_findings.hpp"

#include "core/cache_switch.hpp"
#include "core/config/layered_config.hpp"
#include "core/descriptor/descriptor_root.hpp"
#include "core/descriptor/registry.hpp"
#include "core/package_manager/registry.hpp"
#include "core/paths.hpp"
#include "lsp/index/module_index.hpp"
#include "lsp/workspace/coverable_docs.hpp"
#include "lsp/workspace/resolution.hpp"
#include "rpc/message.hpp"

namespace qel::lsp {

bool FindingsInputs::same_as(const FindingsInputs& now) const {
    return encoding == now.encoding && packages_version == now.packages_version &&
           text == now.text && config_buffers == now.config_buffers && doc.is(now.doc) &&
           references.is(now.references) && coverable.is(now.coverable) &&
           registry.is(now.registry) && package_managers.is(now.package_managers) &&
           plan_problems == now.plan_problems;
}

namespace {

// Whether validating the document reads the table of the package's coverable source documents:
// a test document does (its Covers entries, and its language when it has no suffix), and so may
// a document the package's roots do not place. A document below the source root is a source
// document, whose findings do not depend on the table, and working the table out is most of
// what opening the first document of a large package costs.
bool reads_coverable_sources(const Package& package, const std::filesystem::path& path) {
    return path_starts_with(path, test_markdown_root(package)) ||
           !path_starts_with(path, source_markdown_root(package));
}

} // namespace

std::optional<FindingsInputs> findings_inputs(const std::filesystem::path& path,
                                              const std::string& text, const WorkspaceState& state,
                                              PositionEncoding encoding, PackageInputs* shared) {
    if (is_config_file(path)) {
        return std::nullopt;
    }
    const PackageState* package_state = state.package_for_path(path);
    if (package_state == nullptr) {
        return std::nullopt;
    }
    FindingsInputs inputs;
    inputs.text = text;
    inputs.encoding = encoding;
    inputs.packages_version = state.packages_version;
    for (const auto& [uri, open] : state.open_files) {
        if (is_config_file(open.path)) {
            inputs.config_buffers.emplace_back(open.path.native(), open.generation);
        }
    }
    const WorkspaceIndex& index = package_state->index;
    if (auto found = index.docs.find(path); found != index.docs.end()) {
        inputs.doc = InputObject(found->second);
    }
    for (const Diagnostic& d : index.plan_problems) {
        if (paths_equal(d.path, path)) {
            inputs.plan_problems.push_back(d);
        }
    }
    std::optional<std::filesystem::path> root = descriptor_root_for_path(path, &state);
    PackageInputs::Key key{package_state, index.module_references, state.text_generation,
                           state.packages_version, root};
    if (shared != nullptr && shared->key_ == key) {
        inputs.references = shared->references_;
        inputs.registry = shared->registry_;
        inputs.package_managers = shared->package_managers_;
        if (reads_coverable_sources(shared->package_, path)) {
            if (!shared->coverable_) {
                DescriptorRootScope scope(std::move(root));
                shared->coverable_ = InputObject(coverable_sources_for(index, shared->package_));
            }
            inputs.coverable = *shared->coverable_;
        }
        return inputs;
    }
    // As validation asks for them: in the document's descriptor frame, with the package's
    // configuration as the open buffers make it.
    DescriptorRootScope scope(root);
    inputs.registry = InputObject(shared_registry());
    inputs.package_managers = InputObject(shared_package_manager_registry());
    Package package = package_state->package;
    package.config = state.effective_config_for_package(*package_state);
    std::optional<InputObject> coverable;
    if (reads_coverable_sources(package, path)) {
        coverable = InputObject(coverable_sources_for(index, package));
        inputs.coverable = *coverable;
    }
    if (package.config.markdown_links) {
        inputs.references = InputObject(module_references_for(index, package, state));
    }
    if (shared != nullptr) {
        shared->key_ = std::move(key);
        shared->package_ = std::move(package);
        shared->references_ = inputs.references;
        shared->coverable_ = std::move(coverable);
        shared->registry_ = inputs.registry;
        shared->package_managers_ = inputs.package_managers;
    }
    return inputs;
}

struct KeptFindings::Entry {
    FindingsInputs inputs;
    fs::Dependencies read;
    rpc::Json diagnostics;
};

std::optional<rpc::Json> KeptFindings::find(const std::string& uri, const FindingsInputs& now) {
    if (!caching_enabled()) {
        return std::nullopt;
    }
    std::shared_ptr<const Entry> entry;
    {
        std::lock_guard lock(mutex_);
        if (auto found = entries_.find(uri); found != entries_.end()) {
            entry = found->second;
        }
    }
    if (!entry || !entry->inputs.same_as(now) || !fs::still_holds(entry->read)) {
        return std::nullopt;
    }
    return entry->diagnostics;
}

void KeptFindings::keep(const std::string& uri, FindingsInputs inputs, fs::Dependencies read,
                        const rpc::Json& diagnostics) {
    if (!caching_enabled()) {
        return;
    }
    auto entry = std::make_shared<Entry>(Entry{std::move(inputs), std::move(read), diagnostics});
    std::lock_guard lock(mutex_);
    // Entries are forgotten when their documents close; this bounds what a validation racing
    // a close could leave behind.
    if (entries_.size() >= max_entries && !entries_.contains(uri)) {
        entries_.clear();
    }
    entries_.insert_or_assign(uri, std::move(entry));
}

void KeptFindings::forget(const std::string& uri) {
    std::lock_guard lock(mutex_);
    entries_.erase(uri);
}

} // namespace qel::lsp
