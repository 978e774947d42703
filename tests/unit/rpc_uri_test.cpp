/*
 * Checks the conversion between file URIs and paths in both directions. Each function gives an
 * empty result for input it can't convert, and the last test sends paths through both and expects
 * the same bytes back.
 */
#include "rpc/uri.hpp"

#include <gtest/gtest.h>

namespace rpc {
namespace {

TEST(Uri, FileUrisBecomePaths) {
    struct Case {
        const char* uri;
        std::optional<std::string> path;
    };
    // The scheme matches in any case, localhost counts as no host, and query and fragment are
    // dropped. %00 is refused because a zero byte would end the path early in system calls that
    // take C strings.
    const Case cases[] = {
        {"file:///home/a/doc.md", "/home/a/doc.md"},
        {"file:///home/a/my%20doc.md", "/home/a/my doc.md"},
        {"file:///tmp/%E6%A6%82%E8%A6%81.md", "/tmp/概要.md"},
        {"FILE:///x", "/x"},
        {"file://localhost/x/y", "/x/y"},
        {"file:///a/b?query#frag", "/a/b"},
        {"untitled:Untitled-1", std::nullopt},
        {"https://example.com/a", std::nullopt},
        {"file://otherhost/share/x", std::nullopt},
        {"file:relative", std::nullopt},
        {"file:///bad%2", std::nullopt},
        {"file:///bad%zz", std::nullopt},
        {"file:///nul%00byte", std::nullopt},
    };
    for (const Case& c : cases) {
        auto path = uri_to_path(c.uri);
        if (c.path) {
            ASSERT_TRUE(path.has_value()) << c.uri;
            EXPECT_EQ(path->string(), *c.path) << c.uri;
        } else {
            EXPECT_FALSE(path.has_value()) << c.uri;
        }
    }
}

TEST(Uri, PathsBecomeFileUrisAndRoundTrip) {
    EXPECT_EQ(path_to_uri("/home/a/doc.md").value(), "file:///home/a/doc.md");
    EXPECT_EQ(path_to_uri("/a b/c#d?.md").value(), "file:///a%20b/c%23d%3F.md");
    EXPECT_EQ(path_to_uri("/tmp/概要.md").value(), "file:///tmp/%E6%A6%82%E8%A6%81.md");
    EXPECT_FALSE(path_to_uri("relative/x.md").has_value());
    // A literal %41 must have its percent sign escaped, or it would come back as "A". \xff\xfe is
    // not UTF-8, so escaping has to work byte by byte.
    for (const char* path : {"/x/y z/%41.md", "/t/\xff\xfe.md", "/q/[a](b).md"}) {
        auto uri = path_to_uri(path);
        ASSERT_TRUE(uri);
        EXPECT_EQ(uri_to_path(*uri).value().string(), path);
    }
}

} // namespace
} // namespace rpc
