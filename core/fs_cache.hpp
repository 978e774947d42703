#pragma once

// File contents kept between reads, each valid for one identity of its file. Only settled files
// are kept (see fs_identity.hpp); the total size is capped and the least recently used go first.

#include "core/fs_identity.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

namespace qel::fs {

inline constexpr std::size_t text_cache_capacity = 96u * 1024 * 1024;

struct KeptBytes {
    std::shared_ptr<const std::string> bytes;
    bool utf8 = false; // whether the bytes are valid UTF-8, found once when they were kept
};

// The bytes kept for this path if they were read from a file with exactly this identity.
KeptBytes cached_bytes(const std::filesystem::path& path, const FileIdentity& identity);

void keep_bytes(const std::filesystem::path& path, const FileIdentity& identity, KeptBytes kept);

} // namespace qel::fs
