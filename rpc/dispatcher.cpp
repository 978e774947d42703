#include "rpc/dispatcher.hpp"

#include "rpc/log.hpp"
#include "rpc/message.hpp"

namespace rpc {

namespace {

std::shared_ptr<spdlog::logger> log() {
    return logger("rpc");
}

// Out of line so the serving loop's switch holds no temporaries: clang's use-after-scope check
// misreads temporaries destroyed inside switch cases at -O2.
void log_frame_error(const char* what, const std::string& detail) {
    log()->error("{}: {}", what, detail);
}

std::string id_key(const Json& id) {
    return id.dump();
}

} // namespace

void Client::notify(const std::string& method, const Json& params) {
    writer_.write(encode_notification(method, params));
}

Dispatcher::Dispatcher(ByteSink& output, std::size_t max_in_flight)
    : writer_(output), client_(writer_), pool_(max_in_flight) {}

Dispatcher::~Dispatcher() {
    pool_.shutdown();
}

void Dispatcher::on_request(const std::string& method, RequestHandler handler) {
    requests_[method] = std::move(handler);
}

void Dispatcher::on_notification(const std::string& method, NotificationHandler handler) {
    notifications_[method] = std::move(handler);
}

void Dispatcher::reply(const Json& id, const Reply& reply) {
    writer_.write(encode_response(id, reply));
}

void Dispatcher::run(ByteSource& input) {
    FrameReader reader(input);
    while (state_ != State::Exited) {
        Frame frame = reader.next();
        switch (frame.kind) {
        case Frame::Kind::End:
            state_ = State::Exited;
            break;
        case Frame::Kind::BadHeader:
            log_frame_error("malformed message header", frame.detail);
            reply(nullptr, Error::parse_error());
            break;
        case Frame::Kind::TooLarge:
            log_frame_error("message refused", frame.detail);
            reply(nullptr, Error::invalid_request());
            break;
        case Frame::Kind::Message:
            handle_frame(frame.body);
            break;
        }
    }
    pool_.shutdown();
}

void Dispatcher::handle_frame(std::string_view body) {
    auto decoded = decode_message(body);
    if (auto* failure = std::get_if<DecodeFailure>(&decoded)) {
        log()->error("invalid message ({}): {}", failure->error.message,
                     std::string(body.substr(0, 200)));
        reply(failure->id, failure->error);
        return;
    }
    Incoming msg = std::move(std::get<Incoming>(decoded));
    switch (msg.kind) {
    case Incoming::Kind::Response:
        log()->debug("ignoring a response with id {}", msg.id.dump());
        break;
    case Incoming::Kind::Request:
        handle_request(std::move(msg));
        break;
    case Incoming::Kind::Notification:
        handle_notification(std::move(msg));
        break;
    }
}

void Dispatcher::handle_request(Incoming msg) {
    if (state_ == State::Uninitialized && msg.method != "initialize") {
        reply(msg.id, Error::server_not_initialized());
        return;
    }
    if (state_ == State::ShutDown || (state_ == State::Initialized && msg.method == "initialize")) {
        reply(msg.id, Error::invalid_request());
        return;
    }
    auto it = requests_.find(msg.method);
    if (it == requests_.end()) {
        log()->debug("method not found: {}", msg.method);
        reply(msg.id, Error::method_not_found());
        return;
    }
    auto token = std::make_shared<CancelToken>();
    if (msg.method == "initialize" || msg.method == "shutdown") {
        // Lifecycle requests are answered before the next message is looked at, so the state
        // they move to holds for every message that follows.
        run_request(msg, it->second, token);
        state_ = msg.method == "initialize" ? State::Initialized : State::ShutDown;
        return;
    }
    {
        std::lock_guard lock(in_flight_mutex_);
        in_flight_[id_key(msg.id)] = token;
    }
    const RequestHandler& handler = it->second;
    pool_.submit([this, msg = std::move(msg), &handler, token] {
        run_request(msg, handler, token);
        std::lock_guard lock(in_flight_mutex_);
        auto found = in_flight_.find(id_key(msg.id));
        if (found != in_flight_.end() && found->second == token) {
            in_flight_.erase(found);
        }
    });
}

void Dispatcher::run_request(const Incoming& msg, const RequestHandler& handler,
                             const std::shared_ptr<CancelToken>& token) {
    CancelScope scope(token);
    RepeatedKeysScope keys_scope(msg.params_repeated_keys);
    std::optional<Reply> result;
    try {
        check_cancelled();
        result.emplace(handler(msg.params));
    } catch (const Cancelled&) {
        result.emplace(Error::cancelled());
    } catch (const InvalidParams& err) {
        log()->error("invalid params for {}: {}", msg.method, err.message);
        result.emplace(Error::invalid_params(err.message));
    } catch (const nlohmann::json::exception& err) {
        log()->error("invalid params for {}: {}", msg.method, err.what());
        result.emplace(Error::invalid_params(std::string("Invalid params: ") + err.what()));
    } catch (const std::exception& err) {
        log()->error("handler for {} failed: {}", msg.method, err.what());
        result.emplace(Error::internal_error());
    } catch (...) {
        log()->error("handler for {} failed with an unknown exception", msg.method);
        result.emplace(Error::internal_error());
    }
    reply(msg.id, *result);
}

void Dispatcher::cancel(const Json& params) {
    if (!params.is_object() || !params.contains("id")) {
        return;
    }
    std::lock_guard lock(in_flight_mutex_);
    auto it = in_flight_.find(id_key(params["id"]));
    if (it != in_flight_.end()) {
        it->second->cancel();
    }
}

void Dispatcher::handle_notification(Incoming msg) {
    if (msg.method == "exit") {
        state_ = State::Exited;
        return;
    }
    if (state_ == State::Uninitialized || state_ == State::ShutDown) {
        return; // dropped before initialization and after shutdown
    }
    if (msg.method == "$/cancelRequest") {
        cancel(msg.params);
        return;
    }
    auto it = notifications_.find(msg.method);
    if (it == notifications_.end()) {
        if (msg.method.rfind("$/", 0) == 0) {
            log()->debug("ignoring notification {}", msg.method);
        } else {
            log()->warn("notification {} is not implemented; ignored", msg.method);
        }
        return;
    }
    FollowUp follow_up;
    try {
        follow_up = it->second(msg.params);
    } catch (const InvalidParams& err) {
        log()->error("invalid params for {}: {}", msg.method, err.message);
        return;
    } catch (const std::exception& err) {
        log()->error("handler for {} failed: {}", msg.method, err.what());
        return;
    } catch (...) {
        log()->error("handler for {} failed with an unknown exception", msg.method);
        return;
    }
    if (!follow_up) {
        return;
    }
    pool_.submit([method = msg.method, follow_up = std::move(follow_up)] {
        try {
            follow_up();
        } catch (const Cancelled&) {
        } catch (const std::exception& err) {
            log()->error("handler for {} failed: {}", method, err.what());
        } catch (...) {
            log()->error("handler for {} failed with an unknown exception", method);
        }
    });
}

} // namespace rpc
