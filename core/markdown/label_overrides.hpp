#pragma once

#include <string>
#include <unordered_map>

namespace qel {

// Extra section titles from the configuration: lower-case canonical title (`purpose`,
// `source`, ...) -> the title an author writes instead.
using LabelOverrides = std::unordered_map<std::string, std::string>;

} // namespace qel
