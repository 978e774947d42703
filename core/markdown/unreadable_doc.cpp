/*
 * Builds the error for an unreadable document by putting a fixed prefix before the error text the
 * caller supplies.
 */
#include "core/markdown/unreadable_doc.hpp"

#include <string_view>

namespace qel {

namespace {

constexpr std::string_view unreadable_message = "failed to read implementation md: ";

} // namespace

Diagnostic unreadable_implementation_md(const std::filesystem::path& path,
                                        const std::string& error) {
    return Diagnostic::error(path, std::string(unreadable_message) + error);
}

} // namespace qel
