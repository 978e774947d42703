#include "rpc/dispatcher.hpp"
#include "rpc/duplicate_keys.hpp"
#include "rpc/message.hpp"

#include <gtest/gtest.h>

#include <mutex>

namespace rpc {
namespace {

TEST(RepeatedKeys, FindsEachRepeatWithThePointerOfItsObject) {
    struct Case {
        std::string text;
        std::vector<RepeatedKey> expected;
    };
    const Case cases[] = {
        {R"({"a":1,"b":2})", {}},
        {R"({"a":1,"a":2})", {{"", "a"}}},
        // Three times is still one repeat; each key of an object is reported once.
        {R"({"a":1,"a":2,"a":3,"b":0,"b":0})", {{"", "a"}, {"", "b"}}},
        // The same key in sibling objects is no repeat.
        {R"([{"a":1},{"a":2}])", {}},
        {R"({"x":[0,{"k":1},{"k":1,"k":2}]})", {{"/x/2", "k"}}},
        {R"({"p":{"q":{"r":1,"r":2}},"s":{"t":[],"t":{}}})", {{"/p/q", "r"}, {"/s", "t"}}},
        // Keys with "/" and "~" are escaped in the pointer.
        {R"({"a/b":{"~":{"z":1,"z":1}}})", {{"/a~1b/~0", "z"}}},
        // A repeat inside a repeated value still names the object it is in.
        {R"({"v":{"w":1,"w":1},"v":0})", {{"/v", "w"}, {"", "v"}}},
        // Not JSON: nothing to report; the caller's own parse rejects it.
        {R"({"a":1,"a":2)", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RepeatedKeys found = find_repeated_keys(c.text);
        EXPECT_EQ(found.keys, c.expected);
        EXPECT_FALSE(found.truncated);
    }
}

TEST(RepeatedKeys, DeepNestingAndLongReportsStayBounded) {
    // Far deeper than any stack would take if the walk recursed.
    const int depth = 200000;
    std::string deep;
    for (int i = 0; i < depth; ++i) {
        deep += "[";
    }
    deep += R"({"k":1,"k":2})";
    for (int i = 0; i < depth; ++i) {
        deep += "]";
    }
    RepeatedKeys found = find_repeated_keys(deep, 1024 * 1024);
    ASSERT_EQ(found.keys.size(), 1u);
    EXPECT_EQ(found.keys[0].object_path.size(), 2u * depth);
    // The pointer alone is longer than the default limit.
    EXPECT_TRUE(find_repeated_keys(deep).truncated);

    // Past the report limit, the report says it is incomplete, and then every question about a
    // key must be answered "maybe".
    std::string many = "[";
    for (int i = 0; i < 100; ++i) {
        many += std::string(i == 0 ? "" : ",") + R"({"key":1,"key":2})";
    }
    many += "]";
    RepeatedKeys capped = find_repeated_keys(many, 64);
    EXPECT_TRUE(capped.truncated);
    EXPECT_LT(capped.keys.size(), 100u);
    EXPECT_TRUE(capped.contains("/99", "key"));
    EXPECT_TRUE(capped.contains("/0", "other"));
    RepeatedKeys full = find_repeated_keys(many);
    EXPECT_FALSE(full.truncated);
    EXPECT_EQ(full.keys.size(), 100u);
    EXPECT_TRUE(full.contains("/99", "key"));
    EXPECT_FALSE(full.contains("/0", "other"));
}

TEST(RepeatedKeys, RelativeToAPrefix) {
    RepeatedKeys all = find_repeated_keys(
        R"({"params":{"a":[{"u":1,"u":1}],"a":0},"paramsX":{"b":1,"b":1},"id":1,"id":2})");
    RepeatedKeys under = repeated_keys_under(all, "/params");
    EXPECT_EQ(under.keys, (std::vector<RepeatedKey>{{"/a/0", "u"}, {"", "a"}}));
}

// Reads a fixed byte string, then reports end of input.
class StringSource : public ByteSource {
public:
    explicit StringSource(std::string data) : data_(std::move(data)) {}
    std::size_t read(char* buffer, std::size_t size) override {
        std::size_t n = std::min(size, data_.size() - pos_);
        data_.copy(buffer, n, pos_);
        pos_ += n;
        return n;
    }

private:
    std::string data_;
    std::size_t pos_ = 0;
};

class DiscardingSink : public ByteSink {
public:
    bool write(std::string_view) override { return true; }
};

std::string framed(const std::string& body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(RepeatedKeys, RequestHandlersSeeTheRepeatsOfTheirParams) {
    DiscardingSink sink;
    Dispatcher dispatcher(sink);
    std::mutex m;
    std::vector<RepeatedKeys> seen;
    dispatcher.on_request("initialize", [](const Json&) { return Reply(Json::object()); });
    dispatcher.on_request("probe", [&](const Json& params) {
        std::lock_guard lock(m);
        seen.push_back(current_params_repeated_keys());
        return Reply(params);
    });
    StringSource input(
        framed(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})") +
        framed(R"({"jsonrpc":"2.0","id":1,"method":"probe","params":{"x":{"k":1,"k":2}}})"));
    dispatcher.run(input);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].keys, (std::vector<RepeatedKey>{{"/x", "k"}}));
    // Outside a request there is nothing to see.
    EXPECT_TRUE(current_params_repeated_keys().empty());
}

} // namespace
} // namespace rpc
