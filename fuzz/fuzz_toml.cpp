// Arbitrary TOML into the configuration merge (onto the defaults and onto an already merged
// file), the language descriptor parser, the package-manager manifest parser, and the
// descriptor sources file and its lock, whose paths reach the file system.

#include "core/config/merge_config.hpp"
#include "core/descriptor/descriptor_diagnostics.hpp"
#include "core/descriptor/descriptor_parse.hpp"
#include "core/descriptor/registry.hpp"
#include "core/package_manager/manifest.hpp"
#include "core/toml_value.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qel::fuzz::quiet_log();
    qel::fuzz::fixture_root();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qel;
    std::string_view text(reinterpret_cast<const char*>(data), size);

    auto parsed = toml::parse(text);
    if (parsed.root) {
        (void)toml::render(toml::Value::of_table(*parsed.root));
    }

    Config config;
    RunState run_state;
    (void)merge_config_text(config, "/ws/qel.config.toml", text, run_state);
    // A second layer over the first, as the package file over the workspace file.
    (void)merge_config_text(config, "/ws/pkg/qel.config.toml", text, run_state);

    (void)parse_descriptor(text);
    (void)parse_package_manager_manifest(text);

    // A directory next to the sources, so that a path cut short by the system would find one.
    static const std::filesystem::path sources_root = [] {
        std::filesystem::path root = fuzz::fixture_root() / "sources";
        std::filesystem::create_directories(root / "vendor/languages/nested");
        return root;
    }();
    fuzz::write_file(sources_root / ".qel/descriptor-sources.toml", text);
    fuzz::write_file(sources_root / ".qel/descriptor-sources.lock", text);
    (void)load_registry(sources_root);
    (void)take_descriptor_diagnostics();
    return 0;
}
