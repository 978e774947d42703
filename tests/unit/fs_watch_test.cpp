// Answers kept beside a cached result must stop holding the moment the disk changes, whether the
// change is learnt from the kernel's events or by asking again. Each case confirms the answers
// once (which is when directories get watched), changes the tree, and asks again at once.

#include "core/fs.hpp"
#include "core/fs_deps.hpp"
#include "core/fs_watch.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace qel {
namespace {

namespace stdfs = std::filesystem;
using qel::testing::TempDir;

struct Case {
    const char* name;
    std::function<void(const TempDir&)> change;
    bool holds;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"nothing changed", [](const TempDir&) {}, true},
        {"same bytes written again", [](const TempDir& d) { d.write("p/a/x.md", "alpha"); }, true},
        {"same size, other bytes", [](const TempDir& d) { d.write("p/a/x.md", "alphb"); }, false},
        {"file removed", [](const TempDir& d) { stdfs::remove(d.path() / "p/a/x.md"); }, false},
        {"file added to a listed directory", [](const TempDir& d) { d.write("p/a/y.md", "y"); },
         false},
        {"missing file created", [](const TempDir& d) { d.write("p/b.md", "b"); }, false},
        {"missing file created in a missing directory",
         [](const TempDir& d) { d.write("p/c/d.md", "d"); }, false},
        {"directory replaced by another",
         [](const TempDir& d) {
             stdfs::rename(d.path() / "p/a", d.path() / "old");
             d.write("p/a/x.md", "other text");
         },
         false},
        {"directory above renamed, and made again",
         [](const TempDir& d) {
             stdfs::rename(d.path() / "p", d.path() / "q");
             d.write("p/a/x.md", "alpha");
             d.write("p/a/z.md", "z");
         },
         false},
        {"link target removed", [](const TempDir& d) { stdfs::remove(d.path() / "t/target.md"); },
         false},
        {"link pointed at a directory",
         [](const TempDir& d) {
             stdfs::remove(d.path() / "p/link.md");
             stdfs::create_symlink(d.path() / "t", d.path() / "p/link.md");
         },
         false},
        {"link target replaced by a directory",
         [](const TempDir& d) {
             stdfs::remove(d.path() / "t/target.md");
             stdfs::create_directory(d.path() / "t/target.md");
         },
         false},
        {"unrelated file elsewhere", [](const TempDir& d) { d.write("t/new.md", "n"); }, true},
        {"file written in a directory on the way", [](const TempDir& d) { d.write("top.md", "n"); },
         true},
        {"file added to a directory reached through `..`",
         [](const TempDir& d) { d.write("p/s/new.md", "n"); }, false},
        {"directory left through `..` made a link to another place",
         [](const TempDir& d) {
             stdfs::remove(d.path() / "p/v");
             stdfs::create_symlink(d.path() / "t/v", d.path() / "p/v");
         },
         false},
        {"directory left through `..` made again",
         [](const TempDir& d) {
             stdfs::remove(d.path() / "p/v");
             stdfs::create_directory(d.path() / "p/v");
         },
         true},
    };
    return all;
}

void make_tree(const TempDir& dir) {
    dir.write("p/a/x.md", "alpha");
    dir.write("t/target.md", "target");
    stdfs::create_symlink(dir.path() / "t/target.md", dir.path() / "p/link.md");
    stdfs::create_directories(dir.path() / "p/v");
    dir.write("p/s/shared.md", "shared");
    stdfs::create_directories(dir.path() / "t/v");
    dir.write("t/s/other.md", "other");
}

void ask(const TempDir& dir) {
    EXPECT_TRUE(fs::list_dir(dir.path() / "p/a"));
    EXPECT_EQ(fs::read_text(dir.path() / "p/a/x.md").text, "alpha");
    EXPECT_FALSE(fs::exists(dir.path() / "p/b.md"));
    EXPECT_FALSE(fs::is_file(dir.path() / "p/c/d.md"));
    EXPECT_TRUE(fs::is_file(dir.path() / "p/link.md"));
    // Through a directory and back up, as descriptor sources name a shared directory.
    EXPECT_TRUE(fs::list_dir(dir.path() / "p/v/../s"));
}

// How the recorded answers are kept: as bare queries, confirmed only when first checked, or with
// how they were asked, so that those asked in watched directories count as confirmed already.
enum class Taken { Bare, AsAsked };

fs::Dependencies record(const TempDir& dir, Taken taken = Taken::AsAsked) {
    fs::DependencyRecorder recorder;
    ask(dir);
    if (taken == Taken::Bare) {
        return recorder.take();
    }
    return recorder.take_recorded();
}

void run_cases(std::size_t confirmations) {
    for (Taken taken : {Taken::Bare, Taken::AsAsked}) {
        const char* how = taken == Taken::Bare ? " (bare)" : " (as asked)";
        for (const Case& c : cases()) {
            TempDir dir;
            make_tree(dir);
            fs::Dependencies answers = record(dir, taken);
            for (std::size_t i = 0; i < confirmations; ++i) {
                ASSERT_TRUE(fs::still_holds(answers)) << c.name << how << ": before the change";
            }
            c.change(dir);
            EXPECT_EQ(fs::still_holds(answers), c.holds) << c.name << how;
            // The verdict stands when asked again, however it was reached.
            EXPECT_EQ(fs::still_holds(answers), c.holds) << c.name << how << ": asked again";
        }
    }
}

class FsWatch : public ::testing::Test {
protected:
    void TearDown() override { fs::set_watch_limit(std::numeric_limits<std::size_t>::max()); }
};

TEST_F(FsWatch, ChangesAreSeenWithWatchedDirectories) {
    fs::set_watch_limit(std::numeric_limits<std::size_t>::max());
    EXPECT_EQ(fs::watch_mode(), "inotify");
    run_cases(2);
}

TEST_F(FsWatch, ChangesAreSeenBeforeAnythingIsWatched) {
    run_cases(0);
}

TEST_F(FsWatch, ChangesAreSeenWithoutWatches) {
    fs::set_watch_limit(0);
    EXPECT_EQ(fs::watch_mode(), "identity checks (QEL_LSP_WATCH_LIMIT is 0)");
    run_cases(2);
}

TEST_F(FsWatch, ChangesAreSeenWhenTheWatchLimitIsReachedOnTheWay) {
    fs::set_watch_limit(3); // the temporary directory's parents take these
    run_cases(2);
    EXPECT_EQ(fs::watch_mode(), "inotify, with identity checks where the watch limit was reached");
}

// A change made while the answers are still being recorded (a file written while indexing reads
// the package) comes after their asking: the first check must see it, whether its event was read
// before the answers were taken or only at that check.
TEST_F(FsWatch, ChangesMadeWhileRecordingAreSeen) {
    struct Mode {
        const char* name;
        std::size_t watch_limit;
        bool events_read_before_taking;
    };
    const Mode modes[] = {
        {"watched, events read at the check", std::numeric_limits<std::size_t>::max(), false},
        {"watched, events read before taking", std::numeric_limits<std::size_t>::max(), true},
        {"without watches", 0, false},
    };
    for (const Mode& mode : modes) {
        fs::set_watch_limit(mode.watch_limit);
        for (const Case& c : cases()) {
            TempDir dir;
            make_tree(dir);
            // The events of the tree's making would forget the watches taken while asking.
            fs::catch_up_with_changes();
            fs::DependencyRecorder recorder;
            ask(dir);
            c.change(dir);
            if (mode.events_read_before_taking) {
                fs::catch_up_with_changes();
            }
            fs::Dependencies answers = recorder.take_recorded();
            EXPECT_EQ(fs::still_holds(answers), c.holds) << c.name << ", " << mode.name;
            EXPECT_EQ(fs::still_holds(answers), c.holds)
                << c.name << ", " << mode.name << ": asked again";
        }
    }
}

// Answers confirmed by their directories' watches alone are passed on to an enclosing recorder
// with the directory that vouched for them: kept as asked there, they must still stop holding at
// the next change, for the enclosing computation as for the inner one.
TEST_F(FsWatch, AnswersVouchedForArePassedOnAsAsked) {
    TempDir dir;
    dir.write("p/x.md", "alpha");
    std::this_thread::sleep_for(std::chrono::milliseconds(2100)); // settled, kept by identity
    fs::Dependencies answers;
    {
        fs::DependencyRecorder recorder;
        EXPECT_EQ(fs::read_text(dir.path() / "p/x.md").text, "alpha");
        EXPECT_TRUE(fs::list_dir(dir.path() / "p"));
        answers = recorder.take_recorded();
    }
    fs::DependencyRecorder outer;
    EXPECT_TRUE(fs::still_holds(answers));
    fs::Dependencies passed_on = outer.take_recorded();
    EXPECT_TRUE(fs::still_holds(passed_on));
    EXPECT_EQ(passed_on.queries(), answers.queries());
    dir.write("p/x.md", "alphb");
    EXPECT_FALSE(fs::still_holds(answers));
    EXPECT_FALSE(fs::still_holds(passed_on));
}

TEST_F(FsWatch, ReusedAnswersAreRecordedByEnclosingRecorders) {
    TempDir dir;
    make_tree(dir);
    fs::Dependencies answers = record(dir);
    ASSERT_TRUE(fs::still_holds(answers));
    fs::DependencyRecorder outer;
    ASSERT_TRUE(fs::still_holds(answers));
    EXPECT_EQ(outer.take(), answers.queries());
}

// Events in a directory that is only on the way to the answers (a home directory, say, or the
// workspace's own top) must not make every answer be checked again; events where an answer is
// vouched for must.
TEST_F(FsWatch, OnlyEventsWhereAnswersAreVouchedForCountAsChanges) {
    TempDir dir;
    make_tree(dir);
    fs::Dependencies answers = record(dir);
    ASSERT_TRUE(fs::still_holds(answers));
    auto last_change = [] {
        fs::WatchView view;
        return view.last_change();
    };
    std::uint64_t before = last_change();
    dir.write("top.md", "on the way");
    stdfs::create_directories(dir.path() / "u");
    EXPECT_EQ(last_change(), before);
    EXPECT_TRUE(fs::still_holds(answers));
    dir.write("p/a/y.md", "where an answer is");
    EXPECT_GT(last_change(), before);
    EXPECT_FALSE(fs::still_holds(answers));
}

// A file written just before it is read cannot be vouched for by its identity, so its bytes are
// compared again. Once its time stamps can be trusted, the identity it has then stands for those
// bytes: later checks use it instead of reading the file, and a change is still seen.
TEST_F(FsWatch, AFileReadBeforeItSettledIsCheckedByIdentityOnceItHas) {
    struct Mode {
        const char* name;
        std::size_t watch_limit;
    };
    const Mode modes[] = {{"watched", std::numeric_limits<std::size_t>::max()},
                          {"without watches", 0}};
    std::vector<TempDir> dirs(std::size(modes));
    std::vector<fs::Dependencies> answers;
    for (std::size_t i = 0; i < std::size(modes); ++i) {
        dirs[i].write("p/x.md", "alpha");
        fs::DependencyRecorder recorder;
        EXPECT_EQ(fs::read_text(dirs[i].path() / "p/x.md").text, "alpha");
        answers.push_back(recorder.take());
        ASSERT_EQ(answers.back().queries().size(), 1u);
        ASSERT_FALSE(answers.back().queries()[0].identity) << "the file should be unsettled";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    for (std::size_t i = 0; i < std::size(modes); ++i) {
        fs::set_watch_limit(modes[i].watch_limit);
        EXPECT_TRUE(fs::still_holds(answers[i])) << modes[i].name;
        fs::DependencyRecorder outer;
        EXPECT_TRUE(fs::still_holds(answers[i])) << modes[i].name;
        std::vector<fs::Query> asked = outer.take();
        ASSERT_EQ(asked.size(), 1u) << modes[i].name;
        EXPECT_EQ(asked[0].identity, fs::file_identity(dirs[i].path() / "p/x.md"))
            << modes[i].name << ": the settled file is vouched for by its identity";
        dirs[i].write("p/x.md", "alphb");
        EXPECT_FALSE(fs::still_holds(answers[i])) << modes[i].name;
        EXPECT_FALSE(fs::still_holds(answers[i])) << modes[i].name << ": asked again";
    }
}

} // namespace
} // namespace qel
