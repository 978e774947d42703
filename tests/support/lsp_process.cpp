/*
 * Starts the server as a child process and talks to it in Content-Length framed JSON over two
 * pipes, with its standard error going to a temporary file. Outgoing messages are framed in `send`
 * and written by `send_raw`; incoming bytes collect in `buffer_`, filled by `fill` and also by
 * `send_raw`, until `read_message` cuts a whole message out of them. The two wait functions sort
 * those messages and share the `notifications` queue. Shutdown runs from `close_input` to
 * `wait_exit`, which reaps the child once and remembers its status.
 */
#include "support/lsp_process.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qel::testing {

// An environment variable that is set but empty counts as unset. The last fallback is a relative
// path, so it depends on the directory the test runs in.
std::filesystem::path server_binary() {
    // The environment wins, so one test build can drive another build's server (e.g. a
    // sanitized one).
    if (const char* env = std::getenv("QEL_LSP_BINARY"); env != nullptr && *env != '\0') {
        return env;
    }
#ifdef QEL_LSP_BINARY
    return QEL_LSP_BINARY;
#else
    return "build/qel-lsp";
#endif
}

LspProcess::LspProcess(std::vector<std::string> args,
                       std::vector<std::pair<std::string, std::string>> env,
                       std::vector<std::string> launcher) {
    // Without this, writing to a server that has ended would kill the test process; now `write`
    // fails and `send_raw` returns.
    std::signal(SIGPIPE, SIG_IGN);
    int to_child[2];
    int from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // A file, unlike a third pipe, needs no reader to keep the server from blocking on its error
    // output.
    char templ[] = "/tmp/qel-lsp-stderr-XXXXXX";
    int err_fd = ::mkstemp(templ);
    if (err_fd < 0) {
        throw std::runtime_error("mkstemp failed");
    }
    stderr_path_ = templ;
    std::string binary = server_binary().string();
    pid_ = ::fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        ::dup2(to_child[0], 0);
        ::dup2(from_child[1], 1);
        ::dup2(err_fd, 2);
        ::close(to_child[1]);
        ::close(from_child[0]);
        // Set after the fork, so the variables reach the child and leave the test's own
        // environment alone.
        for (const auto& [name, value] : env) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        // The pointers refer to the strings' own storage, which must stay unchanged until exec.
        // With launcher {"env"} and args {"x"} the command is env, the binary, x.
        std::vector<char*> argv;
        for (auto& a : launcher) {
            argv.push_back(a.data());
        }
        argv.push_back(binary.data());
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        // execvp needs the closing null and returns only on failure. The child then ends with
        // status 127, through `_exit` so that it runs none of the test process's exit handlers.
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(err_fd);
    ::close(to_child[0]);
    ::close(from_child[1]);
    // The child's ends are closed in the parent by now; a write end kept open here would hide the
    // end of the server's output. The input end becomes non-blocking so that a large write takes
    // what fits and returns to the poll loop.
    in_fd_ = to_child[1];
    out_fd_ = from_child[0];
    ::fcntl(in_fd_, F_SETFL, ::fcntl(in_fd_, F_GETFL) | O_NONBLOCK);
}

// Closing the input first gives the server its end of file. `out_fd_` stays open until after
// `wait_exit`, which still reads from it.
LspProcess::~LspProcess() {
    close_input();
    if (!exited_) {
        wait_exit(std::chrono::seconds(5));
    }
    if (out_fd_ >= 0) {
        ::close(out_fd_);
    }
    std::error_code ec;
    std::filesystem::remove(stderr_path_, ec);
}

void LspProcess::send_raw(const std::string& bytes) {
    // Like an editor, keep reading while writing: a server whose output pipe is full may stop
    // reading its input until someone reads, and a client blocked in write would never do so.
    std::string_view data(bytes);
    while (!data.empty() && in_fd_ >= 0) {
        pollfd fds[2] = {{in_fd_, POLLOUT, 0}, {out_fd_, POLLIN, 0}};
        int ready = ::poll(fds, out_fd_ >= 0 ? 2 : 1, -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (out_fd_ >= 0 && (fds[1].revents & POLLIN) != 0) {
            char chunk[65536];
            ssize_t got = ::read(out_fd_, chunk, sizeof chunk);
            if (got > 0) {
                buffer_.append(chunk, static_cast<std::size_t>(got));
            }
        }
        // Checked after the read above, so output the server left before going is still kept in
        // `buffer_`.
        if ((fds[0].revents & (POLLERR | POLLHUP)) != 0) {
            return; // the server has gone; what is left cannot be delivered
        }
        if ((fds[0].revents & POLLOUT) == 0) {
            continue;
        }
        ssize_t n = ::write(in_fd_, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            return;
        }
        // A write may be partial: if 65536 of 100000 bytes fit, the loop goes on with the other
        // 34464.
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

void LspProcess::send(const Json& message) {
    // The length counts bytes, not characters: a body of {"a":1} is announced as 7.
    std::string body = message.dump();
    send_raw("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

void LspProcess::request(const Json& id, const std::string& method, const Json& params) {
    send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
}

void LspProcess::notify(const std::string& method, const Json& params) {
    send({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
}

// Makes at most one read. False covers a passed deadline, a failed poll and end of output alike.
bool LspProcess::fill(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || out_fd_ < 0) {
        return false;
    }
    pollfd pfd{out_fd_, POLLIN, 0};
    int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (ready <= 0) {
        return false;
    }
    char chunk[65536];
    ssize_t n = ::read(out_fd_, chunk, sizeof chunk);
    if (n <= 0) {
        return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

// On a timeout a partly received message stays in `buffer_`, so a later call can finish it. A
// message already complete there is returned even when no time is left.
std::optional<Json> LspProcess::read_message(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::size_t end = buffer_.find("\r\n\r\n");
        if (end != std::string::npos) {
            std::string header = buffer_.substr(0, end);
            const std::string prefix = "Content-Length: ";
            // Accepts a block only if Content-Length is its sole header; others go to `stray_` and
            // the search resumes after the blank line.
            if (header.rfind(prefix, 0) != 0 || header.find("\r\n") != std::string::npos) {
                stray_ += header;
                buffer_.erase(0, end + 4);
                continue;
            }
            std::size_t length = std::stoul(header.substr(prefix.size()));
            // For "Content-Length: 2" the blank line starts at 17, so 17 + 4 + 2 = 23 bytes are
            // needed.
            while (buffer_.size() < end + 4 + length) {
                if (!fill(deadline)) {
                    return std::nullopt;
                }
            }
            std::string body = buffer_.substr(end + 4, length);
            buffer_.erase(0, end + 4 + length);
            Json parsed = Json::parse(body, nullptr, false);
            if (parsed.is_discarded()) {
                stray_ += body;
                continue;
            }
            return parsed;
        }
        if (!fill(deadline)) {
            return std::nullopt;
        }
    }
}

Json LspProcess::wait_response(const Json& id, std::chrono::milliseconds timeout) {
    // One deadline covers all messages read, so a stream of notifications cannot extend the wait.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        std::optional<Json> msg = read_message(left);
        if (!msg) {
            throw std::runtime_error("no response for id " + id.dump());
        }
        // Tested before the id, because a request from the server carries an id too and could
        // match. Responses with another id are dropped, so await responses in the order they
        // arrive.
        if (msg->contains("method")) {
            notifications.push_back(*msg);
            continue;
        }
        if (msg->contains("id") && (*msg)["id"] == id) {
            return *msg;
        }
    }
}

std::optional<Json> LspProcess::wait_notification(const std::string& method,
                                                  std::chrono::milliseconds timeout) {
    // Takes the oldest match and removes it, so each kept message is handed out once.
    for (auto it = notifications.begin(); it != notifications.end(); ++it) {
        if ((*it)["method"] == method) {
            Json found = *it;
            notifications.erase(it);
            return found;
        }
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        std::optional<Json> msg = read_message(left);
        if (!msg) {
            return std::nullopt;
        }
        if (msg->contains("method") && (*msg)["method"] == method) {
            return msg;
        }
        // Responses read here are not kept; collect a pending one with `wait_response` first.
        if (msg->contains("method")) {
            notifications.push_back(*msg);
        }
    }
}

// Uses id 0, so later requests should take other ids. An error reply yields a null value.
Json LspProcess::initialize(const Json& params) {
    request(0, "initialize", params);
    Json reply = wait_response(0);
    notify("initialized", Json::object());
    return reply.value("result", Json());
}

void LspProcess::close_input() {
    if (in_fd_ >= 0) {
        ::close(in_fd_);
        // Makes a second call harmless and ends the loop in `send_raw`.
        in_fd_ = -1;
    }
}

std::optional<int> LspProcess::wait_exit(std::chrono::milliseconds timeout) {
    // The child can be reaped only once, so later calls answer from `status_`. Death by a signal
    // gives none, as a timeout does.
    if (exited_) {
        return WIFEXITED(status_) ? std::optional<int>(WEXITSTATUS(status_)) : std::nullopt;
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        pid_t r = ::waitpid(pid_, &status_, WNOHANG);
        if (r == pid_) {
            exited_ = true;
            // Collect what is still buffered in the pipe.
            while (fill(std::chrono::steady_clock::now() + std::chrono::milliseconds(50))) {
            }
            return WIFEXITED(status_) ? std::optional<int>(WEXITSTATUS(status_)) : std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
    exited_ = true;
    return std::nullopt;
}

std::string LspProcess::stderr_text() const {
    std::ifstream in(stderr_path_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace qel::testing
