#include "core/fs_deps.hpp"

#include "core/fs.hpp"

#include "core/cache_switch.hpp"
#include "core/fs_watch.hpp"
#include "core/nul_path.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace qel::fs {

namespace {

struct RecorderStack {
    std::vector<DependencyRecorder*> recorders;
    std::size_t visible_from = 0; // recorders below this index are paused
};

RecorderStack& stack() {
    thread_local RecorderStack s;
    return s;
}

} // namespace

DependencyRecorder::DependencyRecorder() {
    stack().recorders.push_back(this);
}

DependencyRecorder::~DependencyRecorder() {
    std::vector<DependencyRecorder*>& list = stack().recorders;
    if (!list.empty() && list.back() == this) {
        list.pop_back();
    }
}

std::vector<Query> DependencyRecorder::take() {
    return take_recorded().queries;
}

namespace {

// Whether two recorded queries asked the same and were told the same. The size limit of a read
// is no part of it: the first asking's stays.
bool same_answer(const Query& a, const Query& b) {
    return a.kind == b.kind && a.answer == b.answer && a.identity == b.identity &&
           a.path.native() == b.path.native() && a.detail == b.detail;
}

std::size_t answer_hash(const Query& q) {
    std::size_t h = std::hash<std::string_view>{}(q.path.native());
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(static_cast<std::size_t>(q.kind));
    mix(static_cast<std::size_t>(q.answer));
    mix(std::hash<std::string_view>{}(q.detail));
    if (q.identity) {
        mix(static_cast<std::size_t>(q.identity->inode));
        mix(static_cast<std::size_t>(q.identity->mtime_ns));
    }
    return h;
}

} // namespace

Recorded DependencyRecorder::take_recorded() {
    Recorded out;
    out.queries.reserve(queries_.size());
    out.asked.reserve(queries_.size());
    // The queries kept so far, by their place in `out`; nothing is copied to compare them.
    auto hash = [&out](std::size_t at) { return answer_hash(out.queries[at]); };
    auto equal = [&out](std::size_t a, std::size_t b) {
        return same_answer(out.queries[a], out.queries[b]);
    };
    std::unordered_set<std::size_t, decltype(hash), decltype(equal)> seen(queries_.size(), hash,
                                                                          equal);
    for (std::size_t i = 0; i < queries_.size(); ++i) {
        out.queries.push_back(std::move(queries_[i]));
        auto [at, added] = seen.insert(out.queries.size() - 1);
        if (added) {
            out.asked.push_back(std::move(asked_[i]));
            continue;
        }
        out.queries.pop_back();
        if (!asked_[i].vouching.empty()) {
            // Asked again later: the later asking is the more likely to be vouched for still.
            out.asked[*at] = std::move(asked_[i]);
        }
    }
    queries_.clear();
    asked_.clear();
    return out;
}

RecordingPause::RecordingPause() : saved_(stack().visible_from) {
    stack().visible_from = stack().recorders.size();
}

RecordingPause::~RecordingPause() {
    stack().visible_from = saved_;
}

namespace {

struct Snapshot {
    bool active = false;
    std::uint64_t watch_tick = 0; // the watcher's tick when the action began
    std::unordered_map<std::string, SnapshotAnswer<std::optional<FileIdentity>>> identities;
    std::unordered_map<std::string, SnapshotAnswer<bool>> exists;
};

Snapshot& snapshot() {
    thread_local Snapshot s;
    return s;
}

} // namespace

SnapshotScope::SnapshotScope() {
    Snapshot& s = snapshot();
    if (!s.active && caching_enabled()) {
        s.active = true;
        outermost_ = true;
        s.watch_tick = catch_up_with_changes();
    }
}

SnapshotScope::~SnapshotScope() {
    if (outermost_) {
        Snapshot& s = snapshot();
        s.active = false;
        s.identities.clear();
        s.exists.clear();
    }
}

SnapshotAnswer<std::optional<FileIdentity>>* snapshot_identity(const std::filesystem::path& path) {
    Snapshot& s = snapshot();
    return s.active ? &s.identities[path.native()] : nullptr;
}

SnapshotAnswer<bool>* snapshot_exists(const std::filesystem::path& path) {
    Snapshot& s = snapshot();
    return s.active ? &s.exists[path.native()] : nullptr;
}

bool recording() noexcept {
    const RecorderStack& s = stack();
    return s.recorders.size() > s.visible_from;
}

void record_query(const Query& query, const Asking& asking) {
    RecorderStack& s = stack();
    for (std::size_t i = s.visible_from; i < s.recorders.size(); ++i) {
        s.recorders[i]->queries_.push_back(query);
        s.recorders[i]->asked_.push_back(asking);
    }
}

void record_again(const Recorded& recorded) {
    for (std::size_t i = 0; i < recorded.queries.size(); ++i) {
        record_query(recorded.queries[i], i < recorded.asked.size() ? recorded.asked[i] : Asking{});
    }
}

Asking before_asking(const std::filesystem::path& dir) {
    if (!caching_enabled()) {
        return {};
    }
    // Answers are mostly asked in a few directories by turns (a document, then its outputs').
    struct Known {
        std::string dir;
        std::string vouching;
        std::uint64_t forgets = 0;
    };
    constexpr std::size_t kept = 4;
    thread_local std::array<Known, kept> known;
    thread_local std::size_t next_slot = 0;
    const std::uint64_t forgets = watch_forgets();
    for (const Known& k : known) {
        if (k.forgets == forgets && !k.dir.empty() && k.dir == dir.native()) {
            return {k.vouching, watch_tick_now()};
        }
    }
    std::string vouching;
    {
        WatchView view(false);
        if (view.enabled()) {
            if (WatchedAs as = view.watch(dir); as.since != 0) {
                vouching = std::move(as.dir);
            }
        }
    }
    Known& slot = known[next_slot++ % kept];
    slot = Known{dir.native(), vouching, forgets};
    return {std::move(vouching), watch_tick_now()};
}

namespace {

// Whether asking the query again gives the same answer. The asking is recorded as usual.
// `settled` is what an earlier asking learnt of a file read while it was unsettled: the identity
// that has stood for the same bytes since. It is learnt here too, so that a file written just
// before it was first read is hashed again only until its time stamps can be trusted.
bool holds(const Query& q, std::optional<FileIdentity>& settled) {
    switch (q.kind) {
    case QueryKind::Exists:
        return fs::exists(q.path) == q.answer;
    case QueryKind::IsDir:
        return fs::is_dir(q.path) == q.answer;
    case QueryKind::IsFile:
        return fs::is_file(q.path) == q.answer;
    case QueryKind::List:
        return listing_digest(fs::list_dir(q.path)) == q.detail;
    case QueryKind::CurrentDir: {
        std::optional<std::filesystem::path> dir = fs::current_dir();
        return dir.has_value() == q.answer && (!dir || dir->native() == q.detail);
    }
    case QueryKind::Read: {
        const std::optional<FileIdentity>& known = q.identity ? q.identity : settled;
        if (known) {
            // A settled file with the same identity holds the same bytes.
            Asking asking = recording() ? before_asking(q.path.parent_path()) : Asking{};
            if (file_identity(q.path, asking.asked_at) == known) {
                if (recording()) {
                    record_query(Query{QueryKind::Read, q.path, true, {}, known, q.max_size},
                                 asking);
                }
                return true;
            }
            if (q.identity) {
                return false;
            }
            settled.reset(); // the file changed since; its bytes decide
        }
        DigestRead now = read_digest(q.path, q.max_size);
        if (now.ok != q.answer || now.detail != q.detail) {
            return false;
        }
        if (q.answer) {
            settled = std::move(now.settled);
        }
        return true;
    }
    }
    return false;
}

bool holds(const Query& q) {
    std::optional<FileIdentity> settled;
    return holds(q, settled);
}

// Notes an answer that was not asked again, in its strongest form: an enclosing computation
// that keeps it checks a settled file by its identity too. `vouching` is the directory that
// vouched for it up to the watcher's tick `at`.
void record_confirmed(const Query& q, const std::optional<FileIdentity>& settled,
                      const std::string& vouching, std::uint64_t at) {
    Asking asking{vouching, at};
    if (settled && !q.identity) {
        record_query(Query{QueryKind::Read, q.path, true, {}, settled, q.max_size}, asking);
    } else {
        record_query(q, asking);
    }
}

// The directory whose events tell of a change to the query's answer.
std::filesystem::path watched_dir_of(const Query& q) {
    return q.kind == QueryKind::List ? q.path : q.path.parent_path();
}

// Whether the events of the query's directory tell of every change to its answer. Not so for a
// symbolic link (its target may change elsewhere), a file with other names (it may be written
// through another directory), a file read while its time stamps could not yet be trusted, or
// the working directory.
bool events_tell(const Query& q, bool settled) {
    switch (q.kind) {
    case QueryKind::CurrentDir:
        return false;
    case QueryKind::List:
        return true;
    case QueryKind::Read:
        if (!q.identity && !settled) {
            return false;
        }
        break;
    default:
        break;
    }
    if (holds_nul_byte(q.path)) {
        return true; // names no file, whatever happens
    }
    struct stat st {};
    if (::lstat(q.path.c_str(), &st) != 0) {
        return errno == ENOENT || errno == ENOTDIR; // a file that comes sends an event
    }
    if (S_ISLNK(st.st_mode)) {
        return false;
    }
    return !(q.kind == QueryKind::Read && S_ISREG(st.st_mode) && st.st_nlink > 1);
}

} // namespace

bool still_holds(const std::vector<Query>& queries) {
    for (const Query& q : queries) {
        if (!holds(q)) {
            return false;
        }
    }
    return true;
}

struct Dependencies::Confirmation {
    std::uint64_t at = 0; // the watcher's tick when the answers were last asked
    // Per query, the watched directory whose events tell of its changes; empty when none does.
    std::vector<std::string> vouched_by;
    // Per query, for a file read while unsettled: its identity since it settled, if known.
    std::vector<std::optional<FileIdentity>> settled;
    bool all_vouched = false;
};

Dependencies::Dependencies(std::vector<Query> queries) : queries_(std::move(queries)) {}

Dependencies::Dependencies(Recorded recorded) : queries_(std::move(recorded.queries)) {
    const std::vector<Asking>& asked = recorded.asked;
    if (!caching_enabled() || asked.size() != queries_.size()) {
        return;
    }
    // What events can tell of is looked at before the watcher is locked: a change after the
    // asking is an event in the directory, whenever it is read.
    std::vector<bool> tell(queries_.size());
    for (std::size_t i = 0; i < queries_.size(); ++i) {
        tell[i] = !asked[i].vouching.empty() && events_tell(queries_[i], false);
    }
    auto fresh = std::make_shared<Confirmation>();
    fresh->settled.resize(queries_.size());
    fresh->vouched_by.resize(queries_.size());
    fresh->all_vouched = true;
    {
        WatchView view(false);
        if (!view.enabled()) {
            return;
        }
        // Quiet since the asking: its directory was watched by then and has seen no event read
        // so far, and an event not read yet takes a tick after this one.
        fresh->at = view.now();
        for (std::size_t i = 0; i < queries_.size(); ++i) {
            if (tell[i] && view.quiet_since(asked[i].vouching, asked[i].asked_at)) {
                fresh->vouched_by[i] = asked[i].vouching;
            } else {
                fresh->all_vouched = false;
            }
        }
    }
    confirmed_.store(std::move(fresh));
}

Dependencies::Dependencies(Dependencies&& other) noexcept
    : queries_(std::move(other.queries_)), confirmed_(other.confirmed_.exchange(nullptr)) {}

Dependencies& Dependencies::operator=(Dependencies&& other) noexcept {
    queries_ = std::move(other.queries_);
    confirmed_.store(other.confirmed_.exchange(nullptr));
    return *this;
}

Dependencies::~Dependencies() = default;

bool still_holds(const Dependencies& dependencies) {
    const std::vector<Query>& queries = dependencies.queries_;
    std::shared_ptr<const Dependencies::Confirmation> confirmed = dependencies.confirmed_.load();
    std::vector<bool> ask(queries.size(), true);
    std::vector<std::string> watched(queries.size());
    std::uint64_t at = 0;
    const Snapshot& action = snapshot();
    {
        // Within one action the events were read at its start.
        WatchView view(!action.active);
        if (!view.enabled()) {
            // Nothing is watched: every answer is asked.
        } else if (confirmed && confirmed->all_vouched && view.last_change() <= confirmed->at) {
            if (recording()) {
                for (std::size_t i = 0; i < queries.size(); ++i) {
                    record_confirmed(queries[i], confirmed->settled[i], confirmed->vouched_by[i],
                                     view.now());
                }
            }
            return true;
        }
        // Neighbouring answers are mostly vouched for by the same directory: ask about it once.
        const std::string* quiet_dir = nullptr;
        bool quiet = false;
        auto is_quiet = [&](const std::string& dir) {
            if (quiet_dir == nullptr || *quiet_dir != dir) {
                quiet_dir = &dir;
                quiet = view.quiet_since(dir, confirmed->at);
            }
            return quiet;
        };
        // Watching a directory again in the same view gives the same answer.
        std::optional<std::pair<std::filesystem::path, WatchedAs>> last_watch;
        for (std::size_t i = 0; view.enabled() && i < ask.size(); ++i) {
            if (confirmed && !confirmed->vouched_by[i].empty() &&
                is_quiet(confirmed->vouched_by[i])) {
                ask[i] = false;
                watched[i] = confirmed->vouched_by[i];
            } else {
                // Watched before it is asked, so a change after the asking is heard of. Within
                // an action the answer may come from the action's start, so the watch must be
                // older than that.
                std::filesystem::path dir = watched_dir_of(queries[i]);
                if (!last_watch || last_watch->first.native() != dir.native()) {
                    last_watch.emplace(dir, view.watch(dir));
                }
                const WatchedAs& as = last_watch->second;
                if (as.since != 0 && (!action.active || as.since <= action.watch_tick)) {
                    watched[i] = as.dir;
                }
            }
        }
        at = view.enabled() ? view.now() : 0;
    }
    auto fresh = std::make_shared<Dependencies::Confirmation>();
    fresh->at = at;
    fresh->all_vouched = true;
    fresh->settled.resize(queries.size());
    if (confirmed) {
        fresh->settled = confirmed->settled;
    }
    for (std::size_t i = 0; i < queries.size(); ++i) {
        const Query& q = queries[i];
        if (!ask[i]) {
            if (recording()) {
                record_confirmed(q, fresh->settled[i], watched[i], at);
            }
            continue;
        }
        if (!holds(q, fresh->settled[i])) {
            return false;
        }
        if (watched[i].empty() || !events_tell(q, fresh->settled[i].has_value())) {
            watched[i].clear();
            fresh->all_vouched = false;
        }
    }
    fresh->vouched_by = std::move(watched);
    dependencies.confirmed_.store(std::move(fresh));
    return true;
}

} // namespace qel::fs
