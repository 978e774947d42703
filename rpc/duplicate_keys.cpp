#include "rpc/duplicate_keys.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <unordered_map>

namespace rpc {

namespace {

using Sax = nlohmann::json;

// Follows the parser's events with an explicit stack, so nesting depth costs heap, not stack.
// The pointer of the value being read is kept in one string that grows and shrinks with the
// nesting, which keeps the walk linear.
class RepeatScanner {
public:
    explicit RepeatScanner(std::size_t max_report_bytes) : max_report_bytes_(max_report_bytes) {}

    bool null() { return scalar(); }
    bool boolean(bool) { return scalar(); }
    bool number_integer(Sax::number_integer_t) { return scalar(); }
    bool number_unsigned(Sax::number_unsigned_t) { return scalar(); }
    bool number_float(Sax::number_float_t, const Sax::string_t&) { return scalar(); }
    bool string(Sax::string_t&) { return scalar(); }
    bool binary(Sax::binary_t&) { return scalar(); }

    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(Sax::string_t& key) {
        Frame& frame = frames_.back();
        path_.resize(frame.base);
        path_ += '/';
        path_ += json_pointer_token(key);
        int& count = frame.seen[key];
        if (++count == 2) {
            report(frame.base, key);
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        failed_ = true;
        return false;
    }

    RepeatedKeys take() {
        if (failed_) {
            return {};
        }
        return std::move(found_);
    }

private:
    struct Frame {
        bool object = false;
        std::size_t base = 0; // length of the container's own pointer in path_
        std::size_t next_index = 0;
        std::unordered_map<std::string, int> seen;
    };

    // An array element's pointer ends in its index; an object member's was set by its key.
    void enter_value() {
        if (frames_.empty() || frames_.back().object) {
            return;
        }
        Frame& frame = frames_.back();
        path_.resize(frame.base);
        path_ += '/';
        path_ += std::to_string(frame.next_index++);
    }

    bool scalar() {
        enter_value();
        return true;
    }

    bool open(bool object) {
        enter_value();
        frames_.push_back(Frame{object, path_.size(), 0, {}});
        return true;
    }

    bool close() {
        path_.resize(frames_.back().base);
        frames_.pop_back();
        return true;
    }

    void report(std::size_t object_path_length, const std::string& key) {
        if (found_.truncated) {
            return;
        }
        std::size_t bytes = object_path_length + key.size();
        if (bytes > max_report_bytes_ - std::min(report_bytes_, max_report_bytes_)) {
            found_.truncated = true;
            return;
        }
        report_bytes_ += bytes;
        found_.keys.push_back({path_.substr(0, object_path_length), key});
    }

    std::size_t max_report_bytes_;
    std::size_t report_bytes_ = 0;
    std::vector<Frame> frames_;
    std::string path_;
    RepeatedKeys found_;
    bool failed_ = false;
};

thread_local const RepeatedKeys* current_keys = nullptr;

} // namespace

bool RepeatedKeys::contains(std::string_view object_path, std::string_view key) const {
    if (truncated) {
        return true;
    }
    return std::any_of(keys.begin(), keys.end(), [&](const RepeatedKey& k) {
        return k.object_path == object_path && k.key == key;
    });
}

RepeatedKeys find_repeated_keys(std::string_view json_text, std::size_t max_report_bytes) {
    RepeatScanner scanner(max_report_bytes);
    Sax::sax_parse(json_text.begin(), json_text.end(), &scanner,
                   nlohmann::json::input_format_t::json, true);
    return scanner.take();
}

RepeatedKeys repeated_keys_under(const RepeatedKeys& all, std::string_view prefix) {
    RepeatedKeys out;
    out.truncated = all.truncated;
    for (const RepeatedKey& k : all.keys) {
        std::string_view path = k.object_path;
        if (path.substr(0, prefix.size()) != prefix) {
            continue;
        }
        std::string_view rest = path.substr(prefix.size());
        if (!rest.empty() && rest.front() != '/') {
            continue; // "/paramsX" is not under "/params"
        }
        out.keys.push_back({std::string(rest), k.key});
    }
    return out;
}

std::string json_pointer_token(std::string_view token) {
    std::string out;
    out.reserve(token.size());
    for (char c : token) {
        if (c == '~') {
            out += "~0";
        } else if (c == '/') {
            out += "~1";
        } else {
            out += c;
        }
    }
    return out;
}

const RepeatedKeys& current_params_repeated_keys() {
    static const RepeatedKeys none;
    return current_keys != nullptr ? *current_keys : none;
}

RepeatedKeysScope::RepeatedKeysScope(const RepeatedKeys& keys) : previous_(current_keys) {
    current_keys = &keys;
}

RepeatedKeysScope::~RepeatedKeysScope() {
    current_keys = previous_;
}

} // namespace rpc
