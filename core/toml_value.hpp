#pragma once

// Our own TOML value tree. The TOML library is used in exactly one place (toml_value.cpp);
// configuration, descriptors, manifests and metadata readers only see these records.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::toml {

struct Value;
using Table = std::map<std::string, Value>; // iterates in sorted key order
using Array = std::vector<Value>;

// The kinds share their names with the aliases above; scoped, they never stand in for them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
enum class Kind { String, Integer, Float, Boolean, Datetime, Array, Table };
#pragma GCC diagnostic pop

// Where something stands in the text the tree was read from, counted from 1. Zero when the
// reader gave no place (values built in code, the document root).
struct Position {
    std::uint32_t line = 0;
    std::uint32_t column = 0;

    bool known() const { return line != 0; }
    bool operator==(const Position&) const = default;
};

struct Value {
    Kind kind = Kind::String;
    std::string string; // String, or the TOML text of a Datetime
    std::int64_t integer = 0;
    double floating = 0.0;
    bool boolean = false;
    Array array;
    Table table;
    Position at;     // the value itself
    Position key_at; // the key that holds it, for a member of a table

    bool is_string() const { return kind == Kind::String; }
    bool is_boolean() const { return kind == Kind::Boolean; }
    bool is_array() const { return kind == Kind::Array; }
    bool is_table() const { return kind == Kind::Table; }

    // Member of a table value; none for other kinds or a missing key.
    const Value* get(std::string_view key) const;

    static Value of_string(std::string text);
    static Value of_integer(std::int64_t value);
    static Value of_boolean(bool value);
    static Value of_array(Array items);
    static Value of_table(Table entries);
};

struct ParseResult {
    std::optional<Table> root;
    std::string error; // the reader's description, with line and column
    Position error_at; // the line and column of the error

    explicit operator bool() const { return root.has_value(); }
};

// Parses one whole TOML document. Never throws.
ParseResult parse(std::string_view text);

// The value as TOML text: strings quoted, arrays as "[a, b]", tables inline as "{ k = v }".
std::string render(const Value& value);

// A name for the kind, for messages: "string", "integer", "float", "boolean", "datetime",
// "array", "table".
std::string_view kind_name(Kind kind);

const Value* find(const Table& table, std::string_view key);

} // namespace qel::toml
