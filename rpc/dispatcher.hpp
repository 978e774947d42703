#pragma once

// The method table and the serving loop: lifecycle gate, bounded concurrency, cancellation,
// and exactly one reply per request.

#include "rpc/cancel.hpp"
#include "rpc/json_fwd.hpp"
#include "rpc/transport.hpp"
#include "rpc/worker_pool.hpp"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace rpc {

// The handle back to the editor.
class Client {
public:
    explicit Client(FrameWriter& writer) : writer_(writer) {}
    void notify(const std::string& method, const Json& params);

private:
    FrameWriter& writer_;
};

using RequestHandler = std::function<Reply(const Json& params)>;
// A notification handler runs on the reader thread, in arrival order, and should be short.
// It may return a follow-up, which runs on the worker pool like a request.
using FollowUp = std::function<void()>;
using NotificationHandler = std::function<FollowUp(const Json& params)>;

// Thrown by handlers for parameters that do not decode: a request is answered with -32602, a
// notification is logged and dropped.
struct InvalidParams {
    std::string message;
};

class Dispatcher {
public:
    explicit Dispatcher(ByteSink& output, std::size_t max_in_flight = 4);
    ~Dispatcher();

    Client& client() { return client_; }

    // `initialize` and `shutdown` are registered like any request; the dispatcher runs them on
    // the reader thread and moves the lifecycle on when they are answered.
    void on_request(const std::string& method, RequestHandler handler);
    void on_notification(const std::string& method, NotificationHandler handler);

    // Serves until `exit` or end of input, then waits for work in progress to finish.
    void run(ByteSource& input);

private:
    enum class State { Uninitialized, Initialized, ShutDown, Exited };

    void handle_frame(std::string_view body);
    void handle_request(Incoming msg);
    void handle_notification(Incoming msg);
    void run_request(const Incoming& msg, const RequestHandler& handler,
                     const std::shared_ptr<CancelToken>& token);
    void reply(const Json& id, const Reply& reply);
    void cancel(const Json& params);

    FrameWriter writer_;
    Client client_;
    WorkerPool pool_;
    std::unordered_map<std::string, RequestHandler> requests_;
    std::unordered_map<std::string, NotificationHandler> notifications_;
    State state_ = State::Uninitialized;

    std::mutex in_flight_mutex_;
    std::map<std::string, std::shared_ptr<CancelToken>> in_flight_; // by id as JSON text
};

} // namespace rpc
