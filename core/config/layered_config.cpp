/*
 * Builds one configuration from up to two files and remembers the outcome. `layer_package_config`
 * first collects an input for each layer (a text, an absence or a read error), then makes a key
 * from the paths and those inputs, and merges only when the memo has no entry for that key. A memo
 * hit adds the findings of the earlier merge to the caller's `RunState`, so it looks the same as a
 * fresh merge. `merge_config_layer` applies a single file directly and does not use the memo.
 */
#include "core/config/layered_config.hpp"

#include "core/cache_switch.hpp"
#include "core/config/merge_config.hpp"
#include "core/fs.hpp"
#include "core/paths.hpp"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace qel {

std::filesystem::path config_file_in(const std::filesystem::path& dir) {
    return dir / config_file_name;
}

bool is_config_file(const std::filesystem::path& path) {
    // Looks at the last path component only, and the comparison is case-sensitive.
    return path.filename().native() == config_file_name;
}

LayerOutcome merge_config_layer(Config& config, const std::filesystem::path& file,
                                const ConfigBufferLookup& buffers, MissingConfig missing,
                                RunState& run_state) {
    // An empty `std::function` throws when called, so it is tested first. A buffer that holds an
    // empty text still counts as a text and keeps the disk out of it.
    if (buffers) {
        if (std::optional<std::string> text = buffers(file)) {
            return merge_config_text(config, file, *text, run_state) ? LayerOutcome::Merged
                                                                     : LayerOutcome::Failed;
        }
    }
    // A file that disappears between this check and the read below is a read failure, not a
    // missing layer.
    if (missing == MissingConfig::Skip && !fs::exists(file)) {
        return LayerOutcome::Missing;
    }
    return merge_config_file(config, file, run_state) ? LayerOutcome::Merged : LayerOutcome::Failed;
}

namespace {

// One layer as the merge sees it: the text it merges, or why there is none.
struct LayerInput {
    LayerOutcome missing_or_failed = LayerOutcome::Merged; // Merged: there is a text
    std::shared_ptr<const std::string> text;
    std::string error; // why the file could not be read
};

LayerInput layer_input(const std::filesystem::path& file, const ConfigBufferLookup& buffers,
                       MissingConfig missing) {
    if (buffers) {
        if (std::optional<std::string> text = buffers(file)) {
            return {
                LayerOutcome::Merged, std::make_shared<const std::string>(std::move(*text)), {}};
        }
    }
    if (missing == MissingConfig::Skip && !fs::exists(file)) {
        return {LayerOutcome::Missing, nullptr, {}};
    }
    // Uses the same size limit that `merge_config_text` applies to the text later on.
    fs::SharedReadResult read = fs::read_text_shared(file, fs::max_small_file_size);
    if (!read) {
        return {LayerOutcome::Failed, nullptr, std::move(read.error)};
    }
    return {LayerOutcome::Merged, std::move(read.text), {}};
}

LayerOutcome merge_layer_input(Config& config, const std::filesystem::path& file,
                               const LayerInput& input, RunState& run_state) {
    // Has to come before the test for a text: a missing layer has none either and would otherwise
    // be reported as a failed read.
    if (input.missing_or_failed == LayerOutcome::Missing) {
        return LayerOutcome::Missing;
    }
    if (!input.text) {
        run_state.diagnostics.push_back(
            Diagnostic::error(file, "failed to read config: " + input.error));
        return LayerOutcome::Failed;
    }
    return merge_config_text(config, file, *input.text, run_state) ? LayerOutcome::Merged
                                                                   : LayerOutcome::Failed;
}

LayeredConfig merge_layers(const std::filesystem::path& base_file,
                           const std::filesystem::path& package_file, const LayerInput& base,
                           const std::optional<LayerInput>& package, RunState& run_state) {
    LayeredConfig result;
    // Starts from the defaults and moves into the result only at the end, so a failed layer never
    // leaves a half-merged configuration behind. The layer count does survive: when the base
    // merges and the package fails, the result has no configuration and a count of 1.
    Config config;
    LayerOutcome outcome = merge_layer_input(config, base_file, base, run_state);
    if (outcome == LayerOutcome::Failed) {
        return result;
    }
    result.merged_layers += outcome == LayerOutcome::Merged ? 1 : 0;
    if (package) {
        outcome = merge_layer_input(config, package_file, *package, run_state);
        if (outcome == LayerOutcome::Failed) {
            return result;
        }
        result.merged_layers += outcome == LayerOutcome::Merged ? 1 : 0;
    }
    result.config = std::move(config);
    return result;
}

// The leading digit is the outcome, 0 for merged, 1 for missing and 2 for failed, so an absent
// file and an empty one get different keys. The read error is part of the key because it ends up
// in the stored findings.
void append_key(std::string& key, const LayerInput& input) {
    key += static_cast<char>('0' + static_cast<int>(input.missing_or_failed));
    key += input.text ? *input.text : input.error;
    key += '\0';
}

// Every document asks for its package's configuration, several times over while it is checked:
// the merge of the same texts is kept, with its findings. The files are still asked about each
// time (and those answers recorded), so a changed file is merged afresh.
struct MergedLayers {
    LayeredConfig layered;
    std::vector<Diagnostic> found;
};

// The mutex guards `entries_`, and `find` returns a copy, so no caller holds a reference into the
// vector once the lock is released. Keys are compared in full, not by hash.
class MergeMemo {
public:
    std::optional<MergedLayers> find(const std::string& key) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [k, merged] : entries_) {
            if (k == key) {
                return merged;
            }
        }
        return std::nullopt;
    }
    void keep(std::string key, MergedLayers merged) {
        // Does not look for an equal key first: two threads that both missed may each store the
        // same merge, and `find` then returns the earlier one.
        std::lock_guard<std::mutex> lock(mutex_);
        // A workspace has few packages; the oldest entry goes first.
        if (entries_.size() >= capacity) {
            entries_.erase(entries_.begin());
        }
        entries_.emplace_back(std::move(key), std::move(merged));
    }

private:
    static constexpr std::size_t capacity = 64;
    std::mutex mutex_;
    std::vector<std::pair<std::string, MergedLayers>> entries_;
};

MergeMemo& merge_memo() {
    static MergeMemo memo;
    return memo;
}

} // namespace

LayeredConfig layer_package_config(const std::filesystem::path& base_dir,
                                   const std::filesystem::path& package_root,
                                   const ConfigBufferLookup& buffers, MissingConfig package_missing,
                                   RunState& run_state) {
    const std::filesystem::path base_file = config_file_in(base_dir);
    const std::filesystem::path package_file = config_file_in(package_root);
    LayerInput base = layer_input(base_file, buffers, MissingConfig::Skip);
    // Stays empty when both paths are the same file, which keeps that file from being merged and
    // reported twice.
    std::optional<LayerInput> package;
    // An unreadable workspace layer ends the merge before the package layer.
    if (!paths_equal(base_file, package_file) && base.missing_or_failed != LayerOutcome::Failed) {
        package = layer_input(package_file, buffers, package_missing);
    }
    if (!caching_enabled()) {
        return merge_layers(base_file, package_file, base, package, run_state);
    }
    // The paths are part of the key because the findings carry them: the same texts under another
    // package must not bring back findings for this one.
    std::string key = base_file.native();
    key += '\0';
    key += package_file.native();
    key += '\0';
    append_key(key, base);
    if (package) {
        append_key(key, *package);
    }
    MergeMemo& memo = merge_memo();
    // `kept` is this call's own copy, so moving the configuration out of it leaves the stored
    // entry whole.
    if (std::optional<MergedLayers> kept = memo.find(key)) {
        run_state.diagnostics.insert(run_state.diagnostics.end(), kept->found.begin(),
                                     kept->found.end());
        return std::move(kept->layered);
    }
    // A separate state catches just the findings of this merge. Storing the caller's list instead
    // would replay unrelated earlier findings on each hit.
    RunState own;
    MergedLayers merged{merge_layers(base_file, package_file, base, package, own), {}};
    merged.found = own.diagnostics;
    run_state.diagnostics.insert(run_state.diagnostics.end(), own.diagnostics.begin(),
                                 own.diagnostics.end());
    // Copied before `merged` is moved into the memo on the next line.
    LayeredConfig out = merged.layered;
    memo.keep(std::move(key), std::move(merged));
    return out;
}

} // namespace qel
