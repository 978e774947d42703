#pragma once

// Shared set-up for the fuzz targets: a quiet log, a small package on disk with one language
// descriptor (so descriptor-dependent code has something to resolve against), and a way to cut
// one input into several texts.

#include "../tests/support/descriptor_fixture.hpp"
#include "rpc/log.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

// The entry points libFuzzer calls; each target defines them.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace qel::fuzz {

inline void quiet_log() {
    ::setenv(rpc::log_level_variable, "off", 1);
    rpc::install_log();
}

inline void write_file(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A package directory made once per process and removed at exit:
//   <root>/.qel/descriptors/languages/python.toml
//   <root>/qel.config.toml, <root>/.qel/source/app/main.py.md, <root>/.qel/test/app/main.py.md
inline const std::filesystem::path& fixture_root() {
    static const std::filesystem::path root = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "qel-fuzz-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        std::filesystem::path made = ::mkdtemp(buffer.data());
        auto spec = testing::lang("python", {".py.md"}, {"py"}, "py");
        spec.source_extension = "py";
        spec.test_extension = "py";
        write_file(made / ".qel/descriptors/languages/python.toml", testing::descriptor_toml(spec));
        write_file(made / "qel.config.toml", "");
        write_file(
            made / ".qel/source/app/main.py.md",
            "# app.main\n\n## Purpose\n\nStarts it.\n\n## Source\n\n```python\nx = 1\n```\n");
        write_file(made / ".qel/test/app/main.py.md",
                   "# app.main tests\n\n## Covers\n\n- app.main\n");
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(fixture_root(), ignored);
        });
        return made;
    }();
    return root;
}

// Cuts the input at every byte 0xFF into at most `count` parts (missing parts are empty), so
// the fuzzer can vary several texts at once.
inline std::vector<std::string_view> split_input(const std::uint8_t* data, std::size_t size,
                                                 std::size_t count) {
    std::string_view all(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < count) {
        std::size_t cut = all.find('\xff');
        if (cut == std::string_view::npos) {
            break;
        }
        parts.push_back(all.substr(0, cut));
        all.remove_prefix(cut + 1);
    }
    parts.push_back(all);
    parts.resize(count);
    return parts;
}

} // namespace qel::fuzz
