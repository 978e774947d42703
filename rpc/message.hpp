#pragma once

#include "rpc/duplicate_keys.hpp"
#include "rpc/json_fwd.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

namespace rpc {

namespace error_code {
inline constexpr int parse_error = -32700;
inline constexpr int invalid_request = -32600;
inline constexpr int method_not_found = -32601;
inline constexpr int invalid_params = -32602;
inline constexpr int internal_error = -32603;
inline constexpr int server_not_initialized = -32002;
inline constexpr int request_cancelled = -32800;
} // namespace error_code

struct Error {
    int code = error_code::internal_error;
    std::string message;
    std::optional<Json> data;

    static Error parse_error() { return {error_code::parse_error, "Parse error", {}}; }
    static Error invalid_request() { return {error_code::invalid_request, "Invalid request", {}}; }
    static Error method_not_found() {
        return {error_code::method_not_found, "Method not found", {}};
    }
    static Error invalid_params(std::string message) {
        return {error_code::invalid_params, std::move(message), {}};
    }
    static Error internal_error() { return {error_code::internal_error, "Internal error", {}}; }
    static Error server_not_initialized() {
        return {error_code::server_not_initialized, "Server not initialized", {}};
    }
    static Error cancelled() { return {error_code::request_cancelled, "Canceled", {}}; }
};

// What a request handler gives back: a result value or an error.
struct Reply {
    Reply(Json value) : result(std::move(value)) {}
    Reply(Error err) : error(std::move(err)) {}

    Json result;
    std::optional<Error> error;
};

// One decoded incoming message. Responses from the client are kept only so they can be
// recognised and ignored; this server sends no requests.
struct Incoming {
    enum class Kind { Request, Notification, Response };
    Kind kind = Kind::Notification;
    Json id; // string or integer for requests and responses
    std::string method;
    Json params; // null when absent
    // Keys that a params object of a request names twice; `params` keeps only the last value.
    RepeatedKeys params_repeated_keys;
};

// Either a message or the error to answer with (and the id, null when it is unknown).
struct DecodeFailure {
    Error error;
    Json id;
};

std::variant<Incoming, DecodeFailure> decode_message(std::string_view body);

std::string encode_response(const Json& id, const Reply& reply);
std::string encode_notification(const std::string& method, const Json& params);

} // namespace rpc
