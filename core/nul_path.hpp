#pragma once

#include <filesystem>
#include <string>

namespace qel {

// A path holding a NUL byte names no file: the system would take the name only up to the NUL,
// and so answer for another file (`vendor\0x` would be read as `vendor`). Paths made from file
// contents can hold one; the file-system calls treat such a path as one that does not exist.
inline bool holds_nul_byte(const std::filesystem::path& path) {
    return path.native().find('\0') != std::string::npos;
}

} // namespace qel
