#include "rpc/message.hpp"

namespace rpc {

namespace {

// Nesting deeper than this is refused before the value tree is built, so hostile input
// cannot exhaust the stack.
constexpr int max_depth = 512;

bool too_deep(std::string_view body) {
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : body) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth) {
                return true;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

bool valid_id(const Json& id) {
    return id.is_string() || id.is_number_integer();
}

} // namespace

std::variant<Incoming, DecodeFailure> decode_message(std::string_view body) {
    if (too_deep(body)) {
        return DecodeFailure{Error::parse_error(), nullptr};
    }
    Json value = Json::parse(body, nullptr, false);
    if (value.is_discarded()) {
        return DecodeFailure{Error::parse_error(), nullptr};
    }
    if (!value.is_object()) {
        return DecodeFailure{Error::invalid_request(), nullptr};
    }
    Json id = nullptr;
    bool has_id = false;
    if (auto it = value.find("id"); it != value.end()) {
        if (valid_id(*it)) {
            id = *it;
            has_id = true;
        } else if (!it->is_null()) {
            return DecodeFailure{Error::invalid_request(), nullptr};
        }
    }
    auto version = value.find("jsonrpc");
    if (version == value.end() || !version->is_string() || *version != "2.0") {
        return DecodeFailure{Error::invalid_request(), id};
    }
    Incoming msg;
    auto method = value.find("method");
    if (method == value.end()) {
        if (has_id && (value.contains("result") || value.contains("error"))) {
            msg.kind = Incoming::Kind::Response;
            msg.id = id;
            return msg;
        }
        return DecodeFailure{Error::invalid_request(), id};
    }
    if (!method->is_string()) {
        return DecodeFailure{Error::invalid_request(), id};
    }
    msg.method = method->get<std::string>();
    if (auto params = value.find("params"); params != value.end()) {
        if (!params->is_object() && !params->is_array() && !params->is_null()) {
            return DecodeFailure{Error::invalid_request(), id};
        }
        msg.params = *params;
    }
    if (has_id) {
        msg.kind = Incoming::Kind::Request;
        msg.id = id;
        msg.params_repeated_keys = repeated_keys_under(find_repeated_keys(body), "/params");
    } else if (value.contains("id")) {
        // "id": null is not a valid request id, and not a notification either.
        return DecodeFailure{Error::invalid_request(), nullptr};
    } else {
        msg.kind = Incoming::Kind::Notification;
    }
    return msg;
}

namespace {

// Appends what `value.dump(-1, ' ', false, replace)` gives, without a string of its own: a
// result of thousands of symbols is a large text to make and copy again.
void dump_into(std::string& out, const Json& value) {
    nlohmann::detail::serializer<Json> serializer(
        nlohmann::detail::output_adapter<char, std::string>(out), ' ',
        Json::error_handler_t::replace);
    serializer.dump(value, false, false, 0);
}

} // namespace

std::string encode_response(const Json& id, const Reply& reply) {
    if (!reply.error) {
        // Written around the result instead of copying it into an envelope: results can be
        // large. The bytes are those of dumping {"jsonrpc", "id", "result"}.
        std::string out = R"({"jsonrpc":"2.0","id":)";
        out += id.dump(-1, ' ', false, Json::error_handler_t::replace);
        out += R"(,"result":)";
        dump_into(out, reply.result);
        out += '}';
        return out;
    }
    Json err = Json::object();
    err["code"] = reply.error->code;
    err["message"] = reply.error->message;
    if (reply.error->data) {
        err["data"] = *reply.error->data;
    }
    Json out = Json::object();
    out["jsonrpc"] = "2.0";
    out["id"] = id;
    out["error"] = std::move(err);
    return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string encode_notification(const std::string& method, const Json& params) {
    Json out = Json::object();
    out["jsonrpc"] = "2.0";
    out["method"] = method;
    out["params"] = params;
    return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace rpc
