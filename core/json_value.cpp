/*
 * Converts JSON text to Value trees and back. For reading, parse hands the text to the library's
 * event reader, which calls TreeBuilder: scalars go straight to put, while containers wait on a
 * stack between open and close and reach put once complete. The finished root is then taken out of
 * the builder, or a failure is turned into an error text. For writing, dump_compact copies the
 * tree into a library value and lets the library print it.
 */
#include "core/json_value.hpp"

#include <exception>
#include <nlohmann/json.hpp>
#include <utility>

namespace qel::json {

namespace {

// Builds our tree from the reader's events without recursion, refusing documents nested deeper
// than max_depth before they can cost any stack.
class TreeBuilder {
public:
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = nlohmann::json::string_t;
    using binary_t = nlohmann::json::binary_t;

    bool null() { return put(Value{}); }

    bool boolean(bool val) {
        Value v;
        v.kind = Kind::Boolean;
        v.boolean = val;
        return put(std::move(v));
    }

    bool number_integer(number_integer_t val) {
        Value v;
        v.kind = Kind::Integer;
        v.integer = val;
        return put(std::move(v));
    }

    bool number_unsigned(number_unsigned_t val) {
        Value v;
        // The reader reports plain non-negative numbers here too. Those that fit the signed range
        // become Integer, so 5 is Integer and 9223372036854775808 is Unsigned.
        if (val <= static_cast<number_unsigned_t>(INT64_MAX)) {
            v.kind = Kind::Integer;
            v.integer = static_cast<std::int64_t>(val);
        } else {
            v.kind = Kind::Unsigned;
            v.unsigned_integer = val;
        }
        return put(std::move(v));
    }

    bool number_float(number_float_t val, const string_t&) {
        Value v;
        v.kind = Kind::Float;
        v.floating = val;
        return put(std::move(v));
    }

    bool string(string_t& val) {
        Value v;
        v.kind = Kind::String;
        v.string = std::move(val);
        return put(std::move(v));
    }

    bool binary(binary_t&) { return false; } // plain JSON text never produces these

    bool start_object(std::size_t) { return open(Kind::Object); }
    bool key(string_t& val) {
        // The name waits in the slot of the innermost open object. If its value is a container,
        // that container gets a slot of its own on top, so this name survives until the container
        // closes.
        keys_.back() = std::move(val);
        return true;
    }
    bool end_object() { return close(); }

    bool start_array(std::size_t) { return open(Kind::Array); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        error_ = describe(ex.what());
        return false;
    }

    std::optional<Value> take_result() { return std::move(result_); }
    const std::string& error() const { return error_; }
    bool too_deep() const { return too_deep_; }

private:
    bool put(Value v) {
        // With no container open, the value is the root of the document.
        if (stack_.empty()) {
            result_ = std::move(v);
            return true;
        }
        Value& top = stack_.back();
        if (top.kind == Kind::Array) {
            top.array.push_back(std::move(v));
        } else {
            top.object.insert_or_assign(std::move(keys_.back()), std::move(v));
        }
        return true;
    }

    bool open(Kind kind) {
        // Checked before the push: the 256th nested container is still accepted, the 257th is
        // refused. Returning false makes the reader stop.
        if (stack_.size() >= max_depth) {
            too_deep_ = true;
            return false;
        }
        Value v;
        v.kind = kind;
        stack_.push_back(std::move(v));
        // Arrays get a slot as well, though they never fill it, so that keys_ and stack_ stay the
        // same length and close can pop both.
        keys_.emplace_back();
        return true;
    }

    bool close() {
        // Both stacks must be popped before put runs, because put attaches the value to whatever
        // is then on top: the parent and the parent's pending key.
        Value v = std::move(stack_.back());
        stack_.pop_back();
        keys_.pop_back();
        return put(std::move(v));
    }

    // The library words its errors "[json.exception.parse_error.101] parse error at line 1,
    // column 2: <what went wrong>"; we keep what went wrong and where.
    static std::string describe(std::string_view what) {
        if (!what.empty() && what.front() == '[') {
            std::size_t close = what.find("] ");
            if (close != std::string_view::npos) {
                what.remove_prefix(close + 2);
            }
        }
        constexpr std::string_view lead = "parse error at ";
        if (what.substr(0, lead.size()) == lead) {
            std::size_t colon = what.find(": ");
            if (colon != std::string_view::npos) {
                std::string_view where = what.substr(lead.size(), colon - lead.size());
                std::string_view rest = what.substr(colon + 2);
                return std::string(rest) + " at " + std::string(where);
            }
        }
        return std::string(what);
    }

    // Open containers, outermost first. Each is joined to its parent only when it closes.
    std::vector<Value> stack_;
    std::vector<std::string> keys_;
    std::optional<Value> result_;
    std::string error_;
    bool too_deep_ = false;
};

// Recurses once per nesting level, which max_depth bounds for trees that came from parse.
nlohmann::json to_library(const Value& value) {
    switch (value.kind) {
    case Kind::Null:
        return nullptr;
    case Kind::Boolean:
        return value.boolean;
    case Kind::Integer:
        return value.integer;
    case Kind::Unsigned:
        return value.unsigned_integer;
    case Kind::Float:
        return value.floating;
    case Kind::String:
        return value.string;
    case Kind::Array: {
        nlohmann::json out = nlohmann::json::array();
        for (const Value& item : value.array) {
            out.push_back(to_library(item));
        }
        return out;
    }
    case Kind::Object: {
        nlohmann::json out = nlohmann::json::object();
        for (const auto& [key, item] : value.object) {
            out[key] = to_library(item);
        }
        return out;
    }
    }
    return nullptr;
}

} // namespace

// The pointer refers into this value's own map, so it must not outlive the member.
const Value* Value::get(std::string_view key) const {
    if (kind != Kind::Object) {
        return nullptr;
    }
    auto it = object.find(std::string(key));
    return it == object.end() ? nullptr : &it->second;
}

std::optional<std::string> Value::get_string(std::string_view key) const {
    const Value* member = get(key);
    if (member == nullptr || !member->is_string()) {
        return std::nullopt;
    }
    return member->string;
}

ParseResult parse(std::string_view text) {
    TreeBuilder builder;
    bool ok = false;
    try {
        // The last two arguments make the reader insist on the end of input after the document and
        // reject comments.
        ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                       nlohmann::json::input_format_t::json, true, false);
    } catch (const std::exception& err) {
        return {std::nullopt, err.what()};
    }
    std::optional<Value> result = builder.take_result();
    // Both checks are needed: for "1 x" the root 1 is already stored when the reader fails on the
    // trailing text.
    if (ok && result) {
        return {std::move(result), {}};
    }
    // A refusal by open raises no parse_error event, so error() is empty and the reason has to be
    // supplied here.
    if (builder.too_deep()) {
        return {std::nullopt,
                "nesting deeper than " + std::to_string(max_depth) + " levels is not supported"};
    }
    return {std::nullopt, builder.error().empty() ? "invalid JSON" : builder.error()};
}

std::string dump_compact(const Value& value) {
    try {
        // Indent -1 selects the one-line form, and the replace handler substitutes invalid UTF-8
        // instead of throwing.
        return to_library(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace qel::json
