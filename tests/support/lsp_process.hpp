#pragma once

// Runs the real server binary over pipes, the way an editor does.

#include "rpc/message.hpp"

#include <chrono>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qel::testing {

using rpc::Json;

class LspProcess {
public:
    // `launcher`, when given, is a command line the server binary is appended to (e.g. one that
    // drops privileges before it runs the server).
    explicit LspProcess(std::vector<std::string> args = {},
                        std::vector<std::pair<std::string, std::string>> env = {},
                        std::vector<std::string> launcher = {});
    ~LspProcess();
    LspProcess(const LspProcess&) = delete;
    LspProcess& operator=(const LspProcess&) = delete;

    void send_raw(const std::string& bytes);
    void send(const Json& message);
    void request(const Json& id, const std::string& method, const Json& params = Json::object());
    void notify(const std::string& method, const Json& params = Json::object());

    // The next message from the server, or none after the timeout or at end of output.
    std::optional<Json> read_message(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Reads until the response with `id` arrives; notifications seen meanwhile are kept.
    Json wait_response(const Json& id,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Reads until a notification with `method` arrives (earlier kept ones count first).
    std::optional<Json>
    wait_notification(const std::string& method,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // initialize (with the given params) and initialized; returns the initialize result.
    Json initialize(const Json& params = Json::object());

    void close_input();
    // Exit status, or none if the process did not end in time (it is then killed).
    std::optional<int> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    std::string stderr_text() const;
    // Bytes written to stdout that were not part of a well-formed message.
    const std::string& stray_output() const { return stray_; }
    pid_t pid() const { return pid_; }

    std::deque<Json> notifications;

private:
    bool fill(std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    int in_fd_ = -1;
    int out_fd_ = -1;
    std::filesystem::path stderr_path_;
    std::string buffer_;
    std::string stray_;
    bool exited_ = false;
    int status_ = 0;
};

std::filesystem::path server_binary();

} // namespace qel::testing
