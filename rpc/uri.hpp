#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace rpc {

// "file" URI to a local path: percent-decoded; other schemes, a non-local authority or a
// relative path give none.
std::optional<std::filesystem::path> uri_to_path(std::string_view uri);

// Absolute local path to a "file" URI, percent-encoding every byte outside the unreserved set
// and "/". A relative path gives none.
std::optional<std::string> path_to_uri(const std::filesystem::path& path);

} // namespace rpc
