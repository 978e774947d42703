#pragma once

// Cursor helpers and display labels shared by the checks and the editor features. Lines and
// columns are 0-based; columns are byte offsets and are clamped, never trusted.

#include "core/config/config.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qel::lsp {

bool position_in_code_fence(std::string_view text, std::uint32_t line);
bool contains_markdown_table(std::string_view text);
bool path_contains_relative_root(const std::filesystem::path& path,
                                 const std::filesystem::path& root);
std::optional<std::string> word_at_position(std::string_view text, std::uint32_t line,
                                            std::uint32_t character);
std::optional<std::string> table_cell_at_position(std::string_view text, std::uint32_t line,
                                                  std::uint32_t character);
std::string resolve_label(std::string_view label, const Config& config);

} // namespace qel::lsp
