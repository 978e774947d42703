// Output path patterns and glob matching on arbitrary text. The input is cut at 0xFF bytes into
// a pattern, a module name and a path, so the fuzzer can vary each.

#include "core/file_collection.hpp"
#include "core/generation/output_path.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qel;
    auto parts = fuzz::split_input(data, size, 3);
    std::string_view pattern = parts[0];
    std::string_view module = parts[1];
    std::string_view path = parts[2];

    OutputPatternContext context{"src", "tests", std::string(module), "py"};
    (void)expand_output_pattern(pattern, context);
    (void)path_pattern_value(std::filesystem::path(std::string(path)));

    (void)glob_match_bytes(pattern, module);
    (void)glob_match_bytes(pattern, path);
    (void)is_excluded("/ws/pkg", std::filesystem::path("/ws/pkg") / std::string(path),
                      {std::string(pattern), std::string(module)});
    (void)path_within("/ws/pkg", std::filesystem::path("/ws/pkg") / std::string(path));
    return 0;
}
