#pragma once

// What a computation learnt from the file system, so that its result can be reused for as long
// as every one of those answers still holds.
//
// While a `DependencyRecorder` is alive on a thread, each query made through `qel::fs` on that
// thread is noted in it (and in every enclosing recorder). `still_holds` asks the same questions
// again, cheaply: a file read is checked by the file's identity, not by reading it, unless the
// file changed so recently that its time stamps cannot be trusted to show a further change.

#include "core/fs.hpp"
#include "core/fs_identity.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qel::fs {

enum class QueryKind { Exists, IsDir, IsFile, List, Read, CurrentDir };

struct Query {
    QueryKind kind = QueryKind::Exists;
    std::filesystem::path path;
    bool answer = false;                     // Exists, IsDir, IsFile; Read: whether it succeeded
    std::string detail;                      // List: the listing; Read: error or content digest
    std::optional<FileIdentity> identity;    // Read: the identity of a file that is settled
    std::uintmax_t max_size = max_file_size; // Read: the largest file the reader accepted

    bool operator==(const Query&) const = default;
};

// How an answer was asked while recording: after watching the directory whose events tell of a
// change to it (`vouching`, as `WatchedAs::dir` names it; empty when none could be watched), at
// the watcher's tick `asked_at`. An answer asked from this tick on, in a directory that was
// watched by then and has been quiet since, holds until that directory sees an event, so it
// counts as confirmed from the start, without being asked again.
struct Asking {
    std::string vouching;
    std::uint64_t asked_at = 0;
};

// Watches the directory before a query in it is asked; nothing while no recorder listens or
// caching is off. The watcher's lock is taken only for a directory other than the last few this
// thread asked in.
Asking before_asking(const std::filesystem::path& dir);

// Recorded queries with how each was asked, in the same order.
struct Recorded {
    std::vector<Query> queries;
    std::vector<Asking> asked;
};

// Recorded answers, with what is known of them since: when they were last confirmed by asking,
// and which of them a watched directory vouches for (core/fs_watch.hpp). A computation keeps
// these beside its result and passes them to `still_holds`.
class Dependencies {
public:
    Dependencies() = default;
    Dependencies(std::vector<Query> queries); // NOLINT: recorded answers are dependencies
    // Answers asked in watched directories that have been quiet since count as confirmed.
    Dependencies(Recorded recorded); // NOLINT: recorded answers are dependencies
    Dependencies(Dependencies&& other) noexcept;
    Dependencies& operator=(Dependencies&& other) noexcept;
    Dependencies(const Dependencies&) = delete;
    Dependencies& operator=(const Dependencies&) = delete;
    ~Dependencies();

    const std::vector<Query>& queries() const { return queries_; }

    struct Confirmation;

private:
    friend bool still_holds(const Dependencies& dependencies);
    std::vector<Query> queries_;
    mutable std::atomic<std::shared_ptr<const Confirmation>> confirmed_;
};

class DependencyRecorder {
public:
    DependencyRecorder();
    ~DependencyRecorder();
    DependencyRecorder(const DependencyRecorder&) = delete;
    DependencyRecorder& operator=(const DependencyRecorder&) = delete;

    // The queries so far, each distinct one once, in the order first asked.
    std::vector<Query> take();
    // The same, with how each was asked; as `Dependencies`, the answers asked in watched
    // directories need no confirmation by asking again.
    Recorded take_recorded();

private:
    friend void record_query(const Query& query, const Asking& asking);
    std::vector<Query> queries_;
    std::vector<Asking> asked_;
};

// Hides the queries made during its lifetime from every recorder already active on the thread.
class RecordingPause {
public:
    RecordingPause();
    ~RecordingPause();
    RecordingPause(const RecordingPause&) = delete;
    RecordingPause& operator=(const RecordingPause&) = delete;

private:
    std::size_t saved_ = 0;
};

// Within its lifetime, the identity and existence of each path are looked up once on this
// thread: one action (a refresh and the validations after it) sees the files as they were when
// it first looked, as if it had run all at once, instead of asking the same question of the
// same file several times in a few milliseconds. No-op while caching is off.
class SnapshotScope {
public:
    SnapshotScope();
    ~SnapshotScope();
    SnapshotScope(const SnapshotScope&) = delete;
    SnapshotScope& operator=(const SnapshotScope&) = delete;

private:
    bool outermost_ = false;
};

// An answer kept by the active `SnapshotScope`, with the watcher's tick when it was asked.
template <typename T> struct SnapshotAnswer {
    std::optional<T> answer;
    std::uint64_t asked_at = 0;
};

// The answers kept by the active `SnapshotScope` of this thread, if any. Used by `qel::fs`.
SnapshotAnswer<std::optional<FileIdentity>>* snapshot_identity(const std::filesystem::path& path);
SnapshotAnswer<bool>* snapshot_exists(const std::filesystem::path& path);

// Notes a query in the active recorders of this thread. Called by `qel::fs` itself, with how it
// was asked (see `before_asking`).
void record_query(const Query& query, const Asking& asking = {});
// Passes queries recorded on another thread on to this thread's recorders.
void record_again(const Recorded& recorded);
bool recording() noexcept;

// The answers as a query records them; `read_digest` reads the file. `settled` is the identity
// of the file read when its time stamps could be trusted: the bytes it stands for from then on.
struct ListResult;
std::string listing_digest(const ListResult& listed);
struct DigestRead {
    bool ok = false;
    std::string detail; // the content digest, or the error
    std::optional<FileIdentity> settled;
};
DigestRead read_digest(const std::filesystem::path& path, std::uintmax_t max_size);

// Whether asking every query again gives the same answers.
bool still_holds(const std::vector<Query>& queries);
// The same answer, asking only what no watched directory vouches for since the last time.
bool still_holds(const Dependencies& dependencies);

} // namespace qel::fs
