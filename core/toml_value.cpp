/*
 * Reads TOML through toml++ into this namespace's own `Value` tree and writes such values back as
 * text. `parse` hands the root to `convert_table`, which calls `convert` for its entries, and the
 * two recurse through nested tables and arrays, copying text and positions so that the result does
 * not depend on the toml++ nodes. `kind` tells which field of a `Value` holds its content, so code
 * that builds one sets both. `render` recurses the same way and puts a value on a single line,
 * tables in inline form.
 */
#include "core/toml_value.hpp"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <toml++/toml.h>

namespace qel::toml {

namespace {

// Declared ahead because `convert_table` and `convert` call each other.
Value convert(const ::toml::node& node);

Position position_of(const ::toml::source_region& region) {
    return {static_cast<std::uint32_t>(region.begin.line),
            static_cast<std::uint32_t>(region.begin.column)};
}

Table convert_table(const ::toml::table& table) {
    Table out;
    for (const auto& [key, node] : table) {
        Value value = convert(node);
        // The value's own position is already in `at`; the key's is known only here. For `name =
        // "x"` at the start of a line, `key_at` has column 1 and `at` column 8. Array items and
        // the root get no key position.
        value.key_at = position_of(key.source());
        out.emplace(std::string(key.str()), std::move(value));
    }
    return out;
}

std::string node_text(const ::toml::node& node) {
    std::ostringstream os;
    // `visit` passes the node as its concrete type, so toml++'s own stream operator for that type
    // writes the text.
    node.visit([&](const auto& v) { os << v; });
    return os.str();
}

Value convert(const ::toml::node& node) {
    Value v;
    v.at = position_of(node.source());
    // The `as_...` calls below return null for a node of another type; each is dereferenced only
    // under the case that matches it.
    switch (node.type()) {
    case ::toml::node_type::string:
        v.kind = Kind::String;
        v.string = std::string(*node.as_string());
        break;
    case ::toml::node_type::integer:
        v.kind = Kind::Integer;
        v.integer = node.as_integer()->get();
        break;
    case ::toml::node_type::floating_point:
        v.kind = Kind::Float;
        v.floating = node.as_floating_point()->get();
        break;
    case ::toml::node_type::boolean:
        v.kind = Kind::Boolean;
        v.boolean = node.as_boolean()->get();
        break;
    case ::toml::node_type::date:
    case ::toml::node_type::time:
    case ::toml::node_type::date_time:
        // Dates, times and date-times share one kind and are kept as text, which `render` later
        // returns unquoted.
        v.kind = Kind::Datetime;
        v.string = node_text(node);
        break;
    case ::toml::node_type::array:
        v.kind = Kind::Array;
        for (const auto& item : *node.as_array()) {
            v.array.push_back(convert(item));
        }
        break;
    case ::toml::node_type::table:
        v.kind = Kind::Table;
        v.table = convert_table(*node.as_table());
        break;
    default:
        break;
    }
    return v;
}

bool is_bare_key(std::string_view key) {
    // An empty key is valid TOML only in quotes, so it must not count as bare. A dot fails the
    // test below too: unquoted, `a.b` would be read as a table `a` holding `b`.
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

std::string quote(std::string_view text) {
    std::string out = "\"";
    for (char ch : text) {
        // Unsigned, so that the bytes of multi-byte characters are not negative where `char` is
        // signed; they would otherwise pass the `c < 0x20` test and be escaped.
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04X", c);
                out += buf;
            } else {
                out.push_back(ch);
            }
        }
    }
    out += "\"";
    return out;
}

std::string render_float(double d) {
    // NaN is the one value that differs from itself. It and the infinities are handled first, as
    // the search for digits below is meant for finite numbers.
    if (d != d) {
        return "nan";
    }
    if (d == 1.0 / 0.0) {
        return "inf";
    }
    if (d == -1.0 / 0.0) {
        return "-inf";
    }
    char buf[64];
    // Seventeen significant digits identify any finite double, so `buf` holds a usable text before
    // the loop looks for a shorter one.
    std::snprintf(buf, sizeof buf, "%.17g", d);
    // Shortest text that reads back to the same value.
    for (int precision = 1; precision <= 17; ++precision) {
        char tmp[64];
        std::snprintf(tmp, sizeof tmp, "%.*g", precision, d);
        // 0.1 is accepted at precision 1; 2.5 fails there, since "2" reads back as 2, and is
        // accepted at precision 2. 100.0 comes out as "1e+02".
        if (std::strtod(tmp, nullptr) == d) {
            std::snprintf(buf, sizeof buf, "%s", tmp);
            break;
        }
    }
    std::string out = buf;
    // Without a point or exponent the text would read back as an integer: 3.0 is printed as "3"
    // and becomes "3.0".
    if (out.find_first_of(".eEn") == std::string::npos) {
        out += ".0";
    }
    return out;
}

} // namespace

const Value* Value::get(std::string_view key) const {
    // A value that is no table and a table without the key give the same null. A found pointer
    // refers into this value and lasts no longer than its entry.
    if (kind != Kind::Table) {
        return nullptr;
    }
    return find(table, key);
}

Value Value::of_string(std::string text) {
    Value v;
    v.kind = Kind::String;
    v.string = std::move(text);
    return v;
}

Value Value::of_integer(std::int64_t value) {
    Value v;
    v.kind = Kind::Integer;
    v.integer = value;
    return v;
}

Value Value::of_boolean(bool value) {
    Value v;
    v.kind = Kind::Boolean;
    v.boolean = value;
    return v;
}

Value Value::of_array(Array items) {
    Value v;
    v.kind = Kind::Array;
    v.array = std::move(items);
    return v;
}

Value Value::of_table(Table entries) {
    Value v;
    v.kind = Kind::Table;
    v.table = std::move(entries);
    return v;
}

const Value* find(const Table& table, std::string_view key) {
    auto it = table.find(std::string(key));
    return it == table.end() ? nullptr : &it->second;
}

ParseResult parse(std::string_view text) {
    try {
        ::toml::table root = ::toml::parse(text);
        return {convert_table(root), {}, {}};
    } catch (const ::toml::parse_error& err) {
        // This handler has to precede the one for `std::exception`, from which toml++'s error
        // derives; the general one has no position to report.
        std::ostringstream os;
        os << err.description() << " at line " << err.source().begin.line << ", column "
           << err.source().begin.column;
        return {std::nullopt, os.str(), position_of(err.source())};
    } catch (const std::exception& err) {
        return {std::nullopt, err.what(), {}};
    }
}

std::string render(const Value& value) {
    switch (value.kind) {
    case Kind::String:
        return quote(value.string);
    case Kind::Integer:
        return std::to_string(value.integer);
    case Kind::Float:
        return render_float(value.floating);
    case Kind::Boolean:
        return value.boolean ? "true" : "false";
    case Kind::Datetime:
        return value.string;
    case Kind::Array: {
        std::string out = "[";
        for (std::size_t i = 0; i < value.array.size(); ++i) {
            out += i == 0 ? "" : ", ";
            out += render(value.array[i]);
        }
        return out + "]";
    }
    case Kind::Table: {
        if (value.table.empty()) {
            return "{}";
        }
        std::string out = "{ ";
        bool first = true;
        for (const auto& [key, item] : value.table) {
            out += first ? "" : ", ";
            first = false;
            // A table with `a` = 1 and `b c` = [true] has its second key quoted, giving `"b c" =
            // [true]` beside `a = 1`.
            out += is_bare_key(key) ? key : quote(key);
            out += " = ";
            out += render(item);
        }
        return out + " }";
    }
    }
    return {};
}

std::string_view kind_name(Kind kind) {
    switch (kind) {
    case Kind::String:
        return "string";
    case Kind::Integer:
        return "integer";
    case Kind::Float:
        return "float";
    case Kind::Boolean:
        return "boolean";
    case Kind::Datetime:
        return "datetime";
    case Kind::Array:
        return "array";
    case Kind::Table:
        return "table";
    }
    // Reached only by a `Kind` outside the cases above.
    return "value";
}

} // namespace qel::toml
