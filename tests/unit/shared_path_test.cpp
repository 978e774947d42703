/*
 * Checks that a SharedPath compares equal to a plain path, a C string or another SharedPath by
 * components, and that its copies share one path object.
 */
#include "core/shared_path.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qel {
namespace {

namespace stdfs = std::filesystem;

// A shared path compares as the path it holds: component by component, never as text.
TEST(SharedPath, ComparesAsThePathItHolds) {
    struct Case {
        const char* name;
        SharedPath shared;
        stdfs::path plain;
        bool equal;
    };
    // "/w//a.md" equals "/w/a.md" because the doubled separator adds no component, though the
    // texts differ.
    const std::vector<Case> cases = {
        {"same text", SharedPath("/w/a.md"), "/w/a.md", true},
        {"repeated separators", SharedPath("/w//a.md"), "/w/a.md", true},
        {"other file", SharedPath("/w/a.md"), "/w/b.md", false},
        {"relative and absolute", SharedPath("w/a.md"), "/w/a.md", false},
        {"default is the empty path", SharedPath(), "", true},
        {"default is no other path", SharedPath(), "/", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.shared == c.plain, c.equal) << c.name;
        EXPECT_EQ(c.plain == c.shared, c.equal) << c.name;
        // The right side is built afresh, so equality can't rest on both sides sharing one object.
        EXPECT_EQ(c.shared == SharedPath(c.plain), c.equal) << c.name;
        EXPECT_EQ(c.shared == c.plain.c_str(), c.equal) << c.name;
        EXPECT_EQ(c.shared.get() == c.plain, c.equal) << c.name;
    }
}

TEST(SharedPath, CopiesHoldTheOnePath) {
    SharedPath first(stdfs::path("/w/.qel/source/m.py.md"));
    std::vector<SharedPath> copies(3, first);
    for (const SharedPath& copy : copies) {
        // Addresses are compared because equal values would also pass if each copy held a path of
        // its own.
        EXPECT_EQ(&copy.get(), &first.get());
    }
    EXPECT_EQ(first->filename(), "m.py.md");
}

} // namespace
} // namespace qel
