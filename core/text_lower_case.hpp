#pragma once

#include <string>
#include <string_view>

namespace qel {

// Unicode lower case of a UTF-8 text, for case-insensitive symbol search: every character with a
// lower-case mapping takes it ("İ" becomes "i" followed by a combining dot above). Bytes that
// are not valid UTF-8 are kept as they are.
std::string unicode_lower(std::string_view text);

} // namespace qel
