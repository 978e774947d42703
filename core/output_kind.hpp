#pragma once

#include <cstdint>

namespace qel {

// What produced a generated file. Output override rules and source spans only ever use
// `Source` and `Test`.
enum class OutputKind : std::uint8_t { Source = 0, Test = 1, Asset = 2, Manifest = 3 };

} // namespace qel
