/*
 * Decodes TOML tables field by field, while one shared DecodeError keeps the first failure and the
 * keys asked for. Creating a TomlFields opens an entry for its table there, each read marks its
 * key in that entry before looking it up, and `unknown_keys` finally compares the entries with the
 * tables. Only pointers to the tables and the error are held, so both must outlive the TomlFields,
 * and the tables must also still exist when the unknown keys are collected.
 */
#include "core/descriptor/toml_fields.hpp"

#include <algorithm>

namespace qel {

namespace {

bool is_bare_key(std::string_view key) {
    if (key.empty()) {
        return false;
    }
    for (char c : key) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Keys that would make the dotted name ambiguous are shown quoted, as TOML writes them.
std::string key_text(std::string_view key) {
    // Unquoted, a key `a.b` in table `t` would read `t.a.b`, just like key `b` of table `t.a`.
    if (is_bare_key(key)) {
        return std::string(key);
    }
    return toml::render(toml::Value::of_string(std::string(key)));
}

// There is no default case, so a compiler can warn when a new kind is not handled; the last return
// covers values outside the enumeration.
std::string_view expected_text(toml::Kind kind) {
    switch (kind) {
    case toml::Kind::String:
        return "a string";
    case toml::Kind::Integer:
        return "an integer";
    case toml::Kind::Float:
        return "a float";
    case toml::Kind::Boolean:
        return "a boolean";
    case toml::Kind::Datetime:
        return "a datetime";
    case toml::Kind::Array:
        return "an array";
    case toml::Kind::Table:
        return "a table";
    }
    return "a value";
}

} // namespace

// Returns an index rather than a pointer, because entries move when the vector grows. Opening the
// same table twice makes two entries, and each tracks its own asked keys.
std::size_t DecodeError::open(const toml::Table& table, std::string name) {
    uses_.push_back(TableUse{&table, std::move(name), {}, false});
    return uses_.size() - 1;
}

// If table `t` has the keys `a` and `b` and only `a` was read, the result is `t.b`. After a failed
// decode the list can also hold valid keys, since a decoder may have stopped before reading them.
std::vector<UnknownKey> DecodeError::unknown_keys() const {
    std::vector<UnknownKey> out;
    for (const TableUse& use : uses_) {
        if (use.all_asked) {
            continue;
        }
        for (const auto& [key, value] : *use.table) {
            if (std::find(use.asked.begin(), use.asked.end(), key) != use.asked.end()) {
                continue;
            }
            std::string text = key_text(key);
            out.push_back({use.name.empty() ? text : use.name + "." + text, value.key_at});
        }
    }
    return out;
}

// Members are initialised in declaration order, so `name_` is already set when `use_` is. The
// parameter `name` has been moved from by then and must not be passed to `open`.
TomlFields::TomlFields(const toml::Table& table, std::string name, DecodeError& error,
                       toml::Position at)
    : table_(&table), name_(std::move(name)), error_(&error), at_(at),
      use_(error.open(table, name_)) {}

std::string TomlFields::key_name(std::string_view key) const {
    std::string text = key_text(key);
    return name_.empty() ? text : name_ + "." + text;
}

// The key is marked before the search, so it counts as known even when it is absent or has the
// wrong type. Only a missing required key is a failure; it is reported at the table, as there is
// no value to point to.
const toml::Value* TomlFields::lookup(std::string_view key, bool required) {
    std::vector<std::string>& asked = error_->uses_[use_].asked;
    if (std::find(asked.begin(), asked.end(), key) == asked.end()) {
        asked.emplace_back(key);
    }
    const toml::Value* value = toml::find(*table_, key);
    if (value == nullptr && required) {
        std::string message = "missing field `" + key_text(key) + "`";
        if (!name_.empty()) {
            message += " in `" + name_ + "`";
        }
        error_->fail(std::move(message), at_);
    }
    return value;
}

// The kind must match exactly: an integer is not accepted where a float is expected. The failure
// points at the value, not at its key.
bool TomlFields::check(const toml::Value& value, toml::Kind kind, const std::string& name) {
    if (value.kind == kind) {
        return true;
    }
    error_->fail("invalid type for `" + name + "`: expected " + std::string(expected_text(kind)) +
                     ", found " + std::string(toml::kind_name(value.kind)),
                 value.at);
    return false;
}

// An empty result can be a real empty string or a failure; only the DecodeError tells which.
std::string TomlFields::required_string(std::string_view key) {
    const toml::Value* value = lookup(key, true);
    if (value == nullptr || !check(*value, toml::Kind::String, key_name(key))) {
        return {};
    }
    return value->string;
}

// Both an absent key and a wrong type give nullopt, but only the wrong type records a failure. The
// other optional reads work the same way.
std::optional<std::string> TomlFields::optional_string(std::string_view key) {
    const toml::Value* value = lookup(key, false);
    if (value == nullptr || !check(*value, toml::Kind::String, key_name(key))) {
        return std::nullopt;
    }
    return value->string;
}

// An explicit `false` is returned as a value and so differs from a missing key.
std::optional<bool> TomlFields::optional_bool(std::string_view key) {
    const toml::Value* value = lookup(key, false);
    if (value == nullptr || !check(*value, toml::Kind::Boolean, key_name(key))) {
        return std::nullopt;
    }
    return value->boolean;
}

std::optional<std::int64_t> TomlFields::optional_integer(std::string_view key) {
    const toml::Value* value = lookup(key, false);
    if (value == nullptr || !check(*value, toml::Kind::Integer, key_name(key))) {
        return std::nullopt;
    }
    return value->integer;
}

// One element of the wrong type discards the whole list, and the message names it, such as
// `t.a[2]` for the third. An empty array gives an empty list, not nullopt.
std::optional<std::vector<std::string>> TomlFields::optional_string_list(std::string_view key) {
    const toml::Value* value = lookup(key, false);
    std::string name = key_name(key);
    if (value == nullptr || !check(*value, toml::Kind::Array, name)) {
        return std::nullopt;
    }
    std::vector<std::string> out;
    out.reserve(value->array.size());
    for (std::size_t i = 0; i < value->array.size(); ++i) {
        const toml::Value& item = value->array[i];
        if (!check(item, toml::Kind::String, name + "[" + std::to_string(i) + "]")) {
            return std::nullopt;
        }
        out.push_back(item.string);
    }
    return out;
}

std::optional<TomlFields> TomlFields::required_table(std::string_view key) {
    const toml::Value* value = lookup(key, true);
    std::string name = key_name(key);
    if (value == nullptr || !check(*value, toml::Kind::Table, name)) {
        return std::nullopt;
    }
    // The child reports to the same DecodeError but opens its own entry, so its unread keys are
    // listed under its own dotted name.
    return TomlFields(value->table, std::move(name), *error_, value->at);
}

std::optional<TomlFields> TomlFields::optional_table(std::string_view key) {
    const toml::Value* value = lookup(key, false);
    std::string name = key_name(key);
    if (value == nullptr || !check(*value, toml::Kind::Table, name)) {
        return std::nullopt;
    }
    return TomlFields(value->table, std::move(name), *error_, value->at);
}

// Elements are opened one by one as they pass the check, so each tracks its own unread keys, named
// like `t.a[0].b`.
std::optional<std::vector<TomlFields>> TomlFields::optional_table_array(std::string_view key) {
    const toml::Value* value = lookup(key, false);
    std::string name = key_name(key);
    if (value == nullptr || !check(*value, toml::Kind::Array, name)) {
        return std::nullopt;
    }
    std::vector<TomlFields> out;
    out.reserve(value->array.size());
    for (std::size_t i = 0; i < value->array.size(); ++i) {
        const toml::Value& item = value->array[i];
        std::string item_name = name + "[" + std::to_string(i) + "]";
        if (!check(item, toml::Kind::Table, item_name)) {
            return std::nullopt;
        }
        out.emplace_back(item.table, std::move(item_name), *error_, item.at);
    }
    return out;
}

std::vector<std::pair<std::string, TomlFields>> TomlFields::table_values() {
    // The keys are data here, not field names, so none of them can be unknown. Set before the
    // loop, this also holds when a value fails the check.
    error_->uses_[use_].all_asked = true;
    std::vector<std::pair<std::string, TomlFields>> out;
    for (const auto& [key, value] : *table_) {
        std::string name = key_name(key);
        if (!check(value, toml::Kind::Table, name)) {
            // An empty table gives the same empty result; the DecodeError tells the two apart.
            return {};
        }
        out.emplace_back(key, TomlFields(value.table, std::move(name), *error_, value.at));
    }
    return out;
}

} // namespace qel
