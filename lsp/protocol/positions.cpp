/*
 * Builds ranges and locations from server-side values, leaving columns in bytes.
 */
#include "lsp/protocol/positions.hpp"

#include "rpc/uri.hpp"

#include <algorithm>
#include <limits>

namespace qel::lsp {

Range whole_line_range(std::uint32_t line, std::string_view line_text) {
    // The cap is applied before the cast, so a longer line saturates at the 32-bit maximum instead
    // of wrapping to a small column.
    constexpr std::size_t cap = std::numeric_limits<std::uint32_t>::max();
    auto length = static_cast<std::uint32_t>(std::min(line_text.size(), cap));
    return {{line, 0}, {line, length}};
}

std::optional<Location> location_in(const std::filesystem::path& path, const Range& range) {
    std::optional<std::string> uri = rpc::path_to_uri(path);
    if (!uri) {
        return std::nullopt;
    }
    return Location{std::move(*uri), range};
}

} // namespace qel::lsp
