/*
 * Finds the package manager a `package.json` declares, by parsing the file as JSON and cutting the
 * version off the member's text; a failure at any step ends in none.
 */
#include "core/package_manager/declared_manager.hpp"

#include "core/fs.hpp"
#include "core/json_value.hpp"
#include "core/text.hpp"

namespace qel {

std::optional<std::string> declared_manager_name(std::string_view value) {
    std::string_view text = trim(value);
    text = trim(text.substr(0, text.find('@')));
    if (text.empty()) {
        return std::nullopt;
    }
    return std::string(text);
}

std::optional<std::string>
read_declared_package_manager(const std::filesystem::path& metadata_path) {
    fs::ReadResult read = fs::read_small_text(metadata_path);
    if (!read) {
        return std::nullopt;
    }
    json::ParseResult parsed = json::parse(*read.text);
    if (!parsed) {
        return std::nullopt;
    }
    // Only an object has members; get_string answers none for anything else.
    std::optional<std::string> member = parsed.value->get_string("packageManager");
    if (!member) {
        return std::nullopt;
    }
    return declared_manager_name(*member);
}

} // namespace qel
