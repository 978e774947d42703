#pragma once

#include <string>

namespace qel {

// A language identifier such as "python", kept exactly as written and compared byte by byte.
using Lang = std::string;

} // namespace qel
