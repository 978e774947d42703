/*
 * Decodes the JSON arguments of the bridge commands into typed records, or returns a message about
 * the first thing that does not fit. Each decode_argument overload goes through decode, which
 * starts a Reader at the argument; the read overloads then call each other down the nested
 * records, with fields() picking out the members of each one. A JSON Pointer grows along with the
 * descent, because repeated keys are looked up by their place in the source and can no longer be
 * seen in the parsed value.
 */
#include "lsp/commands/argument_decoding.hpp"

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace qel::lsp::bridge {

namespace {

// A record's name and listed fields. Only the command arguments themselves may come as arrays;
// the protocol records inside them are objects.
struct Shape {
    // Appears in error messages as the expected struct.
    const char* name;
    // The order matters: it is the element order of the array form, and the read overloads take
    // fs[0] and fs[1] by it.
    std::vector<const char*> fields;
    bool array_form;
};

const Shape position_shape{"Position", {"line", "character"}, false};
const Shape range_shape{"Range", {"start", "end"}, false};
const Shape location_shape{"Location", {"uri", "range"}, false};
const Shape text_edit_shape{"TextEdit", {"range", "newText"}, false};
const Shape document_edits_shape{"BridgeTextDocumentEdits", {"uri", "edits"}, true};
const Shape range_params_shape{"RemapGeneratedRangeParams", {"uri", "range"}, true};
const Shape locations_params_shape{"RemapGeneratedLocationsParams", {"locations"}, true};
const Shape position_params_shape{
    "ResolveGeneratedPositionParams", {"markdown_uri", "position"}, true};
const Shape documents_params_shape{"RemapGeneratedTextDocumentEditsParams", {"documents"}, true};

// A value together with its place in the source, such as "/0/range". The value is borrowed from
// the caller's JSON, which must outlive the Field.
struct Field {
    const rpc::Json* value;
    std::string pointer;
};

// One overload of read per target type. Each returns false once something does not fit, and the
// callers stop there, so the message describes the first problem met.
class Reader {
public:
    explicit Reader(const rpc::RepeatedKeys& repeated) : repeated_(repeated) {}

    std::optional<std::string> error;

    // The fields of a record in listed order, or false after recording why there are none.
    bool fields(const rpc::Json& value, const std::string& pointer, const Shape& shape,
                std::vector<Field>& out) {
        // Appends to `out`, so callers pass an empty vector. After true it holds exactly this many
        // entries.
        std::size_t count = shape.fields.size();
        if (value.is_object()) {
            // A repeat is reported before a missing field, as a decoder reading the keys in
            // order would meet it first.
            for (const char* name : shape.fields) {
                if (repeated_.contains(pointer, name)) {
                    return fail(std::string("duplicate field `") + name + "`");
                }
            }
            for (const char* name : shape.fields) {
                // Only listed names are looked up; other keys in the object are ignored.
                auto it = value.find(name);
                if (it == value.end()) {
                    return fail(std::string("missing field `") + name + "`");
                }
                out.push_back({&*it, pointer + "/" + rpc::json_pointer_token(name)});
            }
            return true;
        }
        if (value.is_array() && shape.array_form) {
            // Both length errors come before any element is read. For RemapGeneratedRangeParams,
            // one element gives "invalid length 1, expected struct RemapGeneratedRangeParams with
            // 2 elements", and three give "invalid length 3, expected fewer elements in array".
            if (value.size() < count) {
                return fail("invalid length " + std::to_string(value.size()) +
                            ", expected struct " + shape.name + " with " + std::to_string(count) +
                            (count == 1 ? " element" : " elements"));
            }
            if (value.size() > count) {
                return fail("invalid length " + std::to_string(value.size()) +
                            ", expected fewer elements in array");
            }
            for (std::size_t i = 0; i < count; ++i) {
                out.push_back({&value[i], pointer + "/" + std::to_string(i)});
            }
            return true;
        }
        // Also reached by an array where only an object is accepted: [3, 4] for a position gives
        // "invalid type: sequence, expected struct Position".
        return fail("invalid type: " + describe_json_value(value) + ", expected struct " +
                    shape.name);
    }

    bool read(const Field& f, std::uint32_t& out) {
        const rpc::Json& v = *f.value;
        // Must be tested before is_number_integer, which is true for unsigned numbers as well.
        // 4294967295 is the largest value accepted; 4294967296 is reported as out of range.
        if (v.is_number_unsigned()) {
            auto n = v.get<std::uint64_t>();
            if (n <= std::numeric_limits<std::uint32_t>::max()) {
                out = static_cast<std::uint32_t>(n);
                return true;
            }
            return fail("invalid value: integer `" + std::to_string(n) + "`, expected u32");
        }
        // What is left here is a signed integer, such as -1.
        if (v.is_number_integer()) {
            return fail("invalid value: integer `" + std::to_string(v.get<std::int64_t>()) +
                        "`, expected u32");
        }
        // A number written with a fraction is a type error even when it is whole: 3.0 is refused.
        return fail("invalid type: " + describe_json_value(v) + ", expected u32");
    }

    bool read(const Field& f, std::string& out) {
        if (!f.value->is_string()) {
            return fail("invalid type: " + describe_json_value(*f.value) + ", expected a string");
        }
        out = f.value->get<std::string>();
        return true;
    }

    // Reads each element with the overload for T, so lists of records nest to any depth these
    // types need. The first bad element ends the read and leaves the earlier ones in `out`; decode
    // discards such partial results.
    template <typename T> bool read(const Field& f, std::vector<T>& out) {
        const rpc::Json& v = *f.value;
        if (!v.is_array()) {
            return fail("invalid type: " + describe_json_value(v) + ", expected a sequence");
        }
        out.clear();
        out.reserve(v.size());
        for (std::size_t i = 0; i < v.size(); ++i) {
            T item;
            if (!read(Field{&v[i], f.pointer + "/" + std::to_string(i)}, item)) {
                return false;
            }
            out.push_back(std::move(item));
        }
        return true;
    }

    bool read(const Field& f, Position& out) {
        std::vector<Field> fs;
        // The && chain is needed: fs may be indexed only after fields() has returned true. It also
        // fixes the order in which errors are found, here line before character. The record
        // overloads below work the same way.
        return fields(*f.value, f.pointer, position_shape, fs) && read(fs[0], out.line) &&
               read(fs[1], out.character);
    }

    bool read(const Field& f, Range& out) {
        std::vector<Field> fs;
        return fields(*f.value, f.pointer, range_shape, fs) && read(fs[0], out.start) &&
               read(fs[1], out.end);
    }

    bool read(const Field& f, Location& out) {
        std::vector<Field> fs;
        return fields(*f.value, f.pointer, location_shape, fs) && read(fs[0], out.uri) &&
               read(fs[1], out.range);
    }

    bool read(const Field& f, TextEdit& out) {
        std::vector<Field> fs;
        return fields(*f.value, f.pointer, text_edit_shape, fs) && read(fs[0], out.range) &&
               read(fs[1], out.new_text);
    }

    bool read(const Field& f, BridgeTextDocumentEdits& out) {
        std::vector<Field> fs;
        return fields(*f.value, f.pointer, document_edits_shape, fs) && read(fs[0], out.uri) &&
               read(fs[1], out.edits);
    }

    bool read(const Field& f, RemapGeneratedRangeParams& out) {
        std::vector<Field> fs;
        return fields(*f.value, f.pointer, range_params_shape, fs) && read(fs[0], out.uri) &&
               read(fs[1], out.range);
    }

    bool read(const Field& f, RemapGeneratedLocationsParams& out) {
        std::vector<Field> fs;
        // With a single field the array form needs an outer array around the list: [[a, b]] is two
        // locations, while [a, b] fails with "invalid length 2, expected fewer elements in array".
        return fields(*f.value, f.pointer, locations_params_shape, fs) &&
               read(fs[0], out.locations);
    }

    bool read(const Field& f, ResolveGeneratedPositionParams& out) {
        std::vector<Field> fs;
        return fields(*f.value, f.pointer, position_params_shape, fs) &&
               read(fs[0], out.markdown_uri) && read(fs[1], out.position);
    }

    bool read(const Field& f, RemapGeneratedTextDocumentEditsParams& out) {
        std::vector<Field> fs;
        return fields(*f.value, f.pointer, documents_params_shape, fs) &&
               read(fs[0], out.documents);
    }

private:
    // Returns false so that a caller can record the message and give up in one statement. A
    // message already recorded is kept.
    bool fail(std::string message) {
        if (!error) {
            error = std::move(message);
        }
        return false;
    }

    const rpc::RepeatedKeys& repeated_;
};

template <typename T> std::optional<std::string> decode(const ArgumentSource& source, T& out) {
    Reader reader(source.repeated_keys);
    // Decoded into a local first, so `out` is left untouched when the argument does not fit.
    T decoded;
    if (!reader.read(Field{&source.value, source.pointer}, decoded)) {
        return reader.error.value_or("invalid argument");
    }
    out = std::move(decoded);
    return std::nullopt;
}

} // namespace

// Like the overloads after it, returns nothing on success and the error message on failure; the
// type of `out` selects which record is expected.
std::optional<std::string> decode_argument(const ArgumentSource& source,
                                           RemapGeneratedRangeParams& out) {
    return decode(source, out);
}

std::optional<std::string> decode_argument(const ArgumentSource& source,
                                           RemapGeneratedLocationsParams& out) {
    return decode(source, out);
}

std::optional<std::string> decode_argument(const ArgumentSource& source,
                                           ResolveGeneratedPositionParams& out) {
    return decode(source, out);
}

std::optional<std::string> decode_argument(const ArgumentSource& source,
                                           BridgeTextDocumentEdits& out) {
    return decode(source, out);
}

std::optional<std::string> decode_argument(const ArgumentSource& source,
                                           RemapGeneratedTextDocumentEditsParams& out) {
    return decode(source, out);
}

// Words a value for the "invalid type" messages. Scalars are shown with their content, arrays and
// objects only by kind, so a large argument does not end up in the message.
std::string describe_json_value(const rpc::Json& value) {
    switch (value.type()) {
    case rpc::Json::value_t::null:
        return "null";
    case rpc::Json::value_t::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case rpc::Json::value_t::number_integer:
    case rpc::Json::value_t::number_unsigned:
        return "integer `" + value.dump() + "`";
    case rpc::Json::value_t::number_float:
        return "floating point `" + value.dump() + "`";
    case rpc::Json::value_t::string:
        // The dump adds the quotes and escapes. Invalid UTF-8 is replaced, since otherwise
        // describing a bad argument could itself throw.
        return "string " + value.dump(-1, ' ', false, rpc::Json::error_handler_t::replace);
    case rpc::Json::value_t::array:
        return "sequence";
    case rpc::Json::value_t::object:
        return "map";
    default:
        return "value";
    }
}

} // namespace qel::lsp::bridge
