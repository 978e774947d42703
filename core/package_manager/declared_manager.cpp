#include "core/package_manager/declared_manager.hpp"

#include "core/fs.hpp"
#include "core/text.hpp"

#include <cstddef>
#include <nlohmann/json.hpp>

namespace qel {

namespace {

// Documents nested deeper than this are refused, as the other JSON readers refuse them.
constexpr std::size_t max_json_depth = 256;

// Only one top-level member matters, so the document is walked as events without building a
// tree. A repeated member counts with its last value, as in a parsed tree.
class PackageManagerMember : public nlohmann::json_sax<nlohmann::json> {
public:
    bool is_object() const { return root_is_object_; }
    const std::optional<std::string>& value() const { return value_; }

    bool null() override { return scalar(nullptr); }
    bool boolean(bool) override { return scalar(nullptr); }
    bool number_integer(number_integer_t) override { return scalar(nullptr); }
    bool number_unsigned(number_unsigned_t) override { return scalar(nullptr); }
    bool number_float(number_float_t, const string_t&) override { return scalar(nullptr); }
    bool string(string_t& text) override { return scalar(&text); }
    bool binary(binary_t&) override { return scalar(nullptr); }

    bool start_object(std::size_t) override {
        if (depth_ == 0) {
            root_is_object_ = true;
        }
        return open();
    }
    bool start_array(std::size_t) override { return open(); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& name) override {
        if (depth_ == 1) {
            pending_ = name == "packageManager";
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        failed_ = true;
        return false;
    }

    bool failed() const { return failed_; }

private:
    bool scalar(const string_t* text) {
        take(text);
        return true;
    }
    bool open() {
        take(nullptr);
        if (++depth_ > max_json_depth) {
            failed_ = true;
            return false;
        }
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }
    // The value of a top-level member has just begun (or is a scalar).
    void take(const string_t* text) {
        if (depth_ == 1 && pending_) {
            value_ = text ? std::optional<std::string>(*text) : std::nullopt;
            pending_ = false;
        }
    }

    std::size_t depth_ = 0;
    bool root_is_object_ = false;
    bool pending_ = false;
    bool failed_ = false;
    std::optional<std::string> value_;
};

std::optional<std::string> package_manager_member(const std::string& text) {
    PackageManagerMember member;
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(text, &member);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!ok || member.failed() || !member.is_object()) {
        return std::nullopt;
    }
    return member.value();
}

} // namespace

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
    fs::ReadResult read = fs::read_text(metadata_path);
    if (!read) {
        return std::nullopt;
    }
    std::optional<std::string> member = package_manager_member(*read.text);
    if (!member) {
        return std::nullopt;
    }
    return declared_manager_name(*member);
}

} // namespace qel
