#include "lsp/cli/check.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace qel::lsp {
namespace {

namespace fs = std::filesystem;

fs::path example(const char* name) {
    return fs::canonical(fs::path(QEL_TEST_FIXTURES_DIR) / "../../examples" / name);
}

// Documents are shared out among threads; what check prints and how it exits must not depend on
// how many there are. The broken example has findings in many documents, descriptor problems
// and configuration findings; the workspace example has several packages and none.
TEST(CheckThreads, FindingsAndExitStatusDoNotDependOnTheNumberOfThreads) {
    for (const char* name : {"broken", "workspace"}) {
        SCOPED_TRACE(name);
        CheckResult one = run_check({example(name)}, 1);
        ASSERT_FALSE(one.root_error);
        if (std::string(name) == "broken") {
            ASSERT_GT(one.diagnostics.size(), 5u); // the comparison below means something
        }
        for (unsigned threads : {2u, 3u, 64u}) {
            SCOPED_TRACE(threads);
            CheckResult many = run_check({example(name)}, threads);
            EXPECT_EQ(format_check_text(many), format_check_text(one));
            EXPECT_EQ(format_check_json(many), format_check_json(one));
            EXPECT_EQ(check_exit_status(many), check_exit_status(one));
        }
    }
}

} // namespace
} // namespace qel::lsp
