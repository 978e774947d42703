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

// Recorded answers, with what is known of them since: when they were last confirmed by asking,
// and which of them a watched directory vouches for (core/fs_watch.hpp). A computation keeps
// these beside its result and passes them to `still_holds`.
class Dependencies {
public:
    Dependencies() = default;
    Dependencies(std::vector<Query> queries); // NOLINT: recorded answers are dependencies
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

private:
    friend void record_query(const Query& query);
    std::vector<Query> queries_;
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

// The answers kept by the active `SnapshotScope` of this thread, if any. Used by `qel::fs`.
std::optional<std::optional<FileIdentity>>* snapshot_identity(const std::filesystem::path& path);
std::optional<bool>* snapshot_exists(const std::filesystem::path& path);

// Notes a query in the active recorders of this thread. Called by `qel::fs` itself.
void record_query(const Query& query);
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
