/*
 * Turns JSON params into typed records and words the error when they do not fit. Each decode
 * overload goes through decode_record, which starts a Reader; the Reader's read overloads call one
 * another down the tree, and for a record they first ask fields to check it against its Shape and
 * lay its values out in a fixed order. The first failure stops the descent and its message is what
 * the caller gets. The initialize params take a separate, lenient path that reports nothing.
 */
#include "lsp/protocol/decoding.hpp"

#include "rpc/dispatcher.hpp"
#include "rpc/message.hpp"

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace qel::lsp {

namespace {

// A record's name, its listed fields (all required) and its optional fields. Only the command
// arguments themselves may come as arrays; the protocol records are objects.
struct Shape {
    // Appears in the error messages, so renaming it changes what a client or log sees.
    const char* name;
    // The order matters twice: the read overloads pick values by index, and the array form matches
    // its elements to these names by position.
    std::vector<const char*> fields;
    bool array_form = false;
    std::vector<const char*> optional_fields = {};
};

// Each table goes with one read overload below. Reordering or inserting a name here means changing
// the fs indices there, or values land in the wrong members.
const Shape position_shape{"Position", {"line", "character"}};
const Shape range_shape{"Range", {"start", "end"}};
const Shape location_shape{"Location", {"uri", "range"}};
const Shape text_edit_shape{"TextEdit", {"range", "newText"}};
// The trailing true allows the array form, so ["u", []] reads like {"uri": "u", "edits": []}.
const Shape document_edits_shape{"BridgeTextDocumentEdits", {"uri", "edits"}, true};
const Shape range_params_shape{"RemapGeneratedRangeParams", {"uri", "range"}, true};
const Shape locations_params_shape{"RemapGeneratedLocationsParams", {"locations"}, true};
const Shape position_params_shape{
    "ResolveGeneratedPositionParams", {"markdown_uri", "position"}, true};
const Shape documents_params_shape{"RemapGeneratedTextDocumentEditsParams", {"documents"}, true};
const Shape identifier_shape{"TextDocumentIdentifier", {"uri"}};
// The false stands in the array_form slot and has to be written out to reach the optional names
// after it.
const Shape versioned_identifier_shape{
    "VersionedTextDocumentIdentifier", {"uri"}, false, {"version"}};
const Shape item_shape{"TextDocumentItem", {"uri", "text"}, false, {"version"}};
const Shape content_change_shape{"TextDocumentContentChangeEvent", {"text"}, false, {"range"}};
const Shape file_event_shape{"FileEvent", {"uri"}};
const Shape document_position_shape{"TextDocumentPositionParams", {"textDocument", "position"}};
const Shape document_shape{"TextDocumentParams", {"textDocument"}};
const Shape workspace_symbol_shape{"WorkspaceSymbolParams", {"query"}};
const Shape execute_command_shape{"ExecuteCommandParams", {"command"}, false, {"arguments"}};
const Shape did_open_shape{"DidOpenTextDocumentParams", {"textDocument"}};
const Shape did_change_shape{"DidChangeTextDocumentParams", {"textDocument", "contentChanges"}};
const Shape did_save_shape{"DidSaveTextDocumentParams", {"textDocument"}, false, {"text"}};
const Shape did_close_shape{"DidCloseTextDocumentParams", {"textDocument"}};
const Shape watched_files_shape{"DidChangeWatchedFilesParams", {"changes"}};

// One value handed from fields to a read overload. It points into the caller's JSON tree and owns
// only the path, so the tree must outlive it.
struct Field {
    const rpc::Json* value; // null for an optional field that is absent or null
    // The value's JSON Pointer, extended at each level down, because repeated keys are looked up
    // by the path of their object.
    std::string pointer;
};

// Walks one JSON tree for one decode_record call. Adding a record type takes a Shape and a read
// overload; vectors and optionals of it then work through the templates. The repeated keys are
// held by reference and must outlive the reader.
class Reader {
public:
    explicit Reader(const rpc::RepeatedKeys& repeated) : repeated_(repeated) {}

    // Set by the first failure and kept; the read overloads themselves return only true or false.
    std::optional<std::string> error;

    // The fields of a record: the listed ones in order, then the optional ones. False after
    // recording why there are none.
    bool fields(const Field& record, const Shape& shape, std::vector<Field>& out) {
        // The pointer must not be null here. Null comes only from absent optional fields, and
        // read_optional stops those before a read is tried.
        const rpc::Json& value = *record.value;
        const std::string& pointer = record.pointer;
        // Required fields alone set the length of the array form; optional ones have no place in
        // it.
        std::size_t count = shape.fields.size();
        if (value.is_object()) {
            // A repeat is reported before a missing field, as a decoder reading the keys in
            // order would meet it first.
            for (const auto* names : {&shape.fields, &shape.optional_fields}) {
                for (const char* name : *names) {
                    // The lookup joins the record's own path with the name, so a "uri" repeated in
                    // one object does not refuse another. A repeated key that the shape does not
                    // list passes unnoticed.
                    if (repeated_.contains(pointer, name)) {
                        return fail(std::string("duplicate field `") + name + "`");
                    }
                }
            }
            for (const char* name : shape.fields) {
                auto it = value.find(name);
                // Only an absent key counts as missing. A required field sent as null gets through
                // here and is refused by its read instead, as in "invalid type: null, expected
                // u32".
                if (it == value.end()) {
                    return fail(std::string("missing field `") + name + "`");
                }
                out.push_back({&*it, pointer + "/" + rpc::json_pointer_token(name)});
            }
            // An entry is added even when the field is absent, which keeps the indices stable:
            // fs[2] of a TextDocumentItem is its version whether or not one was sent.
            for (const char* name : shape.optional_fields) {
                auto it = value.find(name);
                bool present = it != value.end() && !it->is_null();
                out.push_back(
                    {present ? &*it : nullptr, pointer + "/" + rpc::json_pointer_token(name)});
            }
            return true;
        }
        // An array for a shape without the array form skips this block and ends in the type error
        // below, e.g. "invalid type: sequence, expected struct Position".
        if (value.is_array() && shape.array_form) {
            // The length must match exactly. ["u"] for RemapGeneratedRangeParams gives "invalid
            // length 1, expected struct RemapGeneratedRangeParams with 2 elements".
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
                // Elements are addressed by index, so the second one of "/arguments/0" is
                // "/arguments/0/1" and repeats inside nested objects are still found.
                out.push_back({&value[i], pointer + "/" + std::to_string(i)});
            }
            return true;
        }
        return fail("invalid type: " + describe_json_value(value) + ", expected struct " +
                    shape.name);
    }

    // Accepts 0 to 4294967295. A number held as floating point is refused even when it is whole,
    // so 1.0 does not pass as 1.
    bool read(const Field& f, std::uint32_t& out) {
        const rpc::Json& v = *f.value;
        if (!v.is_number_integer()) {
            return fail("invalid type: " + describe_json_value(v) + ", expected u32");
        }
        // Values built in code may hold a non-negative number as signed.
        if (!v.is_number_unsigned() && v.get<std::int64_t>() < 0) {
            return fail("invalid value: integer `" + std::to_string(v.get<std::int64_t>()) +
                        "`, expected u32");
        }
        // The sign has been ruled out by now, so reading as unsigned cannot turn a negative number
        // into a huge one. 4294967296 is the first value refused.
        auto n = v.get<std::uint64_t>();
        if (n > std::numeric_limits<std::uint32_t>::max()) {
            return fail("invalid value: integer `" + std::to_string(n) + "`, expected u32");
        }
        out = static_cast<std::uint32_t>(n);
        return true;
    }

    bool read(const Field& f, std::int32_t& out) {
        const rpc::Json& v = *f.value;
        if (v.is_number_integer()) {
            // The two ways of holding an integer are compared in their own type. Read as signed,
            // the unsigned 18446744073709551615 would become -1 and seem to fit.
            bool fits = v.is_number_unsigned()
                            ? v.get<std::uint64_t>() <=
                                  std::uint64_t{std::numeric_limits<std::int32_t>::max()}
                            : v.get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                                  v.get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
            if (fits) {
                out = static_cast<std::int32_t>(v.get<std::int64_t>());
                return true;
            }
            return fail("invalid value: integer `" + v.dump() + "`, expected i32");
        }
        return fail("invalid type: " + describe_json_value(v) + ", expected i32");
    }

    bool read(const Field& f, std::string& out) {
        if (!f.value->is_string()) {
            return fail("invalid type: " + describe_json_value(*f.value) + ", expected a string");
        }
        out = f.value->get<std::string>();
        return true;
    }

    // An optional field keeps its default when absent.
    template <typename T> bool read_optional(const Field& f, T& out) {
        // The null test must come first, as read dereferences the value. An absent or null version
        // therefore leaves the record's initial 0 in place.
        return f.value == nullptr || read(f, out);
    }

    // Being more specialised, this overload is chosen for std::optional members such as a change's
    // range, where absence has to stay distinct from a value.
    template <typename T> bool read_optional(const Field& f, std::optional<T>& out) {
        if (f.value == nullptr) {
            return true;
        }
        // Read into a local first, so a failed read leaves the optional as it was instead of
        // holding a half-filled value.
        T value;
        if (!read(f, value)) {
            return false;
        }
        out = std::move(value);
        return true;
    }

    // Handles lists of any element that has a read overload, including records that hold lists
    // themselves. An empty array is accepted and gives an empty vector.
    template <typename T> bool read(const Field& f, std::vector<T>& out) {
        const rpc::Json& v = *f.value;
        if (!v.is_array()) {
            return fail("invalid type: " + describe_json_value(v) + ", expected a sequence");
        }
        out.clear();
        out.reserve(v.size());
        for (std::size_t i = 0; i < v.size(); ++i) {
            T item;
            // The first bad element ends the read, leaving the earlier ones in `out`;
            // decode_record throws that partial record away. The path gains the index, e.g.
            // "/contentChanges/1".
            if (!read(Field{&v[i], f.pointer + "/" + std::to_string(i)}, item)) {
                return false;
            }
            out.push_back(std::move(item));
        }
        return true;
    }

    // The pattern for the record overloads that follow: fields must succeed before fs is indexed,
    // and the && chain guarantees it, since a refused record may leave fs empty or short.
    bool read(const Field& f, Position& out) {
        std::vector<Field> fs;
        return fields(f, position_shape, fs) && read(fs[0], out.line) && read(fs[1], out.character);
    }

    bool read(const Field& f, Range& out) {
        std::vector<Field> fs;
        return fields(f, range_shape, fs) && read(fs[0], out.start) && read(fs[1], out.end);
    }

    bool read(const Field& f, Location& out) {
        std::vector<Field> fs;
        return fields(f, location_shape, fs) && read(fs[0], out.uri) && read(fs[1], out.range);
    }

    bool read(const Field& f, TextEdit& out) {
        std::vector<Field> fs;
        return fields(f, text_edit_shape, fs) && read(fs[0], out.range) &&
               read(fs[1], out.new_text);
    }

    // Used both for a command's own argument and for each element of `documents`, so the array
    // form holds at both levels.
    bool read(const Field& f, BridgeTextDocumentEdits& out) {
        std::vector<Field> fs;
        return fields(f, document_edits_shape, fs) && read(fs[0], out.uri) &&
               read(fs[1], out.edits);
    }

    bool read(const Field& f, RemapGeneratedRangeParams& out) {
        std::vector<Field> fs;
        return fields(f, range_params_shape, fs) && read(fs[0], out.uri) && read(fs[1], out.range);
    }

    bool read(const Field& f, RemapGeneratedLocationsParams& out) {
        std::vector<Field> fs;
        return fields(f, locations_params_shape, fs) && read(fs[0], out.locations);
    }

    bool read(const Field& f, ResolveGeneratedPositionParams& out) {
        std::vector<Field> fs;
        return fields(f, position_params_shape, fs) && read(fs[0], out.markdown_uri) &&
               read(fs[1], out.position);
    }

    bool read(const Field& f, RemapGeneratedTextDocumentEditsParams& out) {
        std::vector<Field> fs;
        return fields(f, documents_params_shape, fs) && read(fs[0], out.documents);
    }

    bool read(const Field& f, TextDocumentIdentifier& out) {
        std::vector<Field> fs;
        return fields(f, identifier_shape, fs) && read(fs[0], out.uri);
    }

    bool read(const Field& f, VersionedTextDocumentIdentifier& out) {
        std::vector<Field> fs;
        return fields(f, versioned_identifier_shape, fs) && read(fs[0], out.uri) &&
               read_optional(fs[1], out.version);
    }

    bool read(const Field& f, TextDocumentItem& out) {
        std::vector<Field> fs;
        return fields(f, item_shape, fs) && read(fs[0], out.uri) && read(fs[1], out.text) &&
               read_optional(fs[2], out.version);
    }

    // The template for std::optional reads the range. Absent or null leaves it unset, which
    // apply_content_changes takes as a replacement of the whole text; a malformed range is an
    // error, not a missing one.
    bool read(const Field& f, TextDocumentContentChangeEvent& out) {
        std::vector<Field> fs;
        return fields(f, content_change_shape, fs) && read(fs[0], out.text) &&
               read_optional(fs[1], out.range);
    }

    bool read(const Field& f, FileEvent& out) {
        std::vector<Field> fs;
        return fields(f, file_event_shape, fs) && read(fs[0], out.uri);
    }

    bool read(const Field& f, TextDocumentPositionParams& out) {
        std::vector<Field> fs;
        return fields(f, document_position_shape, fs) && read(fs[0], out.text_document) &&
               read(fs[1], out.position);
    }

    bool read(const Field& f, TextDocumentParams& out) {
        std::vector<Field> fs;
        return fields(f, document_shape, fs) && read(fs[0], out.text_document);
    }

    bool read(const Field& f, WorkspaceSymbolParams& out) {
        std::vector<Field> fs;
        return fields(f, workspace_symbol_shape, fs) && read(fs[0], out.query);
    }

    bool read(const Field& f, ExecuteCommandParams& out) {
        std::vector<Field> fs;
        if (!fields(f, execute_command_shape, fs) || !read(fs[0], out.command)) {
            return false;
        }
        // Kept as a pointer without looking inside, so any JSON type passes here. It refers to the
        // request's own tree, and the record must not be used after that tree is gone.
        out.arguments = fs[1].value;
        return true;
    }

    bool read(const Field& f, DidOpenTextDocumentParams& out) {
        std::vector<Field> fs;
        return fields(f, did_open_shape, fs) && read(fs[0], out.text_document);
    }

    bool read(const Field& f, DidChangeTextDocumentParams& out) {
        std::vector<Field> fs;
        return fields(f, did_change_shape, fs) && read(fs[0], out.text_document) &&
               read(fs[1], out.content_changes);
    }

    // An absent text stays unset, while an empty string sent by the client is a set, empty value.
    bool read(const Field& f, DidSaveTextDocumentParams& out) {
        std::vector<Field> fs;
        return fields(f, did_save_shape, fs) && read(fs[0], out.text_document) &&
               read_optional(fs[1], out.text);
    }

    bool read(const Field& f, DidCloseTextDocumentParams& out) {
        std::vector<Field> fs;
        return fields(f, did_close_shape, fs) && read(fs[0], out.text_document);
    }

    bool read(const Field& f, DidChangeWatchedFilesParams& out) {
        std::vector<Field> fs;
        return fields(f, watched_files_shape, fs) && read(fs[0], out.changes);
    }

private:
    // Returns false in every case so that a caller can record the problem and give up in one
    // statement. A later message never replaces the first.
    bool fail(std::string message) {
        if (!error) {
            error = std::move(message);
        }
        return false;
    }

    const rpc::RepeatedKeys& repeated_;
};

// Decodes into a fresh record and moves it out only on success, so a failure leaves the caller's
// `out` untouched. No value returned means success; a string is the error.
template <typename T> std::optional<std::string> decode_record(const JsonSource& source, T& out) {
    Reader reader(source.repeated_keys);
    T decoded;
    if (!reader.read(Field{&source.value, source.pointer}, decoded)) {
        return reader.error.value_or("invalid value");
    }
    out = std::move(decoded);
    return std::nullopt;
}

} // namespace

// This overload set is what decode_params chooses from by record type. The overloads share one
// template body, which keeps Reader and the shapes local to this file.
std::optional<std::string> decode(const JsonSource& source, TextDocumentPositionParams& out) {
    return decode_record(source, out);
}

std::optional<std::string> decode(const JsonSource& source, TextDocumentParams& out) {
    return decode_record(source, out);
}

std::optional<std::string> decode(const JsonSource& source, WorkspaceSymbolParams& out) {
    return decode_record(source, out);
}

// The decoded arguments point into source.value, so the JSON has to stay alive and unchanged for
// as long as the command uses them.
std::optional<std::string> decode(const JsonSource& source, ExecuteCommandParams& out) {
    return decode_record(source, out);
}

std::optional<std::string> decode(const JsonSource& source, DidOpenTextDocumentParams& out) {
    return decode_record(source, out);
}

std::optional<std::string> decode(const JsonSource& source, DidChangeTextDocumentParams& out) {
    return decode_record(source, out);
}

std::optional<std::string> decode(const JsonSource& source, DidSaveTextDocumentParams& out) {
    return decode_record(source, out);
}

std::optional<std::string> decode(const JsonSource& source, DidCloseTextDocumentParams& out) {
    return decode_record(source, out);
}

std::optional<std::string> decode(const JsonSource& source, DidChangeWatchedFilesParams& out) {
    return decode_record(source, out);
}

std::optional<std::string> decode(const JsonSource& source, RemapGeneratedRangeParams& out) {
    return decode_record(source, out);
}

std::optional<std::string> decode(const JsonSource& source, RemapGeneratedLocationsParams& out) {
    return decode_record(source, out);
}

std::optional<std::string> decode(const JsonSource& source, ResolveGeneratedPositionParams& out) {
    return decode_record(source, out);
}

std::optional<std::string> decode(const JsonSource& source, BridgeTextDocumentEdits& out) {
    return decode_record(source, out);
}

std::optional<std::string> decode(const JsonSource& source,
                                  RemapGeneratedTextDocumentEditsParams& out) {
    return decode_record(source, out);
}

// Called by decode_params once decode has given a message; the exception type is needed only here,
// not in that template.
void throw_invalid_params(std::string message) {
    throw rpc::InvalidParams{std::move(message)};
}

// Skips the Reader entirely: each key is tested for its type before use, and a mismatch moves on
// without a message.
InitializeParams read_initialize_params(const rpc::Json& params) {
    InitializeParams out;
    if (!params.is_object()) {
        return out;
    }
    auto folders = params.find("workspaceFolders");
    if (folders != params.end() && folders->is_array()) {
        // Set before the loop, so a list without one usable URI gives an empty vector, distinct
        // from the unset value of a missing or null key. [{"uri": "a"}, 5, {"uri": 7}] gives just
        // "a".
        out.workspace_folders.emplace();
        for (const rpc::Json& folder : *folders) {
            if (!folder.is_object()) {
                continue;
            }
            auto uri = folder.find("uri");
            if (uri != folder.end() && uri->is_string()) {
                out.workspace_folders->push_back(uri->get<std::string>());
            }
        }
    }
    auto root_uri = params.find("rootUri");
    // A null rootUri is not a string and so leaves the member unset, the same as an absent one.
    if (root_uri != params.end() && root_uri->is_string()) {
        out.root_uri = root_uri->get<std::string>();
    }
    return out;
}

// Supplies the "invalid type" part of the Reader's messages. Scalars are shown with their value,
// while arrays and objects give only their kind, so a large one does not fill the message.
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
        // dump adds the quotes and escapes. The replace handler matters: by default dump throws on
        // invalid UTF-8, and wording an error would then raise another one.
        return "string " + value.dump(-1, ' ', false, rpc::Json::error_handler_t::replace);
    case rpc::Json::value_t::array:
        return "sequence";
    case rpc::Json::value_t::object:
        return "map";
    // Reached for the JSON library's remaining kinds, such as binary values, which have no name in
    // these messages.
    default:
        return "value";
    }
}

} // namespace qel::lsp
