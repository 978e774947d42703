/*
 * Maps the reader name written in a manifest to its enum value by searching a small fixed table,
 * which ties the text form to the enum.
 */
#include "core/package_manager/metadata_reader_names.hpp"

#include <array>
#include <utility>

namespace qel {

std::optional<MetadataReaderKind> metadata_reader_kind(std::string_view name) {
    // The size is written out and must change with the entries: too many do not compile, and too
    // few leave pairs with an empty text at the end, which an empty `name` would match.
    static constexpr std::array<std::pair<std::string_view, MetadataReaderKind>, 11> names = {{
        {"node-package-json", MetadataReaderKind::NodePackageJson},
        {"vcpkg-json", MetadataReaderKind::VcpkgJson},
        {"cargo-toml", MetadataReaderKind::CargoToml},
        {"pyproject-toml", MetadataReaderKind::PyprojectToml},
        {"pubspec-yaml", MetadataReaderKind::PubspecYaml},
        {"zig-zon", MetadataReaderKind::ZigZon},
        {"cmake-text", MetadataReaderKind::CmakeText},
        {"meson-text", MetadataReaderKind::MesonText},
        {"conan-text", MetadataReaderKind::ConanText},
        {"dotnet-xml", MetadataReaderKind::DotnetXml},
        {"bundler", MetadataReaderKind::Bundler},
    }};
    for (const auto& [text, kind] : names) {
        if (text == name) {
            return kind;
        }
    }
    return std::nullopt;
}

} // namespace qel
