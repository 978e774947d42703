#include "core/fs_deps.hpp"

#include "core/fs.hpp"

#include "core/cache_switch.hpp"

#include <set>
#include <tuple>
#include <unordered_map>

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
    using Key = std::tuple<int, std::string, bool, std::string, bool, std::uint64_t, std::uint64_t,
                           std::int64_t, std::int64_t, std::int64_t>;
    std::set<Key> seen;
    std::vector<Query> out;
    for (Query& q : queries_) {
        FileIdentity id = q.identity.value_or(FileIdentity{});
        Key key{static_cast<int>(q.kind),
                q.path.native(),
                q.answer,
                q.detail,
                q.identity.has_value(),
                id.device,
                id.inode,
                id.size,
                id.mtime_ns,
                id.ctime_ns};
        if (seen.insert(std::move(key)).second) {
            out.push_back(std::move(q));
        }
    }
    queries_.clear();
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
    std::unordered_map<std::string, std::optional<std::optional<FileIdentity>>> identities;
    std::unordered_map<std::string, std::optional<bool>> exists;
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

std::optional<std::optional<FileIdentity>>* snapshot_identity(const std::filesystem::path& path) {
    Snapshot& s = snapshot();
    return s.active ? &s.identities[path.native()] : nullptr;
}

std::optional<bool>* snapshot_exists(const std::filesystem::path& path) {
    Snapshot& s = snapshot();
    return s.active ? &s.exists[path.native()] : nullptr;
}

bool recording() noexcept {
    const RecorderStack& s = stack();
    return s.recorders.size() > s.visible_from;
}

void record_query(const Query& query) {
    RecorderStack& s = stack();
    for (std::size_t i = s.visible_from; i < s.recorders.size(); ++i) {
        s.recorders[i]->queries_.push_back(query);
    }
}

bool still_holds(const std::vector<Query>& queries) {
    for (const Query& q : queries) {
        switch (q.kind) {
        case QueryKind::Exists:
            if (fs::exists(q.path) != q.answer) {
                return false;
            }
            break;
        case QueryKind::IsDir:
            if (fs::is_dir(q.path) != q.answer) {
                return false;
            }
            break;
        case QueryKind::IsFile:
            if (fs::is_file(q.path) != q.answer) {
                return false;
            }
            break;
        case QueryKind::List:
            if (listing_digest(fs::list_dir(q.path)) != q.detail) {
                return false;
            }
            break;
        case QueryKind::CurrentDir: {
            std::optional<std::filesystem::path> dir = fs::current_dir();
            if (dir.has_value() != q.answer || (dir && dir->native() != q.detail)) {
                return false;
            }
            break;
        }
        case QueryKind::Read:
            if (q.identity) {
                // A settled file with the same identity holds the same bytes.
                if (file_identity(q.path) != q.identity) {
                    return false;
                }
                record_query(q);
            } else if (read_digest(q.path, q.max_size) != std::make_pair(q.answer, q.detail)) {
                return false;
            }
            break;
        }
    }
    return true;
}

} // namespace qel::fs
