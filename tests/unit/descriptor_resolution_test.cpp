/*
 * Checks how language descriptors drive name resolution, from fence labels and Markdown file names
 * to module paths and output files. The fixture writes a dozen TOML descriptors into a temporary
 * directory, and `in_root` makes that directory the descriptor root while a callback runs, so
 * registry lookups belong inside the callback. Most tests walk a table of inputs and expected
 * values against that one set of overlapping languages. The output rules run as a parameterized
 * suite on the same fixture, while the overview path tests work on paths alone and the completion
 * test writes its own two descriptors.
 */
#include "core/descriptor/descriptor_diagnostics.hpp"
#include "core/descriptor/descriptor_root.hpp"
#include "core/descriptor/lang_resolution.hpp"
#include "core/descriptor/markdown_module_path.hpp"
#include "core/descriptor/output_rule.hpp"
#include "core/descriptor/overview_paths.hpp"
#include "core/descriptor/registry.hpp"

#include "support/descriptor_fixture.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qel {
namespace {

namespace stdfs = std::filesystem;
using qel::testing::descriptor_toml;
using qel::testing::lang;
using qel::testing::LangSpec;
using qel::testing::TempDir;

using Ids = std::vector<Lang>;

// One workspace with the languages every case below needs.
struct DescriptorResolution : ::testing::Test {
    // Holds the descriptor files that `add` writes and that `in_root` points the registry at.
    TempDir dir;

    // Several languages overlap on purpose, so adding a suffix or alias here can change the
    // expected results of tests that never mention the new language. The number of languages is
    // also checked by `FixtureLoadsCleanly`.
    void SetUp() override {
        LangSpec python = lang("python", {"py"}, {"py3"}, "py");
        python.source_rule = "strip_lang_ext = true";
        // The prefix goes on the file name, not on the path: `net/client.py.md` becomes
        // `net/test_client.py`.
        python.test_rule = "strip_lang_ext = true\nprefix = \"test_\"";
        python.source_extension = python.test_extension = "py";
        // The spaces around `source` and `package` must be trimmed, while letter case counts.
        // `Package` is therefore an unsupported root that gives an error, and `Source` is a kind
        // that never matches, so `other.md` falls through to the default rule and becomes
        // `other.py`.
        python.extra = R"(
[[special_files]]
match = "setup.md"
kind = " source "
output = "setup.py"
root = " package "
[[special_files]]
match = "conftest*.md"
kind = "test"
output = "conftest.py"
[[special_files]]
match = "bad*.md"
kind = "source"
output = "bad.py"
root = "Package"
[[special_files]]
match = "win/*.md"
kind = "source"
output = "w.py"
root = "source_out"
[[special_files]]
match = "other*.md"
kind = "Source"
output = "never.py"
)";
        add(python);

        // Shares `h` with cpp below, which is what makes that suffix and label ambiguous.
        LangSpec c = lang("c", {"c", "h"});
        c.source_rule = "strip_lang_ext = true";
        c.source_extension = "c";
        add(c);
        add(lang("cpp", {"cpp", "h", "hpp"}, {"c++"}));
        add(lang("javascript", {"js", "mjs"}));
        // Has no suffixes of its own: `js` is an alias, and the primary extension `njs` stands in
        // as the Markdown suffix.
        add(lang("node", {}, {"js"}, "njs"));
        add(lang("typescript", {"ts"}));
        // `x.d.ts.md` ends in both `.ts.md` and `.d.ts.md`, so this language competes with
        // typescript for the same names.
        add(lang("tsdecl", {"d.ts"}));
        add(lang("bare", {}, {}, "zz"));

        LangSpec rust = lang("rust", {"rs"});
        // The three root module entries are written differently on purpose: a whole file name, a
        // bare module name, and a form that matches neither for a `.rs.md` file.
        add(rust, "[language]\nprimary_ext = \"rs\"\n"
                  "root_module_markdown_names = [\"mod.rs.md\", \"lib\", \"main.md\"]\n");

        // No source rule is given, so the suffix stays on the name. The output for `a/x.kp.md`
        // must still be `a/x.kp` and not `a/x.kp.kp`.
        LangSpec keep = lang("keep", {"kp"});
        keep.source_extension = "kp";
        add(keep);
        // An empty extension must not leave a trailing dot: `Makefile.ne.md` becomes `Makefile`.
        LangSpec noext = lang("noext", {"ne"});
        noext.source_rule = "strip_lang_ext = true";
        noext.source_extension = "";
        add(noext);
        // Several extensions, each named by the document: modules, scripts and tests.
        LangSpec perl = lang("perl", {"pm", "pl", "t"});
        perl.source_extension = "pm";
        perl.test_extension = "t";
        add(perl);

        // Starts each test without a root and with the pending diagnostics drained, so a later
        // `take_descriptor_diagnostics` returns just what the test itself caused.
        set_workspace_descriptor_root(std::nullopt);
        take_descriptor_diagnostics();
    }

    // The root outlives the fixture object, so it is cleared here to keep it from reaching the
    // next test in the same process.
    void TearDown() override { set_workspace_descriptor_root(std::nullopt); }

    // `language` replaces the generated `[language]` table when given.
    void add(const LangSpec& spec, const std::string& language = "") const {
        // The text to replace runs from the `[language]` heading up to `[files.source]`. Both
        // headings must occur in that order in the generated TOML; without the first, `replace`
        // throws `std::out_of_range`.
        std::string text = descriptor_toml(spec);
        if (!language.empty()) {
            std::size_t at = text.find("[language]");
            std::size_t end = text.find("[files.source]");
            text.replace(at, end - at, language);
        }
        // The file is named after the id, so adding a second spec with the same id overwrites the
        // first.
        dir.write(".qel/descriptors/languages/" + spec.id + ".toml", text);
    }

    // Returns whatever the callback returns. A failing `ASSERT_` inside a lambda leaves only that
    // lambda, so code after the `in_root` call still runs.
    template <class F> auto in_root(F&& f) {
        return with_workspace_descriptor_root(dir.path(), std::forward<F>(f));
    }
};

TEST_F(DescriptorResolution, FixtureLoadsCleanly) {
    // The descriptors are read inside the callback, which is why the diagnostics are taken after
    // it.
    in_root([] { EXPECT_EQ(registry().descriptors.size(), 12u); });
    // The alias `js` of node only shadows a suffix, so nothing collides.
    EXPECT_TRUE(take_descriptor_diagnostics().empty());
}

TEST_F(DescriptorResolution, FenceLabels) {
    struct Case {
        std::string label;
        FenceLabelResolution expected;
    };
    // Labels are compared after trimming and with exact case, so `  python` followed by a tab
    // resolves but `Python` does not. `h` belongs to c and cpp with equal standing and is reported
    // with both ids, whereas `js` is settled because an alias outranks a suffix.
    const std::vector<Case> cases = {
        {"python", FenceLabelResolution::resolved("python")},
        {"  python\t", FenceLabelResolution::resolved("python")},
        {"py3", FenceLabelResolution::resolved("python")},
        {"py", FenceLabelResolution::resolved("python")},
        {"c++", FenceLabelResolution::resolved("cpp")},
        {"hpp", FenceLabelResolution::resolved("cpp")},
        {"h", FenceLabelResolution::ambiguous({"c", "cpp"})},
        // An alias of one language beats the suffix of another.
        {"js", FenceLabelResolution::resolved("node")},
        {"mjs", FenceLabelResolution::resolved("javascript")},
        // The primary extension is a label even when `match_suffixes` is empty.
        {"zz", FenceLabelResolution::resolved("bare")},
        {"njs", FenceLabelResolution::resolved("node")},
        {"Python", FenceLabelResolution::unmatched()},
        {"", FenceLabelResolution::unmatched()},
        {" \u3000", FenceLabelResolution::unmatched()},
        {"cobol", FenceLabelResolution::unmatched()},
    };
    in_root([&] {
        DescriptorRegistry reg = registry();
        for (const Case& c : cases) {
            EXPECT_EQ(resolve_fence_label(reg, c.label), c.expected) << "label: " << c.label;
        }
        // Stops the callback before the next line dereferences an empty result.
        ASSERT_TRUE(descriptor_for_fence_label(reg, " py3 "));
        EXPECT_EQ(descriptor_for_fence_label(reg, " py3 ")->id, "python");
        // An ambiguous label and an unknown one look the same here: both give no descriptor.
        // Callers that must tell them apart need `resolve_fence_label`.
        EXPECT_FALSE(descriptor_for_fence_label(reg, "h"));
        EXPECT_FALSE(descriptor_for_fence_label(reg, "cobol"));
    });
}

TEST_F(DescriptorResolution, MarkdownNames) {
    using R = MarkdownPathLangResolution;
    struct Case {
        std::string name;
        R expected;
    };
    // A resolved entry carries the language and the suffix that matched, without dots at the ends.
    // The name must end in `.md`, have a language suffix before it and something before that, so
    // `py.md` is a document called `py` and not a python one. Case counts here too.
    const std::vector<Case> cases = {
        {"client.py.md", R::resolved("python", "py")},
        {"net/client.py.md", R::resolved("python", "py")},
        {"x.h.md", R::ambiguous({"c", "cpp"})},
        // The longest suffix wins, whatever language it belongs to.
        {"x.d.ts.md", R::resolved("tsdecl", "d.ts")},
        {"x.ts.md", R::resolved("typescript", "ts")},
        {"name.zz.md", R::resolved("bare", "zz")},
        // Aliases are no Markdown suffixes.
        {"x.py3.md", R::unmatched()},
        {"notes.md", R::unmatched()},
        {"py.md", R::unmatched()},
        {"x.PY.md", R::unmatched()},
        {"README", R::unmatched()},
        {"x.py", R::unmatched()},
    };
    in_root([&] {
        DescriptorRegistry reg = registry();
        for (const Case& c : cases) {
            EXPECT_EQ(resolve_markdown_name(reg, c.name), c.expected) << "name: " << c.name;
        }
    });
}

TEST_F(DescriptorResolution, MarkdownPathsResolveByFileName) {
    in_root([] {
        EXPECT_EQ(resolve_markdown_lang("src/net/client.py.md"), std::optional<Lang>("python"));
        EXPECT_EQ(lang_for_markdown_path("a.d.ts.md"), std::optional<Lang>("tsdecl"));
        EXPECT_EQ(resolve_markdown_lang("x.h.md"), std::nullopt);
        EXPECT_EQ(resolve_markdown_lang("notes.md"), std::nullopt);
        // Directories do not take part: only the file name is looked at.
        EXPECT_EQ(resolve_markdown_lang("x.py.md/notes.md"), std::nullopt);
        // The byte `\xff` is not valid UTF-8, so the name resolves to nothing although it ends in
        // `.py.md`.
        EXPECT_EQ(resolve_markdown_path_lang(stdfs::path("dir/\xff.py.md")),
                  MarkdownPathLangResolution::unmatched());
        EXPECT_EQ(resolve_markdown_path_lang(""), MarkdownPathLangResolution::unmatched());

        // The optional is empty for ambiguous names as well, so it never picks one of several
        // candidates.
        EXPECT_EQ(matched_markdown_suffix("x.d.ts.md"), std::optional<std::string>("d.ts"));
        EXPECT_EQ(matched_markdown_suffix("x.h.md"), std::nullopt);
        ASSERT_TRUE(descriptor_for_markdown_name("mod.rs.md"));
        EXPECT_EQ(descriptor_for_markdown_name("mod.rs.md")->id, "rust");
        EXPECT_FALSE(descriptor_for_markdown_name("x.h.md"));
    });
}

TEST_F(DescriptorResolution, ModulePathsAndIds) {
    struct Case {
        stdfs::path path;
        std::string module_path;
        std::string module_id;
    };
    // The id is the module path with each `/` turned into a dot. Dots already in a name are kept,
    // so `deep/notes.txt` gives `deep.notes.txt` and the id alone does not tell where the
    // directories end. Backslashes count as separators on any platform. `.md` is removed at the
    // end of the file name but not from a directory, which leaves `dir.md/file` as it is.
    const std::vector<Case> cases = {
        {"net/client.py.md", "net/client", "net.client"},
        {"a/x.d.ts.md", "a/x", "a.x"},
        {"name.zz.md", "name", "name"},
        // Ambiguous and unknown suffixes stay in the module path.
        {"x.h.md", "x.h", "x.h"},
        {"notes.md", "notes", "notes"},
        {"deep/notes.txt.md", "deep/notes.txt", "deep.notes.txt"},
        {"net\\client.py.md", "net/client", "net.client"},
        {"dir.md/file", "dir.md/file", "dir.md.file"},
    };
    in_root([&] {
        for (const Case& c : cases) {
            EXPECT_EQ(markdown_module_path(c.path), c.module_path) << c.path;
            EXPECT_EQ(markdown_module_id(c.path), c.module_id) << c.path;
        }
        EXPECT_EQ(markdown_relative_without_md("a/b.md"), stdfs::path("a/b"));
        EXPECT_EQ(markdown_relative_without_md("a.md/b"), stdfs::path("a.md/b"));
        // A name that is nothing but the extension leaves an empty path.
        EXPECT_EQ(markdown_relative_without_md(".md"), stdfs::path(""));
        // This function expects `.md` to be gone already. `h` stays because two languages claim
        // it, and `py3` stays because it is an alias, not a suffix.
        EXPECT_EQ(strip_matched_markdown_suffix("src/x.h"), stdfs::path("src/x.h"));
        EXPECT_EQ(strip_matched_markdown_suffix("src/x.py"), stdfs::path("src/x"));
        EXPECT_EQ(strip_matched_markdown_suffix("src/x.py3"), stdfs::path("src/x.py3"));

        // With a known language only its own suffixes count, so an ambiguous name still loses
        // the suffix; an unknown language falls back to the registry-wide answer.
        EXPECT_EQ(markdown_module_path_for_lang("c", "a/x.h.md"), "a/x");
        // The language may be given by alias: `c++` finds cpp, whose suffix `hpp` is then removed.
        EXPECT_EQ(markdown_module_id_for_lang("c++", "a/x.hpp.md"), "a.x");
        EXPECT_EQ(markdown_module_path_for_lang("cobol", "a/x.h.md"), "a/x.h");
        EXPECT_EQ(markdown_module_path_for_lang("cobol", "a/x.py.md"), "a/x");
    });
}

TEST_F(DescriptorResolution, DescriptorModulePathsNeedNoRegistry) {
    // Outside any frame and with the descriptors given directly.
    Descriptor ts;
    // The shorter suffix comes first, so taking the first match would leave `a/x.d`; the longest
    // must win whatever the order.
    ts.match_suffixes = {"ts", "d.ts"};
    // The primary extension counts as a suffix only while `match_suffixes` is empty. Here the list
    // is filled, so `.js` stays on the name, whereas `bare` below loses `.zz`.
    ts.language.primary_ext = "js";
    EXPECT_EQ(normalized_markdown_module_path(ts, "a/x.d.ts.md"), stdfs::path("a/x"));
    EXPECT_EQ(normalized_markdown_module_path(ts, "a/x.js.md"), stdfs::path("a/x.js"));
    Descriptor bare;
    bare.language.primary_ext = "zz";
    EXPECT_EQ(normalized_markdown_module_path(bare, "a/n.zz.md"), stdfs::path("a/n"));
    // The escaped backslash is a path separator followed by the letter n, not a line break, and
    // comes back as a slash.
    EXPECT_EQ(markdown_module_path(bare, "a\\n.zz.md"), "a/n");
}

TEST_F(DescriptorResolution, RootModuleNames) {
    struct Case {
        stdfs::path path;
        bool expected;
    };
    // The listed names are compared with the file name alone, so the `src` directory plays no
    // part.
    const std::vector<Case> cases = {
        {"src/mod.rs.md", true},   // listed with ".md": compared with the whole name
        {"src/lib.rs.md", true},   // listed without ".md": compared with the module name
        {"src/main.rs.md", false}, // "main.md" is neither the name nor a module name entry
        {"lib.md", false},         // resolves to no language
        {"src/other.rs.md", false}, {"__init__.py.md", false}, // python lists no root modules
    };
    in_root([&] {
        for (const Case& c : cases) {
            EXPECT_EQ(is_root_module_markdown_path(c.path), c.expected) << c.path;
        }
    });
}

TEST(OverviewPaths, SourceAndTestOverviewsOfAPackage) {
    struct Case {
        std::optional<stdfs::path> package_root;
        stdfs::path path;
        std::optional<PackageOverviewKind> expected;
    };
    const Roots roots;
    // With a package root the path must be exactly the overview of one of its Markdown roots, so a
    // deeper `sub/overview.md` is refused. Without one, the trailing components decide, and they
    // are compared whole: `my.qel` does not pass for `.qel`.
    const std::vector<Case> cases = {
        {"/p", "/p/.qel/source/overview.md", PackageOverviewKind::Source},
        {"/p", "/p/.qel/test/overview.md", PackageOverviewKind::Test},
        {"/p", "/p/.qel/source/sub/overview.md", std::nullopt},
        {"/p", "/q/.qel/source/overview.md", std::nullopt},
        {"/p", "/p/.qel/source/Overview.md", std::nullopt},
        {std::nullopt, "/any/where/.qel/source/overview.md", PackageOverviewKind::Source},
        {std::nullopt, ".qel/test/overview.md", PackageOverviewKind::Test},
        {std::nullopt, "/x/source/overview.md", std::nullopt},
        {std::nullopt, "/x/my.qel/source/overview.md", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(package_overview_kind_for_path(c.path, c.package_root, roots), c.expected)
            << c.path;
    }
    Roots custom;
    // A configured root replaces the default instead of adding to it, so the same package no
    // longer accepts its `.qel/source` overview.
    custom.source_md = "docs/src";
    EXPECT_TRUE(is_package_overview_markdown_path("/p/docs/src/overview.md", "/p", custom, false));
    EXPECT_FALSE(
        is_package_overview_markdown_path("/p/.qel/source/overview.md", "/p", custom, false));
    // Looks at the last component only, at any depth; a directory called `overview.md` does not
    // count.
    EXPECT_TRUE(is_overview_markdown_path("deep/down/overview.md"));
    EXPECT_FALSE(is_overview_markdown_path("overview.md/x"));
}

TEST_F(DescriptorResolution, SuffixAndLabelLists) {
    in_root([] {
        // The suffixes are the `match_suffixes`, or the primary extension when there are none, as
        // for bare and node. An unknown language gives its own name back as the single suffix, so
        // the list is never empty here.
        EXPECT_EQ(markdown_suffixes_for_lang("python"), (std::vector<std::string>{"py"}));
        EXPECT_EQ(markdown_suffixes_for_lang("bare"), (std::vector<std::string>{"zz"}));
        EXPECT_EQ(markdown_suffixes_for_lang("c++"), (std::vector<std::string>{"cpp", "h", "hpp"}));
        EXPECT_EQ(markdown_suffixes_for_lang("node"), (std::vector<std::string>{"njs"}));
        EXPECT_EQ(markdown_suffixes_for_lang("cobol"), (std::vector<std::string>{"cobol"}));
        EXPECT_EQ(markdown_suffix_for_lang("python"), ".py.md");
        // `zz` is only a suffix, not a key, so it counts as an unknown language.
        EXPECT_EQ(markdown_suffix_for_lang("zz"), ".zz.md");
        EXPECT_EQ(markdown_suffix_for_lang("tsdecl"), ".d.ts.md");

        // Suffixes come first, then aliases, then the primary extension, each label once. For
        // python that is `py`, `py3` and again `py`, which is dropped. The id `python` is not
        // listed, although it resolves as a label.
        EXPECT_EQ(fence_labels_for_lang("python"), (std::vector<std::string>{"py", "py3"}));
        EXPECT_EQ(fence_labels_for_lang("cpp"),
                  (std::vector<std::string>{"cpp", "h", "hpp", "c++"}));
        EXPECT_EQ(fence_labels_for_lang("node"), (std::vector<std::string>{"js", "njs"}));
        EXPECT_EQ(fence_labels_for_lang("cobol"), (std::vector<std::string>{"cobol"}));
    });
}

TEST(FenceLabelCompletions, SortedByLabelThenIdWithoutRepeats) {
    TempDir dir;
    // Lists `x` twice, yet the pair of `x` and `a` appears once. The `x` of b remains, because a
    // repeat means the same label and the same language. The id `b` has no row of its own, while
    // its primary extension `bb` does.
    LangSpec a = lang("a", {"x", "x"}, {"al"});
    dir.write(".qel/descriptors/languages/a.toml", descriptor_toml(a));
    dir.write(".qel/descriptors/languages/b.toml", descriptor_toml(lang("b", {"x"}, {}, "bb")));
    auto completions =
        with_workspace_descriptor_root(dir.path(), [] { return all_fence_label_completions(); });
    EXPECT_EQ(completions, (std::vector<std::pair<std::string, Lang>>{
                               {"a", "a"},
                               {"al", "a"},
                               {"bb", "b"},
                               {"x", "a"},
                               {"x", "b"},
                           }));
}

// One row of the output rule table. Either `rule` is set and `error` is empty, or the rule is
// missing and `error` says why.
struct OutputCase {
    // Becomes part of the GoogleTest test name, so it must be unique and made of letters, digits
    // and underscores.
    const char* name;
    Lang lang;
    stdfs::path markdown_path;
    // Chooses between the test rule and the source rule, and decides which `kind` of special file
    // can match.
    bool test;
    // Holds, in order, the module path, the extension, the output path, whether a special file
    // matched, and the output root.
    std::optional<ResolvedOutputRule> rule;
    std::string error;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `OutputCase`. Otherwise a failure prints the raw bytes of the struct.
void PrintTo(const OutputCase& c, std::ostream* os) {
    *os << c.name;
}

// The module path and the output path are worked out separately. For c, `x.h.md` has the module
// path `x`, since `h` is one of the language's own suffixes. The output keeps `x.h`, because that
// suffix is ambiguous in the registry, and then takes the extension, giving `x.h.c`.
std::vector<OutputCase> output_cases() {
    using O = OutputRoot;
    // The perl rows show when the extension is left off. `bin/dwarn.pl.md` already ends in one of
    // perl's own suffixes, so it becomes `bin/dwarn.pl` although the extension is `pm`. `x.py.md`
    // ends in a foreign suffix and becomes `x.py.pm`.
    return {
        {"source_default_strips_the_language_suffix", "python", "net/client.py.md", false,
         ResolvedOutputRule{"net/client", "py", "net/client.py", false, O::Source}, ""},
        {"test_default_takes_the_prefix", "py3", "net/client.py.md", true,
         ResolvedOutputRule{"net/client", "py", "net/test_client.py", false, O::Test}, ""},
        {"special_file_with_trimmed_kind_and_root", "python", "setup.md", false,
         ResolvedOutputRule{"setup", "py", "setup.py", true, O::Package}, ""},
        {"special_file_of_the_other_kind_is_ignored", "python", "setup.md", true,
         ResolvedOutputRule{"setup", "py", "test_setup.py", false, O::Test}, ""},
        {"special_file_without_root_uses_the_documents_root", "python", "conftest.md", true,
         ResolvedOutputRule{"conftest", "py", "conftest.py", true, O::Test}, ""},
        {"special_file_kind_is_case_sensitive", "python", "other.md", false,
         ResolvedOutputRule{"other", "py", "other.py", false, O::Source}, ""},
        {"special_file_root_is_case_sensitive", "python", "bad1.md", false, std::nullopt,
         "unsupported special file root `Package`"},
        {"backslashes_match_globs_as_slashes", "python", "win\\a.md", false,
         ResolvedOutputRule{"win/a", "py", "w.py", true, O::Source}, ""},
        {"existing_extension_is_not_doubled", "keep", "a/x.kp.md", false,
         ResolvedOutputRule{"a/x", "kp", "a/x.kp", false, O::Source}, ""},
        {"ambiguous_suffix_is_not_stripped_from_the_output", "c", "x.h.md", false,
         ResolvedOutputRule{"x", "c", "x.h.c", false, O::Source}, ""},
        {"empty_extension_adds_no_dot", "noext", "Makefile.ne.md", false,
         ResolvedOutputRule{"Makefile", "", "Makefile", false, O::Source}, ""},
        {"own_suffix_is_kept_instead_of_the_extension", "perl", "bin/dwarn.pl.md", false,
         ResolvedOutputRule{"bin/dwarn", "pm", "bin/dwarn.pl", false, O::Source}, ""},
        {"own_suffix_equal_to_the_extension", "perl", "Data/Dumper.pm.md", false,
         ResolvedOutputRule{"Data/Dumper", "pm", "Data/Dumper.pm", false, O::Source}, ""},
        {"own_suffix_of_a_test", "perl", "t/basic.t.md", true,
         ResolvedOutputRule{"t/basic", "t", "t/basic.t", false, O::Test}, ""},
        {"own_suffix_is_kept_by_a_test_too", "perl", "helper.pl.md", true,
         ResolvedOutputRule{"helper", "t", "helper.pl", false, O::Test}, ""},
        {"name_without_an_own_suffix_gets_the_extension", "perl", "notes.md", false,
         ResolvedOutputRule{"notes", "pm", "notes.pm", false, O::Source}, ""},
        {"suffix_of_another_language_gets_the_extension", "perl", "x.py.md", false,
         ResolvedOutputRule{"x.py", "pm", "x.py.pm", false, O::Source}, ""},
    };
}

// `WithParamInterface` adds the parameter to a fixture that already derives from
// `::testing::Test`, so the descriptors are written anew for each row.
class OutputRules : public DescriptorResolution,
                    public ::testing::WithParamInterface<OutputCase> {};

TEST_P(OutputRules, Resolve) {
    const OutputCase& c = GetParam();
    in_root([&] {
        std::optional<OutputRuleResolution> result =
            resolve_output_rule_for_markdown(c.lang, c.markdown_path, c.test);
        // An empty result means an unknown language. A bad special file root still gives a result,
        // with the reason in `error`, so the row for `bad1.md` passes this check too.
        ASSERT_TRUE(result);
        EXPECT_EQ(result->rule, c.rule);
        EXPECT_EQ(result->error, c.error);
    });
}

// Uses the row's name instead of its index, so a single case can be picked with a filter such as
// `Table/OutputRules.Resolve/empty_extension_adds_no_dot`.
INSTANTIATE_TEST_SUITE_P(Table, OutputRules, ::testing::ValuesIn(output_cases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(DescriptorResolution, OutputRuleOfAnUnknownLanguageIsNone) {
    in_root([] {
        EXPECT_FALSE(resolve_output_rule_for_markdown("cobol", "x.cob.md", false));
        EXPECT_FALSE(resolve_output_rule_for_markdown("", "x.md", false));
    });
    // Without any descriptors nothing resolves, and nothing fails.
    TempDir empty;
    with_workspace_descriptor_root(empty.path(), [] {
        EXPECT_FALSE(resolve_output_rule_for_markdown("python", "x.py.md", false));
        EXPECT_EQ(resolve_markdown_lang("x.py.md"), std::nullopt);
        // With no languages known only `.md` is removed, so `.py` stays part of the module path.
        EXPECT_EQ(markdown_module_path("x.py.md"), "x.py");
        EXPECT_TRUE(all_fence_label_completions().empty());
    });
}

} // namespace
} // namespace qel
