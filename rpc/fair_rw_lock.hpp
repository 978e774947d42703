#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

namespace rpc {

// A reader-writer lock granted strictly in arrival order: a waiting writer is never passed by
// readers that came after it, and consecutive readers at the head of the queue share the lock.
//
// A wait is a cancellation point: if the current request is cancelled while it waits, the
// waiter leaves the queue and `Cancelled` is thrown (see cancel.hpp).
class FairRwLock {
public:
    void lock_shared();
    void unlock_shared();
    void lock();
    void unlock();

    // How many wait for the lock now; lets a test know that a waiter has arrived.
    std::size_t waiting() const;

private:
    struct Waiter {
        std::uint64_t ticket;
        bool writer;
    };

    void acquire(bool writer);
    bool can_enter(const Waiter& me) const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Waiter> queue_;
    std::uint64_t next_ticket_ = 0;
    int readers_ = 0;
    bool writer_ = false;
};

// RAII guards.
class ReadGuard {
public:
    explicit ReadGuard(FairRwLock& lock) : lock_(lock) { lock_.lock_shared(); }
    ~ReadGuard() { lock_.unlock_shared(); }
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;

private:
    FairRwLock& lock_;
};

class WriteGuard {
public:
    explicit WriteGuard(FairRwLock& lock) : lock_(lock) { lock_.lock(); }
    ~WriteGuard() { lock_.unlock(); }
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;

private:
    FairRwLock& lock_;
};

} // namespace rpc
