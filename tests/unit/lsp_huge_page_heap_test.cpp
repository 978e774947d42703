#include "lsp/cli/huge_page_heap.hpp"

#include <gtest/gtest.h>

namespace qel::lsp {
namespace {

// The user's tunables are kept as they are, and a choice of their own about huge pages, or about
// how much the heap grows by, stands.
TEST(HugePageHeap, AsksForHugePagesAndTheirPadOnlyWhereTheTunablesLeaveItOpen) {
    struct Case {
        const char* current;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {nullptr, "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864"},
        {"", "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864"},
        {"glibc.malloc.arena_max=2",
         "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864"},
        {"glibc.malloc.hugetlb=0", std::nullopt},
        {"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=2", std::nullopt},
        {"glibc.malloc.top_pad=0:glibc.malloc.hugetlb=1", std::nullopt},
        // The user's own pad stands; huge pages are still asked for.
        {"glibc.malloc.top_pad=4096", "glibc.malloc.top_pad=4096:glibc.malloc.hugetlb=1"},
        // A longer name that merely begins the same is another tunable.
        {"glibc.malloc.hugetlbx=1",
         "glibc.malloc.hugetlbx=1:glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current != nullptr ? c.current : "(unset)");
        EXPECT_EQ(tunables_with_huge_page_heap(c.current), c.expected);
    }
}

} // namespace
} // namespace qel::lsp
