/*
 * Checks reading and editing the generation manifest. A manifest written by manifest_text is read
 * back into a map from recorded path to kind and hash, then rewritten with some outputs changed or
 * dropped and read again. Malformed text and recorded paths that would leave the package root are
 * tested separately, as a manifest read from disk may hold either.
 */
#include "core/generation/manifest_outputs.hpp"

#include "core/generation/manifest.hpp"
#include "core/hash.hpp"

#include <gtest/gtest.h>

namespace qel {
namespace {

namespace stdfs = std::filesystem;

// A manifest as the planner writes it: one document with both outputs, one asset.
std::string sample_manifest() {
    // doc.path is left unset, which is why a document hash expected further down starts from an
    // empty line even though package_path is filled in.
    ImplDoc doc;
    doc.lang = "py";
    doc.package_path = ".qel/source/a.py.md";
    doc.text.value = std::make_shared<const std::string>("doc");
    std::vector<GeneratedFile> files = {
        {"/p/src/a.py", "source", stdfs::path(".qel/source/a.py.md"), OutputKind::Source},
        {"/p/tests/a.py", "test", stdfs::path(".qel/source/a.py.md"), OutputKind::Test},
        {"/p/src/data \"x\".json", "{}", stdfs::path(".qel/source/data \"x\".json"),
         OutputKind::Asset},
    };
    return manifest_text("/p", {doc}, files);
}

TEST(ManifestOutputs, ReadsBackWhatThePlannerWrote) {
    // The keys are relative to the package root: /p/src/a.py under /p is read back as src/a.py.
    std::map<std::string, ManifestOutput> outputs = manifest_outputs(sample_manifest());
    ASSERT_EQ(outputs.size(), 3u);
    EXPECT_EQ(outputs["src/a.py"].kind, "source");
    EXPECT_EQ(outputs["src/a.py"].hash, sha256("source"));
    EXPECT_EQ(outputs["tests/a.py"].kind, "test");
    EXPECT_EQ(outputs["tests/a.py"].hash, sha256("test"));
    // Values are not escaped: a quote in a path stays part of it.
    EXPECT_EQ(outputs["src/data \"x\".json"].kind, "asset");
    EXPECT_EQ(outputs["src/data \"x\".json"].hash, sha256("{}"));
}

TEST(ManifestOutputs, AnythingElseIsPassedOver) {
    EXPECT_TRUE(manifest_outputs("").empty());
    // A plain sources entry describes a document, not an output, so its path is not picked up.
    EXPECT_TRUE(manifest_outputs("not a manifest\n[[sources]]\npath = \"a\"\n").empty());
    // An entry without its hash records nothing.
    EXPECT_TRUE(manifest_outputs("[[sources.outputs]]\nkind = \"source\"\npath = \"a\"\n").empty());
    // Carriage returns are stripped from the values, and an entry without a kind still counts as
    // long as it has a path and a hash.
    std::map<std::string, ManifestOutput> crlf =
        manifest_outputs("[[assets.outputs]]\r\npath = \"a\"\r\nhash = \"00\"\r\n");
    ASSERT_EQ(crlf.size(), 1u);
    EXPECT_EQ(crlf["a"].hash, "00");
}

TEST(ManifestOutputs, RecordedPathsStayBelowThePackageRoot) {
    struct Case {
        std::string text;
        std::optional<stdfs::path> path;
    };
    // Only a plain relative path passes. An absolute one, any "..", a "." or empty component, a
    // trailing slash and an embedded NUL are refused outright rather than normalised. The NUL case
    // passes its length, 7, because a C string would end at "src/a".
    const Case cases[] = {
        {"src/a.py", stdfs::path("src/a.py")},
        {"a", stdfs::path("a")},
        {"", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"../outside", std::nullopt},
        {"src/../../outside", std::nullopt},
        {"src//a.py", std::nullopt},
        {"./a.py", std::nullopt},
        {"src/", std::nullopt},
        {std::string("src/a\0b", 7), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(manifest_relative_path(c.text), c.path) << c.text;
    }
}

TEST(ManifestOutputs, RecordedOutputsCanKeepTheirOldHashOrBeLeftOut) {
    std::string text = sample_manifest();
    // A string replaces the recorded hash, and an empty optional removes the whole output entry.
    // Of the three outputs one is removed, so two remain.
    std::string changed = manifest_with_recorded_outputs(
        text, {{"src/a.py", std::string("old")}, {"tests/a.py", std::nullopt}});
    std::map<std::string, ManifestOutput> outputs = manifest_outputs(changed);
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs["src/a.py"].hash, "old");
    EXPECT_EQ(outputs.count("tests/a.py"), 0u);
    // The document's own entry and the asset are as they were. (The document's hash is of its
    // path's line, empty here, and its text.)
    EXPECT_NE(
        changed.find("[[sources]]\npath = \".qel/source/a.py.md\"\nadapter = \"py\"\nhash = \"" +
                     sha256("\ndoc\n") + "\"\n"),
        std::string::npos);
    EXPECT_EQ(outputs["src/data \"x\".json"].hash, sha256("{}"));
    // With nothing to change, the text comes back byte for byte.
    EXPECT_EQ(manifest_with_recorded_outputs(text, {}), text);
}

} // namespace
} // namespace qel
