#include "core/package/metadata_reader.hpp"

#include "core/package/structured_metadata.hpp"
#include "core/package/text_metadata.hpp"

#include <array>

namespace qel {

namespace {

using Path = std::filesystem::path;
using Reader = std::optional<PackageMetadata> (*)(const Path& root, const Path& metadata_path,
                                                  RunState& run_state);

struct ReaderEntry {
    std::string_view name;
    Reader read;
};

const std::array<ReaderEntry, 11> readers = {{
    {"node-package-json",
     [](const Path&, const Path& path, RunState& rs) { return read_node_metadata(path, rs); }},
    {"vcpkg-json",
     [](const Path&, const Path& path, RunState& rs) { return read_node_metadata(path, rs); }},
    {"cargo-toml", [](const Path&, const Path& path,
                      RunState& rs) { return read_toml_metadata(path, {"package"}, rs); }},
    {"pyproject-toml",
     [](const Path&, const Path& path, RunState& rs) { return read_python_metadata(path, rs); }},
    {"pubspec-yaml",
     [](const Path&, const Path& path, RunState& rs) { return read_pubspec_metadata(path, rs); }},
    {"zig-zon",
     [](const Path&, const Path& path, RunState& rs) { return read_zig_metadata(path, rs); }},
    {"cmake-text",
     [](const Path&, const Path& path, RunState& rs) { return read_cmake_metadata(path, rs); }},
    {"meson-text",
     [](const Path&, const Path& path, RunState& rs) { return read_meson_metadata(path, rs); }},
    {"conan-text",
     [](const Path&, const Path& path, RunState& rs) { return read_conan_metadata(path, rs); }},
    {"dotnet-xml",
     [](const Path&, const Path& path, RunState& rs) { return read_dotnet_metadata(path, rs); }},
    {"bundler", [](const Path& root, const Path& path,
                   RunState& rs) { return read_bundler_metadata(root, path, rs); }},
}};

} // namespace

std::optional<PackageMetadata> read_metadata_with_reader(std::string_view reader_name,
                                                         const Path& root,
                                                         const Path& metadata_path,
                                                         RunState& run_state) {
    for (const ReaderEntry& entry : readers) {
        if (entry.name == reader_name) {
            return entry.read(root, metadata_path, run_state);
        }
    }
    return read_generic_metadata(root, run_state);
}

} // namespace qel
