#pragma once

// The JSON value type and the replies that carry it, by name only. Headers that merely declare
// functions taking or returning JSON include this instead of rpc/message.hpp, so that a file
// which builds or reads no JSON does not compile the JSON library.

#include <nlohmann/json_fwd.hpp>

namespace rpc {

// Key order is kept, so records go out in the order in which they are built.
using Json = nlohmann::ordered_json;

struct Error;
struct Reply;
struct Incoming;

} // namespace rpc
