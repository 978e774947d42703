/*
 * Chooses the function that reads a package's metadata file. The reader name is first turned into
 * an enum value, and a switch then calls the matching format reader, handing on the run state.
 * Most readers get just the file path, while the generic one gets just the root and so does not
 * depend on `metadata_path`.
 */
#include "core/package/metadata_reader.hpp"

#include "core/package/structured_metadata.hpp"
#include "core/package/text_metadata.hpp"
#include "core/package_manager/metadata_reader_names.hpp"

namespace qel {

namespace {

using Path = std::filesystem::path;

std::optional<PackageMetadata> read_with(MetadataReaderKind kind, const Path& root,
                                         const Path& path, RunState& rs) {
    switch (kind) {
    // Both JSON manifests go through the same reader.
    case MetadataReaderKind::NodePackageJson:
    case MetadataReaderKind::VcpkgJson:
        return read_node_metadata(path, rs);
    case MetadataReaderKind::CargoToml:
        return read_toml_metadata(path, {"package"}, rs);
    case MetadataReaderKind::PyprojectToml:
        return read_python_metadata(path, rs);
    case MetadataReaderKind::PubspecYaml:
        return read_pubspec_metadata(path, rs);
    case MetadataReaderKind::ZigZon:
        return read_zig_metadata(path, rs);
    case MetadataReaderKind::CmakeText:
        return read_cmake_metadata(path, rs);
    case MetadataReaderKind::MesonText:
        return read_meson_metadata(path, rs);
    case MetadataReaderKind::ConanText:
        return read_conan_metadata(path, rs);
    case MetadataReaderKind::DotnetXml:
        return read_dotnet_metadata(path, rs);
    // The one format reader here that needs the package root as well as the file.
    case MetadataReaderKind::Bundler:
        return read_bundler_metadata(root, path, rs);
    }
    // The switch has no `default`, so a compiler can warn when a new enumerator lacks a case. A
    // value without a case ends up here, with the same fallback as an unknown name.
    return read_generic_metadata(root, rs);
}

} // namespace

std::optional<PackageMetadata> read_metadata_with_reader(std::string_view reader_name,
                                                         const Path& root,
                                                         const Path& metadata_path,
                                                         RunState& run_state) {
    if (std::optional<MetadataReaderKind> kind = metadata_reader_kind(reader_name)) {
        return read_with(*kind, root, metadata_path, run_state);
    }
    return read_generic_metadata(root, run_state);
}

} // namespace qel
