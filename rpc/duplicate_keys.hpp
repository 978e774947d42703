#pragma once

// JSON objects that name a key twice. Parsed values keep only the last value of such a key, so
// handlers that must refuse ambiguous input learn about the repeats through this side channel.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rpc {

// One key named more than once in one object. `object_path` is the JSON Pointer (RFC 6901) of
// that object, "" for the top-level value.
struct RepeatedKey {
    std::string object_path;
    std::string key;

    bool operator==(const RepeatedKey&) const = default;
};

struct RepeatedKeys {
    // In the order the second occurrences appear in the text; each (object, key) once.
    std::vector<RepeatedKey> keys;
    // More repeats than are worth keeping: whoever asks must assume the worst.
    bool truncated = false;

    bool empty() const { return keys.empty() && !truncated; }
    // Whether `key` may have been named twice in the object at `object_path`.
    bool contains(std::string_view object_path, std::string_view key) const;
};

// Every repeated key of `json_text`. Text that is not JSON gives an empty result: the caller's
// parse reports that. Runs without recursion, in time linear in the text; the report stops
// (and is marked truncated) once it would hold more than `max_report_bytes`.
RepeatedKeys find_repeated_keys(std::string_view json_text,
                                std::size_t max_report_bytes = 64 * 1024);

// The repeats found under `prefix` (a JSON Pointer), with their paths made relative to it.
RepeatedKeys repeated_keys_under(const RepeatedKeys& all, std::string_view prefix);

// JSON Pointer escaping of one reference token ("~" -> "~0", "/" -> "~1").
std::string json_pointer_token(std::string_view token);

// The repeated keys of the params of the request this thread is serving (empty elsewhere).
const RepeatedKeys& current_params_repeated_keys();

// Makes `keys` the current request's for the guard's lifetime.
class RepeatedKeysScope {
public:
    explicit RepeatedKeysScope(const RepeatedKeys& keys);
    ~RepeatedKeysScope();
    RepeatedKeysScope(const RepeatedKeysScope&) = delete;
    RepeatedKeysScope& operator=(const RepeatedKeysScope&) = delete;

private:
    const RepeatedKeys* previous_;
};

} // namespace rpc
