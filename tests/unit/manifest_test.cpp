/*
 * Pins the exact text of the generation manifest, so a change in layout, order or hashing shows up
 * as a difference. Two small helpers build documents and planned files, plan_manifest or
 * manifest_text turns them into text, and that text is compared whole or searched for one line.
 * The expected hashes are literals, and the last test covers how paths are spelled in the
 * manifest.
 */
#include "core/generation/manifest.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qel {
namespace {

namespace stdfs = std::filesystem;

// Digests of fixed inputs, so the expected texts do not depend on our own hashing.
const std::string hash_empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// Of the two documents' normalised inputs: their path, a line break, their text, a line break.
const std::string hash_client_doc =
    "4529f57541ac38ac0d709aa5310e6a5e17dcad27a0c5a545aac27e72ebd940eb";
// Differs from hash_empty although the text is empty, because the path and both line breaks are
// still hashed.
const std::string hash_empty_doc =
    "c93176fed7c44f3b49c0338e7fa9f93327d888efff87ea148277554675a41919";
// Digests of the one-letter contents "a" and "b" that the planned files below carry.
const std::string hash_a = "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb";
const std::string hash_b = "3e23e8160039594a33894f6564e1b1348bbd7a0088d42c4acb73eeaed59c009d";

ImplDoc doc(stdfs::path package_path, std::string lang, std::string text) {
    ImplDoc d;
    // Must come before the next line, which moves package_path away.
    d.path = "/w/pkg" / package_path;
    d.package_path = std::move(package_path);
    d.lang = std::move(lang);
    d.text.value = std::make_shared<const std::string>(std::move(text));
    return d;
}

// The source is the package path of the document or asset that the file comes from; the manifest
// itself has none.
GeneratedFile file(stdfs::path path, std::string content, std::optional<stdfs::path> source,
                   OutputKind kind) {
    return GeneratedFile{std::move(path), std::move(content), std::move(source), kind};
}

TEST(Manifest, LaysOutSourcesThenAssetsByteForByte) {
    Package package;
    package.root = "/w/pkg";
    // Sections follow this order and are not sorted: by path, empty.py.md would come before
    // net/client.py.md. The second document has no planned outputs, which tests that it is still
    // listed.
    std::vector<ImplDoc> docs = {
        doc(".qel/source/net/client.py.md", "py", "abc"),
        doc(".qel/source/empty.py.md", "py", ""),
    };
    // A file is listed under the document whose package_path equals its source. An asset needs no
    // document and gets a section of its own.
    std::vector<GeneratedFile> files = {
        // Planned test before source on purpose: plan order is kept, not kind order.
        file("/w/pkg/tests/net/test_client.py", "b", stdfs::path(".qel/source/net/client.py.md"),
             OutputKind::Test),
        file("/w/pkg/src/net/client.py", "a", stdfs::path(".qel/source/net/client.py.md"),
             OutputKind::Source),
        file("/w/pkg/src/data/table.csv", "", stdfs::path(".qel/source/data/table.csv"),
             OutputKind::Asset),
        // Files that belong to no document and are no asset are left out.
        file("/w/pkg/src/other.py", "a", stdfs::path(".qel/source/other.py.md"),
             OutputKind::Source),
        file("/w/pkg/.qel/manifest.toml", "x", std::nullopt, OutputKind::Manifest),
    };

    // Each sources or assets section ends with a blank line, the last one too, and there is none
    // between a section and its outputs. An asset's hash appears twice, for the asset and for its
    // output, and here both are of empty content.
    const std::string expected = "[[sources]]\n"
                                 "path = \".qel/source/net/client.py.md\"\n"
                                 "adapter = \"py\"\n"
                                 "hash = \"" +
                                 hash_client_doc +
                                 "\"\n"
                                 "[[sources.outputs]]\n"
                                 "kind = \"test\"\n"
                                 "path = \"tests/net/test_client.py\"\n"
                                 "hash = \"" +
                                 hash_b +
                                 "\"\n"
                                 "[[sources.outputs]]\n"
                                 "kind = \"source\"\n"
                                 "path = \"src/net/client.py\"\n"
                                 "hash = \"" +
                                 hash_a +
                                 "\"\n"
                                 "\n"
                                 "[[sources]]\n"
                                 "path = \".qel/source/empty.py.md\"\n"
                                 "adapter = \"py\"\n"
                                 "hash = \"" +
                                 hash_empty_doc +
                                 "\"\n"
                                 "\n"
                                 "[[assets]]\n"
                                 "path = \".qel/source/data/table.csv\"\n"
                                 "hash = \"" +
                                 hash_empty +
                                 "\"\n"
                                 "[[assets.outputs]]\n"
                                 "path = \"src/data/table.csv\"\n"
                                 "hash = \"" +
                                 hash_empty +
                                 "\"\n"
                                 "\n";

    GeneratedFile manifest = plan_manifest(package, docs, files);
    EXPECT_EQ(manifest.content, expected);
    // The planned path is absolute, while the paths inside the text are relative to the root.
    EXPECT_EQ(manifest.path, stdfs::path("/w/pkg/.qel/manifest.toml"));
    EXPECT_EQ(manifest.source, std::nullopt);
    EXPECT_EQ(manifest.kind, OutputKind::Manifest);
}

TEST(Manifest, EmptyPackageHasEmptyManifest) {
    Package package;
    package.root = "/w/pkg";
    // With no documents and no files there is no header or blank line either.
    EXPECT_EQ(plan_manifest(package, {}, {}).content, "");
}

TEST(Manifest, OutputsOutsideTheRootKeepTheirWholePath) {
    std::vector<ImplDoc> docs = {doc("a.py.md", "py", "abc")};
    std::vector<GeneratedFile> files = {
        file("/elsewhere/a.py", "a", stdfs::path("a.py.md"), OutputKind::Source)};
    // /elsewhere/a.py is not below /w/pkg, so it is written as the absolute path and not as a
    // chain of "..".
    std::string text = manifest_text("/w/pkg", docs, files);
    EXPECT_NE(text.find("path = \"/elsewhere/a.py\"\n"), std::string::npos) << text;
}

TEST(Manifest, TomlPathJoinsComponentsWithSlashes) {
    // Repeated and trailing slashes vanish, so "a//b/" gives "a/b", while a leading slash is kept
    // once and not doubled by the join.
    EXPECT_EQ(toml_path("a/b/c.py"), "a/b/c.py");
    EXPECT_EQ(toml_path("a//b/"), "a/b");
    EXPECT_EQ(toml_path("/abs/x"), "/abs/x");
    EXPECT_EQ(toml_path(""), "");
    // A byte that is not valid UTF-8 becomes the replacement character U+FFFD, the three bytes EF
    // BF BD, because TOML text has to be valid UTF-8.
    EXPECT_EQ(toml_path(std::string("d\xFF/x")), "d\xEF\xBF\xBD/x");
}

} // namespace
} // namespace qel
