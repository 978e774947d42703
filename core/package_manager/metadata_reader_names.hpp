#pragma once

// The metadata readers a manifest can name in `metadata_reader`. This is the one list of their
// names: the readers dispatch on it, and manifests that name none of them are reported.

#include <optional>
#include <string_view>

namespace qel {

enum class MetadataReaderKind {
    NodePackageJson,
    VcpkgJson,
    CargoToml,
    PyprojectToml,
    PubspecYaml,
    ZigZon,
    CmakeText,
    MesonText,
    ConanText,
    DotnetXml,
    Bundler,
};

// The reader a name selects (exact comparison); none for a name no reader answers to.
std::optional<MetadataReaderKind> metadata_reader_kind(std::string_view name);

} // namespace qel
