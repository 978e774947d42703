#include "rpc/fair_rw_lock.hpp"

#include "rpc/cancel.hpp"

#include <algorithm>
#include <chrono>

namespace rpc {

bool FairRwLock::can_enter(const Waiter& me) const {
    if (writer_) {
        return false;
    }
    // Everyone ahead of me must be a reader (who can share with me), and if I am a writer
    // nobody may be ahead of me or inside.
    for (const Waiter& w : queue_) {
        if (w.ticket == me.ticket) {
            return me.writer ? readers_ == 0 && queue_.front().ticket == me.ticket : true;
        }
        if (w.writer || me.writer) {
            return false;
        }
    }
    return false;
}

void FairRwLock::acquire(bool writer) {
    std::shared_ptr<CancelToken> token = current_cancel_token();
    std::unique_lock lock(mutex_);
    Waiter me{next_ticket_++, writer};
    queue_.push_back(me);
    while (!can_enter(me)) {
        if (token && token->cancelled()) {
            queue_.erase(std::find_if(queue_.begin(), queue_.end(),
                                      [&](const Waiter& w) { return w.ticket == me.ticket; }));
            lock.unlock();
            changed_.notify_all();
            throw Cancelled{};
        }
        // Cancellation is a flag set from another thread, so wake up now and then to look.
        changed_.wait_for(lock, std::chrono::milliseconds(20));
    }
    queue_.erase(std::find_if(queue_.begin(), queue_.end(),
                              [&](const Waiter& w) { return w.ticket == me.ticket; }));
    if (writer) {
        writer_ = true;
    } else {
        ++readers_;
    }
    lock.unlock();
    changed_.notify_all();
}

void FairRwLock::lock_shared() {
    acquire(false);
}

void FairRwLock::lock() {
    acquire(true);
}

void FairRwLock::unlock_shared() {
    {
        std::lock_guard lock(mutex_);
        --readers_;
    }
    changed_.notify_all();
}

void FairRwLock::unlock() {
    {
        std::lock_guard lock(mutex_);
        writer_ = false;
    }
    changed_.notify_all();
}

std::size_t FairRwLock::waiting() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

} // namespace rpc
