#pragma once

// The outputs a manifest records, read back from its text. The generator compares them with
// what is on disk: a file whose bytes still have the recorded hash is the one it wrote.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

struct ManifestOutput {
    std::string kind; // "source", "test" or "asset"
    std::string hash;
};

// Output path as written in the manifest ("/"-separated, relative to the package root) ->
// what was recorded for it. The manifest's own layout is read line by line: its values are
// written between quotes without escapes, so a TOML reader could choke on a path that one
// would accept. Anything that is not an output entry is passed over.
std::map<std::string, ManifestOutput> manifest_outputs(std::string_view text);

// A recorded output path as a path below the package root, or none when it could lead
// anywhere else: empty, absolute, with ".", ".." or empty components, or with a NUL byte.
// The manifest is a file like any other and may have been edited.
std::optional<std::filesystem::path> manifest_relative_path(std::string_view text);

// The manifest text with the entries of some outputs changed: for each path in `recorded`,
// the output entry with that path gets the given hash, or is left out when there is none.
// Used when an output was not written, so that the manifest still tells what is on disk.
std::string
manifest_with_recorded_outputs(std::string_view text,
                               const std::map<std::string, std::optional<std::string>>& recorded);

} // namespace qel
