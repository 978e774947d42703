#include "core/kept_values.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qel {
namespace {

using Text = std::shared_ptr<const std::string>;
using Registry = std::shared_ptr<const int>;

Text text_of(const char* s) {
    return std::make_shared<const std::string>(s);
}

// A memo of values that count how many times one was worked out, as the memos of find-references
// keep what they work out from a text and a registry.
class KeptValuesTest : public ::testing::Test {
protected:
    int ask(const std::string& key, const Text& text, const Registry& frame) {
        return kept.get(
            key, [&] { return ++made; }, text, frame);
    }
    int ask(const std::string& key, const Text& text) { return ask(key, text, registry); }

    KeptValues<std::string, int, 2> kept{16};
    int made = 0;
    Registry registry = std::make_shared<const int>(1);
};

TEST_F(KeptValuesTest, KeptWhileTheVeryObjectsLive) {
    Text text = text_of("a");
    EXPECT_EQ(ask("doc", text), 1);
    EXPECT_EQ(ask("doc", text), 1) << "the same objects: kept";
    EXPECT_EQ(ask("other", text), 2) << "another key";
    // An equal text in another object is another text; either source counts.
    Text copy = text_of("a");
    EXPECT_EQ(ask("doc", copy), 3);
    EXPECT_EQ(ask("doc", copy, std::make_shared<const int>(1)), 4);
    // A source that is none is a source too: kept while it stays none.
    EXPECT_EQ(ask("none", text, nullptr), 5);
    EXPECT_EQ(ask("none", text, nullptr), 5);
    EXPECT_EQ(ask("none", text), 6);
}

TEST_F(KeptValuesTest, AnObjectThatDiedIsNeverAnsweredFor) {
    Text text = text_of("a");
    EXPECT_EQ(ask("doc", text), 1);
    // Whatever lands at the old address afterwards: the entry's object is gone.
    text.reset();
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(ask("doc", text_of("b")), 2 + i);
    }
}

TEST_F(KeptValuesTest, PastTheLimitEntriesOfDeadObjectsGoFirst) {
    KeptValues<std::string, int, 2> small(2);
    auto ask_small = [&](const std::string& key, const Text& text) {
        return small.get(
            key, [&] { return ++made; }, text, registry);
    };
    Text live = text_of("live");
    Text dying = text_of("dying");
    EXPECT_EQ(ask_small("live", live), 1);
    EXPECT_EQ(ask_small("dying", dying), 2);
    dying.reset();
    Text third = text_of("third");
    EXPECT_EQ(ask_small("third", third), 3);
    EXPECT_EQ(ask_small("live", live), 1) << "a live entry outlasts a dead one";
    EXPECT_EQ(ask_small("third", third), 3);
    // All live and at the limit: the memo starts again rather than grow.
    Text fourth = text_of("fourth");
    EXPECT_EQ(ask_small("fourth", fourth), 4);
    EXPECT_EQ(ask_small("fourth", fourth), 4);
    EXPECT_EQ(ask_small("live", live), 5);
}

TEST_F(KeptValuesTest, WithCachesOffEveryCallWorksTheValueOut) {
    Text text = text_of("a");
    EXPECT_EQ(ask("doc", text), 1);
    set_caching_enabled(false);
    EXPECT_EQ(ask("doc", text), 2);
    EXPECT_EQ(ask("doc", text), 3);
    set_caching_enabled(true);
    EXPECT_EQ(ask("doc", text), 1) << "what was kept before still holds";
}

} // namespace
} // namespace qel
