#pragma once

// Changes on disk, learnt from the kernel (inotify) instead of by asking about every file again.
//
// Answers that a cached result depends on (core/fs_deps.hpp) are confirmed once by asking the
// file system; from then on, a directory that is watched and has seen no event since the
// confirmation still holds what it held, and nothing needs to be asked of its files. Whatever
// cannot be watched (the watcher is off or out of watches, a file system that sends no events,
// a symbolic link on the way) is checked by asking, as before.
//
// The watcher only learns; it acts on nothing. Pending events are read when an answer is about
// to be reused, so a change made before that moment is always known.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

namespace qel::fs {

// The watches one process may hold at most; 0 turns watching off. Taken from the environment
// variable QEL_LSP_WATCH_LIMIT when it holds a number, else unbounded (the kernel's own limit).
std::size_t watch_limit();
void set_watch_limit(std::size_t limit);

// How changes are learnt, for the log: "inotify" or "identity checks (<why>)".
std::string watch_mode();

// Where changes below a directory are heard of: the directory itself, or the deepest directory
// above it that exists when the rest of the path does not. `since` is the tick from which on
// that directory and every one above it have been watched; 0 when they cannot be. A path that
// goes back up through `..` is heard of where it arrives, and also in every directory it left
// on the way, which must stay what it was; `dir` then names them all, for `quiet_since` only.
struct WatchedAs {
    std::uint64_t since = 0;
    std::string dir;
};

// The watcher's state, locked for as long as the view lives. Ticks count what the watcher saw:
// every event, new watch and forgotten watch takes the next tick.
class WatchView {
public:
    // Reads pending events first unless `catch_up` is false (they were read moments ago, in the
    // same action).
    explicit WatchView(bool catch_up = true);
    ~WatchView();
    WatchView(const WatchView&) = delete;
    WatchView& operator=(const WatchView&) = delete;

    bool enabled() const;
    std::uint64_t now() const;
    // The tick of the latest event in a directory that vouches for an answer (see `watch`), or
    // of the latest new or forgotten watch. Events in directories that are only on the way to
    // others do not count: a change of the way forgets the watches below it.
    std::uint64_t last_change() const;
    // Watches the directory and every directory above it; the directories named by the answer's
    // `dir` vouch from then on.
    WatchedAs watch(const std::filesystem::path& dir);
    // Whether the directory (as `WatchedAs::dir` names it) is watched and nothing changed in it
    // after `tick`.
    bool quiet_since(const std::string& dir, std::uint64_t tick) const;

private:
    std::unique_lock<std::mutex> lock_;
};

// Reads pending events now and answers the tick; an action that reuses many answers calls this
// once at its start.
std::uint64_t catch_up_with_changes();

// The watcher's tick as it stands, without waiting for its lock. An answer asked after reading
// it is vouched for by a directory watched from this tick or before: that watch was in place.
std::uint64_t watch_tick_now();
// Counts the times watches were forgotten; a directory watched while it stands is watched still.
std::uint64_t watch_forgets();

} // namespace qel::fs
