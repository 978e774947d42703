#pragma once

// Content-Length framing over byte streams.

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace rpc {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to `size` bytes; 0 at end of input.
    virtual std::size_t read(char* buffer, std::size_t size) = 0;
};

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Writes all of `data`; false when the peer is gone.
    virtual bool write(std::string_view data) = 0;
};

class FdSource : public ByteSource {
public:
    explicit FdSource(int fd) : fd_(fd) {}
    std::size_t read(char* buffer, std::size_t size) override;

private:
    int fd_;
};

class FdSink : public ByteSink {
public:
    explicit FdSink(int fd) : fd_(fd) {}
    bool write(std::string_view data) override;

private:
    int fd_;
};

// Bodies larger than this are refused without being buffered.
inline constexpr std::size_t max_body_size = 64u * 1024 * 1024;

struct Frame {
    enum class Kind { Message, BadHeader, TooLarge, End };
    Kind kind = Kind::End;
    std::string body;   // Message
    std::string detail; // what was wrong, for the log
};

// Reads framed messages. After a bad header or an oversized body it skips ahead to the next
// "Content-Length" header, so one broken message does not end the session.
class FrameReader {
public:
    explicit FrameReader(ByteSource& source) : source_(source) {}
    Frame next();

private:
    bool fill();
    std::optional<std::string> read_line();
    bool resync();

    ByteSource& source_;
    std::string buffer_;
    std::size_t pos_ = 0;
    bool eof_ = false;
    bool resync_needed_ = false;
};

// Writes each message whole, under one mutex, so concurrent handlers never interleave.
class FrameWriter {
public:
    explicit FrameWriter(ByteSink& sink) : sink_(sink) {}
    bool write(std::string_view body);

private:
    ByteSink& sink_;
    std::mutex mutex_;
};

} // namespace rpc
