/*
 * Moves Content-Length framed messages over file descriptors. FrameReader pulls chunks from a
 * ByteSource into one buffer, where pos_ marks the first unconsumed byte; next() parses the header
 * lines there and then cuts out the body. A refused frame sets resync_needed_, and the following
 * call to next() first searches for another length header. FrameWriter does the reverse, putting
 * header and body into one string before handing it to the sink.
 */
#include "rpc/transport.hpp"

#include <cerrno>
#include <charconv>
#include <unistd.h>

namespace rpc {

std::size_t FdSource::read(char* buffer, std::size_t size) {
    for (;;) {
        ssize_t n = ::read(fd_, buffer, size);
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        // A signal that interrupts the read is no reason to stop, so it is retried. Other errors
        // are reported as 0, which callers cannot tell from end of input.
        if (errno != EINTR) {
            return 0;
        }
    }
}

bool FdSink::write(std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd_, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // A write may accept only part of the data, for example 4096 of 10000 bytes on a full
        // pipe; the loop goes on with the rest.
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

namespace {

constexpr std::size_t max_header_line = 8192;
constexpr std::string_view length_header = "content-length";

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string_view trim_spaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

bool FrameReader::fill() {
    if (eof_) {
        return false;
    }
    // Consumed bytes are dropped only once they make up at least half of the buffer. The tail that
    // has to move is then no longer than what was consumed, so many small messages in one chunk do
    // not each cost a move of the whole buffer.
    if (pos_ > 0 && pos_ >= buffer_.size() / 2) {
        buffer_.erase(0, pos_);
        pos_ = 0;
    }
    char chunk[65536];
    std::size_t n = source_.read(chunk, sizeof chunk);
    if (n == 0) {
        // End of input is remembered, so the source is not read again after it has returned 0.
        eof_ = true;
        return false;
    }
    buffer_.append(chunk, n);
    return true;
}

// One header line without its "\r\n" (a bare "\n" is accepted too). None at end of input.
// An overlong line comes back truncated; it is malformed either way.
std::optional<std::string> FrameReader::read_line() {
    for (;;) {
        std::size_t nl = buffer_.find('\n', pos_);
        if (nl != std::string::npos) {
            std::size_t end = nl;
            if (end > pos_ && buffer_[end - 1] == '\r') {
                --end;
            }
            std::string line = buffer_.substr(pos_, end - pos_);
            pos_ = nl + 1;
            return line;
        }
        // A peer that never sends a newline would otherwise make the buffer grow without limit.
        if (buffer_.size() - pos_ > max_header_line) {
            std::string line = buffer_.substr(pos_, max_header_line);
            pos_ = buffer_.size();
            return line;
        }
        if (!fill()) {
            return std::nullopt;
        }
    }
}

// Drops bytes up to the next line that starts a "Content-Length" header.
bool FrameReader::resync() {
    for (;;) {
        // Lowercasing ASCII keeps the length, so an offset found in the copy is also valid in
        // buffer_, counted from pos_.
        std::string lower = lower_ascii(std::string_view(buffer_).substr(pos_));
        std::size_t at = lower.find(length_header);
        if (at != std::string::npos) {
            pos_ += at;
            return true;
        }
        // Keep a tail that might be the start of a split header name.
        if (buffer_.size() - pos_ > length_header.size()) {
            pos_ = buffer_.size() - length_header.size();
        }
        if (!fill()) {
            return false;
        }
    }
}

Frame FrameReader::next() {
    if (resync_needed_) {
        resync_needed_ = false;
        if (!resync()) {
            return {Frame::Kind::End, {}, {}};
        }
    }
    std::optional<std::size_t> length;
    std::string problem;
    bool saw_line = false;
    for (;;) {
        // Input that ends inside a header block counts as a plain end; the partial line is not
        // reported.
        std::optional<std::string> line = read_line();
        if (!line) {
            return {Frame::Kind::End, {}, {}};
        }
        if (line->empty()) {
            if (!saw_line) {
                continue; // stray blank lines between messages
            }
            break;
        }
        saw_line = true;
        std::size_t colon = line->find(':');
        if (colon == std::string::npos) {
            // A problem does not stop the loop: the rest of the header block is still read up to
            // its blank line, and the frame is refused after that. If there are several problems,
            // the last one is reported.
            problem = "header line without a colon";
            continue;
        }
        std::string name = lower_ascii(trim_spaces(std::string_view(*line).substr(0, colon)));
        if (name != length_header) {
            continue; // other headers are accepted and ignored
        }
        std::string_view value = trim_spaces(std::string_view(*line).substr(colon + 1));
        std::size_t parsed = 0;
        // from_chars takes neither a sign nor leading spaces for an unsigned value, so "-5" fails
        // outright. For "12x" it succeeds with 12 but stops at the x, which is why ptr is compared
        // with the end below.
        auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
        if (value.empty() || ec == std::errc::result_out_of_range) {
            problem = ec == std::errc::result_out_of_range ? "Content-Length is too large"
                                                           : "Content-Length is empty";
            if (ec == std::errc::result_out_of_range) {
                parsed = static_cast<std::size_t>(-1);
            } else {
                continue;
            }
        } else if (ec != std::errc() || ptr != value.data() + value.size()) {
            problem = "Content-Length is not a number: " + std::string(value.substr(0, 64));
            continue;
        }
        // Repeating the header with the same value is harmless; 5 followed by 6 leaves no way to
        // know where the body ends.
        if (length && *length != parsed) {
            problem = "conflicting Content-Length headers";
            continue;
        }
        length = parsed;
    }
    if (!problem.empty() || !length) {
        resync_needed_ = true;
        return {Frame::Kind::BadHeader, {}, problem.empty() ? "missing Content-Length" : problem};
    }
    if (*length > max_body_size) {
        resync_needed_ = true;
        return {Frame::Kind::TooLarge,
                {},
                "Content-Length " + std::to_string(*length) + " exceeds the limit"};
    }
    // Part of the body, or all of it, may have arrived along with the header. fill() can shift the
    // buffer and reset pos_, so the remaining size is worked out anew each round.
    while (buffer_.size() - pos_ < *length) {
        if (!fill()) {
            return {Frame::Kind::End, {}, {}};
        }
    }
    Frame frame{Frame::Kind::Message, buffer_.substr(pos_, *length), {}};
    pos_ += *length;
    return frame;
}

bool FrameWriter::write(std::string_view body) {
    // The length counts bytes, not characters: a body holding one two-byte UTF-8 letter announces
    // 2.
    std::string message = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    message.append(body);
    std::lock_guard lock(mutex_);
    return sink_.write(message);
}

} // namespace rpc
