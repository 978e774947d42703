#include "core/config/layered_config.hpp"

#include "core/config/merge_config.hpp"
#include "core/fs.hpp"
#include "core/paths.hpp"

namespace qel {

std::filesystem::path config_file_in(const std::filesystem::path& dir) {
    return dir / config_file_name;
}

bool is_config_file(const std::filesystem::path& path) {
    return path.filename().native() == config_file_name;
}

LayerOutcome merge_config_layer(Config& config, const std::filesystem::path& file,
                                const ConfigBufferLookup& buffers, MissingConfig missing,
                                RunState& run_state) {
    if (buffers) {
        if (std::optional<std::string> text = buffers(file)) {
            return merge_config_text(config, file, *text, run_state) ? LayerOutcome::Merged
                                                                     : LayerOutcome::Failed;
        }
    }
    if (missing == MissingConfig::Skip && !fs::exists(file)) {
        return LayerOutcome::Missing;
    }
    return merge_config_file(config, file, run_state) ? LayerOutcome::Merged : LayerOutcome::Failed;
}

LayeredConfig layer_package_config(const std::filesystem::path& base_dir,
                                   const std::filesystem::path& package_root,
                                   const ConfigBufferLookup& buffers, MissingConfig package_missing,
                                   RunState& run_state) {
    LayeredConfig result;
    Config config;
    const std::filesystem::path base_file = config_file_in(base_dir);
    const std::filesystem::path package_file = config_file_in(package_root);

    LayerOutcome outcome =
        merge_config_layer(config, base_file, buffers, MissingConfig::Skip, run_state);
    if (outcome == LayerOutcome::Failed) {
        return result;
    }
    result.merged_layers += outcome == LayerOutcome::Merged ? 1 : 0;

    if (!paths_equal(base_file, package_file)) {
        outcome = merge_config_layer(config, package_file, buffers, package_missing, run_state);
        if (outcome == LayerOutcome::Failed) {
            return result;
        }
        result.merged_layers += outcome == LayerOutcome::Merged ? 1 : 0;
    }
    result.config = std::move(config);
    return result;
}

} // namespace qel
