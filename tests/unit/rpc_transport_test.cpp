/*
 * Checks the path from raw bytes to decoded messages, and the encoder for the answers. FrameReader
 * cuts a byte stream into bodies by their Content-Length headers, and decode_message turns one
 * body into an Incoming or a DecodeFailure. The framing test drains a reader through kinds(),
 * which reduces the frames to short strings, so that a whole stream compares as one list. The
 * message tests hand their bodies straight to the decoder, without a reader.
 */
#include "rpc/message.hpp"
#include "rpc/transport.hpp"

#include <gtest/gtest.h>

namespace rpc {
namespace {

// Hands out its bytes a few at a time, so framing must cope with split reads.
class ChunkedSource : public ByteSource {
public:
    ChunkedSource(std::string data, std::size_t chunk) : data_(std::move(data)), chunk_(chunk) {}
    // With five bytes and a chunk of 3, successive reads give 3, 2 and then 0, which stands for
    // the end of input. pos_ grows only by what was copied, so it can't pass data_.size() and the
    // subtraction can't wrap.
    std::size_t read(char* buffer, std::size_t size) override {
        std::size_t n = std::min({size, chunk_, data_.size() - pos_});
        data_.copy(buffer, n, pos_);
        pos_ += n;
        return n;
    }

private:
    std::string data_;
    std::size_t chunk_;
    std::size_t pos_ = 0;
};

// The length counts bytes, not characters: frame("[1]") starts with "Content-Length: 3".
std::string frame(const std::string& body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Ends only when the reader reports End, so a reader that kept reporting errors at the end of
// input would loop here for ever. End adds no entry, which is why a truncated frame shows up as
// nothing after the frames before it.
std::vector<std::string> kinds(const std::string& input, std::size_t chunk) {
    ChunkedSource source(input, chunk);
    FrameReader reader(source);
    std::vector<std::string> out;
    for (;;) {
        Frame f = reader.next();
        switch (f.kind) {
        case Frame::Kind::End:
            return out;
        case Frame::Kind::Message:
            out.push_back("msg:" + f.body);
            break;
        case Frame::Kind::BadHeader:
            out.push_back("bad");
            break;
        case Frame::Kind::TooLarge:
            out.push_back("large");
            break;
        }
    }
}

TEST(FrameReader, RecoversFromBrokenHeadersAndStopsAtTruncation) {
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> expected;
    };
    // After a refused header block the next frame must still be found. In "missing", the stray {}
    // runs into the next header as "{}Content-Length: 2", and still only one "bad" may come before
    // the message. 2^40 is a readable number over the limit, so it is "large", while 23 digits
    // overflow and count as "bad".
    const Case cases[] = {
        {"two messages", frame("{}") + frame("[1]"), {"msg:{}", "msg:[1]"}},
        {"other headers", "X-Thing: 1\r\ncontent-length: 2\r\n\r\n{}", {"msg:{}"}},
        {"bare newlines", "Content-Length: 2\n\n{}", {"msg:{}"}},
        {"not a number", "Content-Length: 1x\r\n\r\n" + frame("{}"), {"bad", "msg:{}"}},
        {"negative", "Content-Length: -1\r\n\r\n" + frame("{}"), {"bad", "msg:{}"}},
        {"missing", "Foo: bar\r\n\r\n{}" + frame("{}"), {"bad", "msg:{}"}},
        {"conflicting duplicates",
         "Content-Length: 2\r\nContent-Length: 3\r\n\r\n" + frame("{}"),
         {"bad", "msg:{}"}},
        {"equal duplicates", "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}", {"msg:{}"}},
        {"2^40", "Content-Length: 1099511627776\r\n\r\n" + frame("{}"), {"large", "msg:{}"}},
        {"overflowing digits",
         "Content-Length: 99999999999999999999999\r\n\r\n" + frame("{}"),
         {"bad", "msg:{}"}},
        {"truncated body", frame("{}") + "Content-Length: 10\r\n\r\n{\"a\"", {"msg:{}"}},
        {"truncated header", "Content-Len", {}},
    };
    for (const Case& c : cases) {
        // A chunk of 1 splits the input at every byte, even between \r and \n. 65536 is longer
        // than any input here, so the source itself imposes no split.
        for (std::size_t chunk : {1u, 3u, 65536u}) {
            EXPECT_EQ(kinds(c.input, chunk), c.expected) << c.name << " chunk " << chunk;
        }
    }
}

TEST(Message, DecodesRequestsNotificationsAndRejectsTheRest) {
    struct Case {
        const char* body;
        std::optional<Incoming::Kind> kind;
        int error_code;
    };
    // error_code counts only where kind is empty. Text that isn't one complete JSON value gives
    // -32700, even when a valid object comes before the trailing text. JSON that parses but has
    // the wrong shape, such as [] or 42, gives -32600.
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"method":"a"})", Incoming::Kind::Request, 0},
        {R"({"jsonrpc":"2.0","id":"x","method":"a","params":[1]})", Incoming::Kind::Request, 0},
        {R"({"jsonrpc":"2.0","method":"a","params":{}})", Incoming::Kind::Notification, 0},
        {R"({"jsonrpc":"2.0","id":3,"result":null})", Incoming::Kind::Response, 0},
        {R"({"jsonrpc":"2.0","id":1,"method":"a"} trailing)", std::nullopt, -32700},
        {"{", std::nullopt, -32700},
        {"[]", std::nullopt, -32600},
        {"42", std::nullopt, -32600},
        {R"({"id":1,"method":"a"})", std::nullopt, -32600},
        {R"({"jsonrpc":"1.0","id":1,"method":"a"})", std::nullopt, -32600},
        {R"({"jsonrpc":"2.0","id":1,"method":5})", std::nullopt, -32600},
        {R"({"jsonrpc":"2.0","id":{},"method":"a"})", std::nullopt, -32600},
        {R"({"jsonrpc":"2.0","id":1,"method":"a","params":"s"})", std::nullopt, -32600},
        {R"({"jsonrpc":"2.0","id":1})", std::nullopt, -32600},
    };
    for (const Case& c : cases) {
        auto decoded = decode_message(c.body);
        if (c.kind) {
            // ASSERT stops the test here, as std::get on the wrong alternative would throw.
            ASSERT_TRUE(std::holds_alternative<Incoming>(decoded)) << c.body;
            EXPECT_EQ(std::get<Incoming>(decoded).kind, *c.kind) << c.body;
        } else {
            ASSERT_TRUE(std::holds_alternative<DecodeFailure>(decoded)) << c.body;
            EXPECT_EQ(std::get<DecodeFailure>(decoded).error.code, c.error_code) << c.body;
        }
    }
}

// The method is a number, so the request is invalid, but its id was readable and must survive for
// the error answer to name it.
TEST(Message, KnownIdIsKeptOnInvalidRequest) {
    auto decoded = decode_message(R"({"jsonrpc":"2.0","id":7,"method":1})");
    ASSERT_TRUE(std::holds_alternative<DecodeFailure>(decoded));
    EXPECT_EQ(std::get<DecodeFailure>(decoded).id, 7);
}

TEST(Message, DeepNestingIsRefusedNotRecursed) {
    // The brackets balance, so depth alone is the reason for refusal. A parser that took one stack
    // frame per level could run out of stack here.
    std::string body = std::string(100000, '[') + std::string(100000, ']');
    auto decoded = decode_message(body);
    ASSERT_TRUE(std::holds_alternative<DecodeFailure>(decoded));
    EXPECT_EQ(std::get<DecodeFailure>(decoded).error.code, -32700);
}

TEST(Message, EncodesResponsesAsOneCompactObject) {
    struct Case {
        Json id;
        Reply reply;
        const char* expected;
    };
    // z goes in before a and is expected first in the output, so the object must keep insertion
    // order rather than sort its keys.
    Json ordered = Json::object();
    ordered["z"] = 1;
    ordered["a"] = Json::array({"x", nullptr});
    // A null result is still written as "result":null, since leaving it out would make the answer
    // neither a success nor an error. A parse error goes out with a null id.
    const Case cases[] = {
        {7, Json(nullptr), R"({"jsonrpc":"2.0","id":7,"result":null})"},
        {"req-1", ordered, R"({"jsonrpc":"2.0","id":"req-1","result":{"z":1,"a":["x",null]}})"},
        // Text that is not UTF-8 is replaced, never allowed to abort the answer.
        {1, Json("a\xff"), "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":\"a\xef\xbf\xbd\"}"},
        {nullptr, Error::parse_error(),
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode_response(c.id, c.reply), c.expected);
    }
}

} // namespace
} // namespace rpc
