#pragma once

// Typed reads of TOML tables for the descriptor formats (language descriptors, package-manager
// manifests). Every read knows the dotted name of what it reads, so a missing key or a value of
// the wrong type fails with a message that names it. Keys nobody asks for are ignored.

#include "core/toml_value.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel {

// A key of a decoded table that no read asked for, with its dotted name.
struct UnknownKey {
    std::string name;
    toml::Position at;
};

// The first problem of one decode. Later reads after a problem still return (empty) values so
// decoders can read straight through and check once at the end; only the first message counts.
// It also remembers which keys of which tables were asked for, so that a misspelt key can be
// told apart from a key that was simply left out.
struct DecodeError {
    std::optional<std::string> message;
    toml::Position at; // where the first problem is; unknown for the document root

    void fail(std::string text, toml::Position where) {
        if (!message) {
            message = std::move(text);
            at = where;
        }
    }
    bool failed() const { return message.has_value(); }

    // Keys that no read asked for, table by table in the order the tables were opened, each
    // table's keys in key order. A table that was never opened counts as one unknown key.
    std::vector<UnknownKey> unknown_keys() const;

private:
    friend class TomlFields;
    struct TableUse {
        const toml::Table* table;
        std::string name;
        std::vector<std::string> asked;
        bool all_asked = false;
    };
    std::size_t open(const toml::Table& table, std::string name);
    std::vector<TableUse> uses_;
};

// One table being decoded, with its dotted name ("" for the document root).
class TomlFields {
public:
    // `at` is where the table is; a missing key is reported there.
    TomlFields(const toml::Table& table, std::string name, DecodeError& error,
               toml::Position at = {});

    const std::string& name() const { return name_; }
    const toml::Table& table() const { return *table_; }
    const toml::Position& at() const { return at_; }

    std::string required_string(std::string_view key);
    std::optional<std::string> optional_string(std::string_view key);
    std::optional<bool> optional_bool(std::string_view key);
    std::optional<std::int64_t> optional_integer(std::string_view key);
    std::optional<std::vector<std::string>> optional_string_list(std::string_view key);

    std::optional<TomlFields> required_table(std::string_view key);
    std::optional<TomlFields> optional_table(std::string_view key);
    // An array of tables (`[[key]]`), each element named "key[i]".
    std::optional<std::vector<TomlFields>> optional_table_array(std::string_view key);
    // Every value of this table, each required to be a table, in key order.
    std::vector<std::pair<std::string, TomlFields>> table_values();

private:
    std::string key_name(std::string_view key) const;
    const toml::Value* lookup(std::string_view key, bool required);
    bool check(const toml::Value& value, toml::Kind kind, const std::string& name);

    const toml::Table* table_;
    std::string name_;
    DecodeError* error_;
    toml::Position at_;
    std::size_t use_;
};

} // namespace qel
