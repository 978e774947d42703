// Arbitrary TOML into the configuration merge (onto the defaults and onto an already merged
// file), the language descriptor parser and the package-manager manifest parser.

#include "core/config/merge_config.hpp"
#include "core/descriptor/descriptor_parse.hpp"
#include "core/package_manager/manifest.hpp"
#include "core/toml_value.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qel::fuzz::quiet_log();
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
    return 0;
}
