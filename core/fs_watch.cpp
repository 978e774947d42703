#include "core/fs_watch.hpp"

#include "core/nul_path.hpp"

#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qel::fs {

namespace {

// Everything that changes what a directory lists, or what its files hold. The directory itself
// going away or moving makes every path below it doubtful. Symbolic links are never watched
// through: a change at their target would send no event here.
constexpr std::uint32_t watch_mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF |
                                     IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

// Network and user-space file systems: a change made on another machine, or behind the
// kernel's back, sends no event.
bool sends_events(const std::string& dir) {
    struct statfs st {};
    if (::statfs(dir.c_str(), &st) != 0) {
        return false;
    }
    switch (static_cast<unsigned long>(st.f_type)) {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x65735546UL: // FUSE
    case 0x01021997UL: // 9P
    case 0x00C36400UL: // Ceph
    case 0x5346414FUL: // AFS
    case 0x6B414653UL: // kAFS
    case 0x0BD00BD0UL: // Lustre
    case 0x47504653UL: // GPFS
        return false;
    default:
        return true;
    }
}

std::size_t limit_from_environment() {
    const char* text = std::getenv("QEL_LSP_WATCH_LIMIT");
    if (text == nullptr || *text < '0' || *text > '9') {
        return std::numeric_limits<std::size_t>::max();
    }
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0') {
        return std::numeric_limits<std::size_t>::max();
    }
    return static_cast<std::size_t>(value);
}

bool same_or_below(const std::string& path, const std::string& dir) {
    if (path.compare(0, dir.size(), dir) != 0) {
        return false;
    }
    return path.size() == dir.size() || dir.back() == '/' || path[dir.size()] == '/';
}

// One directory on the way down a path. A path that goes back up (`..`) leaves a directory: it
// reaches the same place only while that directory is a directory of its own, not a link, so
// it is watched too and its events count ("left"). `current` is the directory the path is in
// after the step.
struct Step {
    std::string dir;
    std::string current;
    bool left = false;
};

// The directories the path passes through, outermost first, with `..` taken lexically; empty
// when the path is not an absolute one without `.`.
std::vector<Step> chain_of(const std::filesystem::path& dir) {
    if (!dir.is_absolute() || holds_nul_byte(dir)) {
        return {};
    }
    std::vector<Step> chain;
    std::vector<std::string> stack; // the directories the path is in, outermost first
    for (const std::filesystem::path& part : dir) {
        const std::string& name = part.native();
        if (name == "/") {
            stack = {"/"};
            chain.push_back({"/", "/", false});
            continue;
        }
        if (name.empty()) {
            continue; // a trailing separator
        }
        if (name == "." || stack.empty()) {
            return {};
        }
        if (name == "..") {
            std::string leaving = stack.back();
            if (stack.size() > 1) {
                stack.pop_back(); // the root is its own parent
            }
            chain.push_back({std::move(leaving), stack.back(), true});
            continue;
        }
        const std::string& at = stack.back();
        stack.push_back(at.back() == '/' ? at + name : at + "/" + name);
        chain.push_back({stack.back(), stack.back(), false});
    }
    return chain;
}

// A directory that vouches for an answer, with the directories the path left on its way (see
// `Step`), in one text: NUL never occurs in a path.
std::string vouching_text(const std::string& dir, const std::vector<std::string>& left) {
    std::string out = dir;
    for (const std::string& also : left) {
        out += '\0';
        out += also;
    }
    return out;
}

struct Watched {
    int wd = -1;
    std::uint64_t added = 0; // the tick it was watched from
    std::uint64_t last = 0;  // the tick of its latest event
    // Whether some answer is vouched for by its events. A directory watched only because it is
    // on the way to others tells nothing through the events of its own entries: a change of the
    // way itself forgets the watches below it.
    bool vouches = false;
};

struct Watcher {
    std::mutex mutex;
    int fd = -1;
    bool tried = false;
    std::string failure; // why nothing is watched, when nothing is
    std::size_t limit = limit_from_environment();
    bool limit_reached = false;
    std::uint64_t tick = 0;
    std::atomic<std::uint64_t> published_tick{0}; // `tick`, for readers without the lock
    std::atomic<std::uint64_t> forgets{0};
    std::uint64_t last_change = 0;
    std::map<std::string, Watched, std::less<>> dirs; // by path, so that a subtree is one range
    std::unordered_map<int, std::string> by_wd;

    ~Watcher() {
        if (fd >= 0) {
            ::close(fd);
        }
    }

    bool open() {
        if (!tried) {
            tried = true;
            if (limit == 0) {
                failure = "QEL_LSP_WATCH_LIMIT is 0";
                return false;
            }
            fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            if (fd < 0) {
                failure = std::string("inotify unavailable: ") + std::strerror(errno);
            }
        }
        return fd >= 0;
    }

    std::uint64_t advance() {
        ++tick;
        published_tick.store(tick, std::memory_order_release);
        return tick;
    }

    std::uint64_t next() {
        last_change = advance();
        return tick;
    }

    // The watches of `dir` and of every directory below it: their paths may no longer lead to
    // the directories the watches follow, so nothing there is known any more.
    void forget_from(const std::string& dir) {
        bool forgot = false;
        for (auto it = dirs.lower_bound(dir);
             it != dirs.end() && it->first.compare(0, dir.size(), dir) == 0;) {
            if (!same_or_below(it->first, dir)) {
                ++it;
                continue;
            }
            by_wd.erase(it->second.wd);
            ::inotify_rm_watch(fd, it->second.wd);
            it = dirs.erase(it);
            forgot = true;
        }
        if (forgot) {
            forgets.fetch_add(1, std::memory_order_release);
            next();
        }
    }

    void forget_all() {
        for (const auto& [path, watched] : dirs) {
            ::inotify_rm_watch(fd, watched.wd);
        }
        dirs.clear();
        by_wd.clear();
        forgets.fetch_add(1, std::memory_order_release);
        next();
    }

    void handle(const inotify_event& event) {
        if ((event.mask & IN_Q_OVERFLOW) != 0) {
            forget_all(); // events were lost: nothing is known
            return;
        }
        auto found = by_wd.find(event.wd);
        if (found == by_wd.end()) {
            return; // a watch already forgotten
        }
        const std::string dir = found->second;
        if ((event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) != 0) {
            forget_from(dir);
            return;
        }
        Watched& watched = dirs[dir];
        watched.last = advance();
        if (watched.vouches) {
            last_change = tick;
        }
        if (event.len > 0 && (event.mask & (IN_MODIFY | IN_CLOSE_WRITE)) == 0) {
            // An entry came, went or changed kind: a directory watched under that name may be
            // another directory now, or none.
            std::string child = dir.back() == '/' ? dir + event.name : dir + "/" + event.name;
            forget_from(child);
        }
    }

    void catch_up() {
        if (fd < 0) {
            return;
        }
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                return; // nothing pending (EAGAIN), or the descriptor failed
            }
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                handle(*event);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    // 0 when the directory is watched now, else why not: ENOENT when there is no such entry.
    int add(const std::string& dir) {
        if (dirs.size() >= limit) {
            limit_reached = true;
            return ENOSPC;
        }
        int wd = ::inotify_add_watch(fd, dir.c_str(), watch_mask);
        if (wd < 0) {
            int error = errno;
            if (error == ENOSPC) {
                limit_reached = true;
            }
            return error;
        }
        if (by_wd.contains(wd) || !sends_events(dir)) {
            if (!by_wd.contains(wd)) {
                ::inotify_rm_watch(fd, wd);
            }
            return EXDEV; // watched under another path already, or its events are not all seen
        }
        by_wd.emplace(wd, dir);
        std::uint64_t now = next();
        dirs.insert_or_assign(dir, Watched{wd, now, now});
        return 0;
    }

    WatchedAs watch(const std::filesystem::path& dir) {
        if (!open()) {
            return {};
        }
        std::vector<Step> chain = chain_of(dir);
        if (chain.empty()) {
            return {};
        }
        WatchedAs out;
        std::string current;
        std::vector<std::string> left;
        for (const Step& step : chain) {
            auto found = dirs.find(step.dir);
            if (found == dirs.end()) {
                if (int error = add(step.dir); error != 0) {
                    // A directory that is not there: the one above it hears of its making.
                    if (error == ENOENT && !current.empty()) {
                        out.dir = vouching_text(current, left);
                        mark_vouching(current, left);
                        return out;
                    }
                    return {};
                }
                found = dirs.find(step.dir);
            }
            out.since = std::max(out.since, found->second.added);
            if (step.left) {
                left.push_back(step.dir);
            }
            current = step.current;
        }
        out.dir = vouching_text(current, left);
        mark_vouching(current, left);
        return out;
    }

    void mark_vouching(const std::string& current, const std::vector<std::string>& left) {
        if (auto found = dirs.find(current); found != dirs.end()) {
            found->second.vouches = true;
        }
        for (const std::string& dir : left) {
            if (auto found = dirs.find(dir); found != dirs.end()) {
                found->second.vouches = true;
            }
        }
    }
};

Watcher& watcher() {
    static Watcher w;
    return w;
}

} // namespace

std::size_t watch_limit() {
    Watcher& w = watcher();
    std::lock_guard lock(w.mutex);
    return w.limit;
}

void set_watch_limit(std::size_t limit) {
    Watcher& w = watcher();
    std::lock_guard lock(w.mutex);
    w.limit = limit;
    w.limit_reached = false;
    if (w.fd >= 0) {
        w.forget_all();
        ::close(w.fd);
        w.fd = -1;
    }
    w.tried = false; // opened again, or refused, when watching is next wanted
    w.failure.clear();
    w.forgets.fetch_add(1, std::memory_order_release);
}

std::string watch_mode() {
    Watcher& w = watcher();
    std::lock_guard lock(w.mutex);
    if (!w.open()) {
        return "identity checks (" + w.failure + ")";
    }
    if (w.limit_reached) {
        return "inotify, with identity checks where the watch limit was reached";
    }
    return "inotify";
}

WatchView::WatchView(bool catch_up) : lock_(watcher().mutex) {
    if (catch_up) {
        watcher().catch_up();
    }
}

WatchView::~WatchView() = default;

bool WatchView::enabled() const {
    return watcher().open();
}

std::uint64_t WatchView::now() const {
    return watcher().tick;
}

std::uint64_t WatchView::last_change() const {
    return watcher().last_change;
}

WatchedAs WatchView::watch(const std::filesystem::path& dir) {
    return watcher().watch(dir);
}

bool WatchView::quiet_since(const std::string& dir, std::uint64_t tick) const {
    const Watcher& w = watcher();
    const std::string_view text = dir;
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = std::min(text.find('\0', at), text.size());
        auto found = w.dirs.find(text.substr(at, end - at));
        if (found == w.dirs.end() || found->second.last > tick) {
            return false;
        }
        at = end + 1;
    }
    return true;
}

std::uint64_t catch_up_with_changes() {
    WatchView view;
    return view.now();
}

std::uint64_t watch_tick_now() {
    return watcher().published_tick.load(std::memory_order_acquire);
}

std::uint64_t watch_forgets() {
    return watcher().forgets.load(std::memory_order_acquire);
}

} // namespace qel::fs
