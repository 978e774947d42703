/*
 * Drives a request dispatcher and the reader-writer lock its handlers may wait on, using in-memory
 * streams in place of a real connection. A test pushes framed JSON into the input queue, the
 * dispatcher's loop thread reads it there, and replies land decoded in a sink that the test
 * searches by id. The harness ties these together: handlers are registered first, then `start()`
 * launches the loop and completes the `initialize` exchange, and the destructor closes the input
 * and joins. Tests that hold handlers back use promises or the lock's waiting count, so the order
 * of events is forced rather than timed.
 */
#include "rpc/dispatcher.hpp"
#include "rpc/fair_rw_lock.hpp"
#include "rpc/message.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <numeric>
#include <thread>

namespace rpc {
namespace {

using namespace std::chrono_literals;

// Input the test feeds while the dispatcher runs.
class QueueSource : public ByteSource {
public:
    void push(const std::string& bytes) {
        std::lock_guard lock(m_);
        data_ += bytes;
        cv_.notify_all();
    }
    // Bytes already pushed are still delivered after this; only then does `read` return 0.
    void close() {
        std::lock_guard lock(m_);
        closed_ = true;
        cv_.notify_all();
    }
    // Blocks until there are bytes or the source is closed, then hands over at most `size` of them
    // and keeps the rest. With "hello" queued and a size of 3, one call returns 3 and the next
    // returns 2. Message boundaries are not kept, so the caller has to find them itself.
    std::size_t read(char* buffer, std::size_t size) override {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return !data_.empty() || closed_; });
        std::size_t n = std::min(size, data_.size());
        data_.copy(buffer, n);
        data_.erase(0, n);
        return n;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::string data_;
    bool closed_ = false;
};

// Collects every message the dispatcher writes, decoded.
class CollectingSink : public ByteSink {
public:
    // Relies on each call carrying one whole frame, since everything after the blank line is
    // parsed as a single JSON body. The 4 skips the "\r\n\r\n" itself.
    bool write(std::string_view data) override {
        std::lock_guard lock(m_);
        std::size_t body = data.find("\r\n\r\n");
        messages_.push_back(Json::parse(data.substr(body + 4)));
        cv_.notify_all();
        return true;
    }
    // Searches from the first message on each wake, so a reply that came before the call is found
    // too. It returns the first match and would not notice a second reply with the same id. After
    // ten seconds it records a test failure and returns a null Json instead of stopping the test.
    Json wait_for_id(const Json& id) {
        std::unique_lock lock(m_);
        Json found;
        bool ok = cv_.wait_for(lock, 10s, [&] {
            for (const Json& m : messages_) {
                if (m.contains("id") && m["id"] == id) {
                    found = m;
                    return true;
                }
            }
            return false;
        });
        EXPECT_TRUE(ok) << "no reply for " << id.dump();
        return found;
    }
    std::vector<Json> messages() {
        std::lock_guard lock(m_);
        return messages_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Json> messages_;
};

// The length counts the bytes of the body alone: {"a":1} is sent with Content-Length 7.
std::string framed(const Json& message) {
    std::string body = message.dump();
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string request(int id, const std::string& method, const Json& params = Json::object()) {
    return framed({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
}

std::string notification(const std::string& method, const Json& params = Json::object()) {
    return framed({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
}

// Waits until `condition` holds, looking again every millisecond; false if it still does not
// after ten seconds. The tests wait for the state they need, never for a guessed time.
template <typename Condition> bool eventually(Condition condition) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Member order matters: the dispatcher is built with a reference to `output`, so the sink must be
// constructed before it and destroyed after it.
struct Harness {
    QueueSource input;
    CollectingSink output;
    Dispatcher dispatcher{output};
    std::thread loop;

    Harness() {
        dispatcher.on_request("initialize", [](const Json&) { return Reply(Json::object()); });
    }
    // Waiting for the reply to id 0 ensures initialization is finished before a test sends its own
    // messages. Id 0 is thereby taken, and tests number theirs from 1.
    void start() {
        loop = std::thread([this] { dispatcher.run(input); });
        input.push(request(0, "initialize"));
        output.wait_for_id(0);
    }
    // Closing first is what lets the loop thread out of a blocked `read`; joining before that
    // would hang. The `joinable` check covers a harness whose `start()` was never called.
    ~Harness() {
        input.close();
        if (loop.joinable()) {
            loop.join();
        }
    }
};

TEST(FairRwLock, GrantsInArrivalOrderSoWritersAreNotStarved) {
    FairRwLock lock;
    std::mutex order_mutex;
    std::vector<std::string> order;
    auto record = [&](const std::string& who) {
        std::lock_guard g(order_mutex);
        order.push_back(who);
    };

    lock.lock_shared(); // the first reader holds the lock
    std::thread writer([&] {
        WriteGuard g(lock);
        record("writer");
    });
    // The late reader is started only once the writer is known to be queued, which fixes the
    // arrival order the test is about.
    EXPECT_TRUE(eventually([&] { return lock.waiting() == 1; })) << "the writer never queued";
    std::thread late_reader([&] {
        ReadGuard g(lock);
        record("late reader");
    });
    EXPECT_TRUE(eventually([&] { return lock.waiting() == 2; })) << "the reader never queued";
    {
        std::lock_guard g(order_mutex);
        EXPECT_TRUE(order.empty()) << "a later reader passed the waiting writer";
    }
    lock.unlock_shared();
    writer.join();
    late_reader.join();
    EXPECT_EQ(order, (std::vector<std::string>{"writer", "late reader"}));
}

TEST(FairRwLock, ReadersShare) {
    FairRwLock lock;
    lock.lock_shared();
    auto second = std::async(std::launch::async, [&] {
        ReadGuard g(lock);
        return true;
    });
    // A failed expectation does not end the test, so the unlock below still runs and a blocked
    // second reader can finish. The future from `std::async` waits for its thread when destroyed.
    EXPECT_EQ(second.wait_for(5s), std::future_status::ready);
    lock.unlock_shared();
}

TEST(Dispatcher, CancelledRequestWaitingOnTheLockAnswersCanceled) {
    FairRwLock lock;
    Harness h;
    h.dispatcher.on_request("test/locked", [&](const Json&) {
        ReadGuard g(lock);
        return Reply(Json("ran"));
    });
    h.start();
    lock.lock(); // the handler will wait here
    h.input.push(request(5, "test/locked"));
    EXPECT_TRUE(eventually([&] { return lock.waiting() == 1; })) << "the handler never waited";
    h.input.push(notification("$/cancelRequest", {{"id", 5}}));
    // The reply has to arrive while the test still holds the lock, so the cancellation itself must
    // end the handler's wait.
    Json reply = h.output.wait_for_id(5);
    lock.unlock();
    ASSERT_TRUE(reply.contains("error")) << reply.dump();
    EXPECT_EQ(reply["error"]["code"], -32800);
    EXPECT_EQ(reply["error"]["message"], "Canceled");
}

TEST(Dispatcher, CancelledRequestStillQueuedAnswersCanceled) {
    // Declared before the harness: workers may still be leaving `released.wait()` when the
    // test body ends, and the harness joins them only in its destructor.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> ran{0};
    // Notifications are taken in arrival order, so once this one is handled the cancellation
    // before it has been too.
    std::promise<void> mark;
    Harness h;
    h.dispatcher.on_request("test/block", [&](const Json&) {
        released.wait();
        return Reply(nullptr);
    });
    h.dispatcher.on_request("test/count", [&](const Json&) {
        ++ran;
        return Reply(nullptr);
    });
    h.dispatcher.on_notification("test/mark", [&](const Json&) -> FollowUp {
        mark.set_value();
        return nullptr;
    });
    h.start();
    // The four blocked handlers keep request 9 in the queue, so its cancellation arrives before it
    // can start.
    for (int id = 1; id <= 4; ++id) {
        h.input.push(request(id, "test/block")); // occupies every worker
    }
    h.input.push(request(9, "test/count"));
    h.input.push(notification("$/cancelRequest", {{"id", 9}}));
    h.input.push(notification("test/mark"));
    EXPECT_EQ(mark.get_future().wait_for(10s), std::future_status::ready);
    release.set_value();
    Json reply = h.output.wait_for_id(9);
    EXPECT_EQ(reply["error"]["code"], -32800);
    EXPECT_EQ(ran.load(), 0);
}

TEST(Dispatcher, AtMostFourInProgressAndEveryRequestAnsweredOnce) {
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    // Every handler stays in until the test has seen the first ones fill the workers.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    Harness h;
    h.dispatcher.on_request("test/work", [&](const Json&) {
        int now = ++running;
        int seen = peak.load();
        // Raises `peak` to `now` unless another thread has already stored more. A failed exchange
        // reloads `seen`: with `now` 3 and `seen` 2, if another handler stores 4 first, `seen`
        // becomes 4 and the loop ends.
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        released.wait();
        --running;
        return Reply(Json("done"));
    });
    h.start();
    for (int id = 1; id <= 12; ++id) {
        h.input.push(request(id, "test/work"));
    }
    EXPECT_TRUE(eventually([&] { return running.load() >= 4; })) << "fewer than four ran";
    release.set_value();
    for (int id = 1; id <= 12; ++id) {
        EXPECT_EQ(h.output.wait_for_id(id)["result"], "done");
    }
    EXPECT_LE(peak.load(), 4);
    EXPECT_GE(peak.load(), 2);
    // Counting the collected messages is what exposes a duplicate, because `wait_for_id` stops at
    // the first match.
    int replies = 0;
    for (const Json& m : h.output.messages()) {
        replies += m.contains("id") ? 1 : 0;
    }
    EXPECT_EQ(replies, 13); // the 12 plus initialize, none twice
}

TEST(Dispatcher, ThrowingHandlerIsAnsweredWithInternalErrorAndTheServerGoesOn) {
    Harness h;
    h.dispatcher.on_request("test/throw",
                            [](const Json&) -> Reply { throw std::runtime_error("boom"); });
    // Throws something not derived from `std::exception`, so a handler for that type alone would
    // miss it.
    h.dispatcher.on_request("test/int", [](const Json&) -> Reply { throw 42; });
    // `at` throws a JSON exception because the default params are an empty object. That is
    // expected to come back as invalid params, -32602, not as the internal error -32603 of the two
    // handlers above.
    h.dispatcher.on_request("test/params", [](const Json& p) {
        return Reply(Json(p.at("missing").get<std::string>()));
    });
    h.dispatcher.on_request("test/ok", [](const Json&) { return Reply(Json(true)); });
    h.start();
    h.input.push(request(1, "test/throw"));
    h.input.push(request(2, "test/int"));
    h.input.push(request(3, "test/params"));
    h.input.push(request(4, "test/ok"));
    EXPECT_EQ(h.output.wait_for_id(1)["error"]["code"], -32603);
    EXPECT_EQ(h.output.wait_for_id(2)["error"]["code"], -32603);
    EXPECT_EQ(h.output.wait_for_id(3)["error"]["code"], -32602);
    EXPECT_EQ(h.output.wait_for_id(4)["result"], true);
}

TEST(Dispatcher, NotificationsRunTheirOrderedPartInArrivalOrder) {
    std::vector<int> seen;
    std::mutex m;
    Harness h;
    h.dispatcher.on_notification("test/note", [&](const Json& p) -> FollowUp {
        seen.push_back(p["n"].get<int>()); // on the reader thread
        // The returned function is the follow-up, separate from the ordered part above; its sleep
        // gives later notifications a chance to arrive while earlier follow-ups are unfinished.
        return [] { std::this_thread::sleep_for(1ms); };
    });
    h.dispatcher.on_request("test/ok", [&](const Json&) {
        std::lock_guard g(m);
        return Reply(Json(seen.size()));
    });
    h.start();
    for (int n = 0; n < 50; ++n) {
        h.input.push(notification("test/note", {{"n", n}}));
    }
    h.input.push(request(1, "test/ok"));
    // A request sees every notification that arrived before it.
    EXPECT_EQ(h.output.wait_for_id(1)["result"], 50);
    std::vector<int> expected(50);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(seen, expected);
}

} // namespace
} // namespace rpc
