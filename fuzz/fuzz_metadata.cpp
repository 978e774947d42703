// Arbitrary text as every kind of package metadata file: the JSON, TOML and YAML readers and
// the regular-expression readers for build files, each reached through its reader name, plus
// the JSON and YAML value readers themselves.

#include "core/json_value.hpp"
#include "core/package/metadata_reader.hpp"
#include "core/yaml_value.hpp"
#include "fuzz_support.hpp"

namespace {

struct ReaderFile {
    const char* reader;
    const char* file;
};

constexpr ReaderFile reader_files[] = {
    {"node-package-json", "package.json"},
    {"vcpkg-json", "vcpkg.json"},
    {"cargo-toml", "Cargo.toml"},
    {"pyproject-toml", "pyproject.toml"},
    {"pubspec-yaml", "pubspec.yaml"},
    {"zig-zon", "build.zig.zon"},
    {"cmake-text", "CMakeLists.txt"},
    {"meson-text", "meson.build"},
    {"conan-text", "conanfile.txt"},
    {"dotnet-xml", "app.csproj"},
    {"bundler", "app.gemspec"},
    {"no-such-reader", "anything.txt"},
};

const std::filesystem::path& metadata_dir() {
    static const std::filesystem::path dir = qel::fuzz::fixture_root() / "meta";
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qel::fuzz::quiet_log();
    std::filesystem::create_directories(metadata_dir());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qel;
    std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto parsed = json::parse(text); parsed.value) {
        (void)json::dump_compact(*parsed.value);
    }
    if (auto parsed = yaml::parse_single_document(text); parsed.document) {
        (void)parsed.document->render();
    }

    for (const ReaderFile& entry : reader_files) {
        std::filesystem::path path = metadata_dir() / entry.file;
        fuzz::write_file(path, text);
        RunState run_state;
        (void)read_metadata_with_reader(entry.reader, metadata_dir(), path, run_state);
        std::filesystem::remove(path);
    }
    return 0;
}
