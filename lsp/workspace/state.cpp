#include "lsp/workspace/state.hpp"

#include "core/config/layered_config.hpp"
#include "core/config/merge_config.hpp"
#include "core/fs.hpp"
#include "rpc/uri.hpp"

#include <algorithm>
#include <atomic>
#include <string_view>

namespace qel::lsp {

namespace fs = std::filesystem;

std::uint64_t fresh_names_version() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

const PackageState* WorkspaceState::package_for_path(const fs::path& path) const {
    const PackageState* best = nullptr;
    std::size_t best_depth = 0;
    for (const PackageState& p : packages) {
        if (!path_starts_with(path, p.package.root)) {
            continue;
        }
        std::size_t depth = component_count(p.package.root);
        if (best == nullptr || depth >= best_depth) {
            best = &p;
            best_depth = depth;
        }
    }
    return best;
}

namespace {

// The last name of a path, trailing separators left out ("" for a root). Paths that are equal
// component-wise have the same last name, and comparing names is much cheaper.
std::string_view last_name(const fs::path& path) {
    std::string_view text = path.native();
    while (!text.empty() && text.back() == '/') {
        text.remove_suffix(1);
    }
    std::size_t slash = text.rfind('/');
    return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

} // namespace

const OpenFile* WorkspaceState::open_file_for_path(const fs::path& path) const {
    const std::string_view name = last_name(path);
    for (const auto& [uri, file] : open_files) {
        if (last_name(file.path) == name && paths_equal(file.path, path)) {
            return &file;
        }
    }
    return nullptr;
}

Config WorkspaceState::effective_config_for_package(const PackageState& package) const {
    const fs::path& root = package.package.root;
    // The deepest workspace root holding the package; on a tie the later one.
    fs::path base = root;
    std::size_t best_depth = 0;
    bool found = false;
    for (const fs::path& r : roots) {
        if (path_starts_with(root, r)) {
            std::size_t depth = component_count(r);
            if (!found || depth >= best_depth) {
                base = r;
                best_depth = depth;
                found = true;
            }
        }
    }
    ConfigBufferLookup buffers = [this](const fs::path& file) -> std::optional<std::string> {
        if (const OpenFile* open = open_file_for_path(file)) {
            return open->text;
        }
        return std::nullopt;
    };
    RunState scratch;
    LayeredConfig layered = layer_package_config(base, root, buffers, MissingConfig::Skip, scratch);
    if (!layered.config || layered.merged_layers == 0) {
        return package.package.config;
    }
    return *layered.config;
}

std::optional<Config> WorkspaceState::effective_config_for_path(const fs::path& path) const {
    const PackageState* package = package_for_path(path);
    if (package == nullptr) {
        return std::nullopt;
    }
    return effective_config_for_package(*package);
}

std::optional<Package> WorkspaceState::effective_package_for_path(const fs::path& path) const {
    const PackageState* package = package_for_path(path);
    if (package == nullptr) {
        return std::nullopt;
    }
    Package out;
    out.root = package->package.root;
    out.config = effective_config_for_package(*package);
    out.package_manager = package->package.package_manager;
    return out;
}

namespace {

template <typename Key, typename Map>
void append_found(PathList& out, const Map& map, const Key& key) {
    auto it = map.find(key);
    if (it != map.end()) {
        out.insert(out.end(), it->second.begin(), it->second.end());
    }
}

} // namespace

PathList WorkspaceState::find_expose_locations(const std::string& name) const {
    PathList out;
    for (const PackageState& p : packages) {
        append_found(out, p.index.exposes, name);
    }
    return out;
}

PathList WorkspaceState::find_module_locations(const std::string& name) const {
    PathList out;
    for (const PackageState& p : packages) {
        append_found(out, p.index.modules, name);
    }
    return out;
}

PathList WorkspaceState::find_symbol_locations(const std::string& module_path,
                                               const std::string& name) const {
    PathList out;
    for (const PackageState& p : packages) {
        append_found(out, p.index.symbols, std::make_pair(module_path, name));
    }
    return out;
}

namespace {

std::vector<OpenDocument> open_documents_where(const WorkspaceState& state,
                                               const std::optional<fs::path>& under) {
    std::vector<OpenDocument> out;
    for (const auto& [key, file] : state.open_files) {
        if (under && !path_starts_with(file.path, *under)) {
            continue;
        }
        if (auto uri = rpc::path_to_uri(file.path)) {
            out.push_back({*uri, file.text, file.generation});
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.uri < b.uri; });
    return out;
}

} // namespace

std::vector<OpenDocument> open_documents_for_validation(const WorkspaceState& state) {
    return open_documents_where(state, std::nullopt);
}

std::vector<OpenDocument> open_documents_for_validation_in_package(const WorkspaceState& state,
                                                                   const fs::path& package_root) {
    return open_documents_where(state, package_root);
}

} // namespace qel::lsp
