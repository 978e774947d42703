#pragma once

// Our own JSON value tree. The JSON library is used for reading in exactly one place
// (json_value.cpp); the metadata readers and the package-manager detection only see these
// records.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::json {

struct Value;
using Object = std::map<std::string, Value>; // a repeated key keeps its last value
using Array = std::vector<Value>;

// The kinds share their names with the aliases above; scoped, they never stand in for them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
enum class Kind { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };
#pragma GCC diagnostic pop

struct Value {
    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsigned_integer = 0; // only for numbers above the signed range
    double floating = 0.0;
    std::string string;
    json::Array array;
    json::Object object;

    bool is_string() const { return kind == Kind::String; }
    bool is_object() const { return kind == Kind::Object; }
    bool is_array() const { return kind == Kind::Array; }

    // Member of an object value; none for other kinds or a missing key.
    const Value* get(std::string_view key) const;
    // The member's text when the member exists and is a string.
    std::optional<std::string> get_string(std::string_view key) const;
};

struct ParseResult {
    std::optional<Value> value;
    std::string error; // the reader's description, with line and column where it has them

    explicit operator bool() const { return value.has_value(); }
};

// Documents nested deeper than this are refused, so no input can exhaust the stack of the
// parser, of the tree's destructor or of the renderer.
inline constexpr std::size_t max_depth = 256;

// Parses one whole JSON document (nothing but white space may follow it). Never throws.
ParseResult parse(std::string_view text);

// Compact JSON text: no white space, object members in key order.
std::string dump_compact(const Value& value);

} // namespace qel::json
