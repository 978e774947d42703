/*
 * Checks the quick fixes that insert missing sections into a Markdown document, such as Purpose,
 * Contract or Source. The first tests call provide_code_actions_with_state with the state of an
 * ActionPackage, a small package on disk, and compare the results through expect_actions. The last
 * one copies that state into an in-memory server and goes through handle_code_action, to check the
 * protocol records and the difference between null and an empty list. When something is missing,
 * the first action adds all missing sections together, and one action for each section follows in
 * the same order.
 */
#include "lsp/features/code_action.hpp"

#include "lsp/server/server.hpp"
#include "rpc/message.hpp"
#include "rpc/uri.hpp"
#include "support/descriptor_fixture.hpp"
#include "support/in_memory_server.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace qel::lsp {
namespace {

namespace fs = std::filesystem;
using qel::testing::TempDir;

// A package with a "python" language (Markdown suffix "py", root module "__init__.py.md").
class ActionPackage {
public:
    // Writes the descriptor and the configuration to disk, then registers the directory as both a
    // root and a package. With the default argument qel.config.toml exists but is empty, so no
    // label is overridden.
    explicit ActionPackage(const std::string& config_toml = "") {
        std::string descriptor =
            qel::testing::descriptor_toml({.id = "python", .match_suffixes = {"py"}});
        // 11 is the length of "[language]\n". The header is put back with the new key right behind
        // it, so the key belongs to that table; if the header were not found, replace would throw.
        descriptor.replace(descriptor.find("[language]\n"), 11,
                           "[language]\nroot_module_markdown_names = [\"__init__.py.md\"]\n");
        dir.write(".qel/descriptors/languages/python.toml", descriptor);
        dir.write("qel.config.toml", config_toml);
        PackageState package;
        package.package.root = dir.path();
        state.roots.push_back(dir.path());
        state.packages.push_back(package);
    }

    // Works from the path alone, so a test can name a document that was never written, as
    // LabelOverridesNameAndRecogniseSections does.
    std::string uri(const std::string& relative) const {
        return *rpc::path_to_uri(dir.path() / relative);
    }

    // `state` holds paths under this directory, so a test keeps the whole object while it uses a
    // copy of the state.
    TempDir dir;
    WorkspaceState state;
};

// What differs from one action to the next; kind, URI and range are the same for all actions of a
// document, and expect_actions checks them itself.
struct Expected {
    std::string title;
    std::string text;
};

// Compares in order, so the combined action has to come first. `line` is read only inside the loop
// and has no effect when no actions are expected.
void expect_actions(const std::vector<CodeAction>& actions, const std::string& uri,
                    std::uint32_t line, const std::vector<Expected>& expected,
                    const std::string& name) {
    // A fatal check, because the loop indexes `expected` by the size of `actions`. It leaves this
    // helper only, and the calling test goes on with its next case.
    ASSERT_EQ(actions.size(), expected.size()) << name;
    for (std::size_t i = 0; i < actions.size(); ++i) {
        EXPECT_EQ(actions[i].title, expected[i].title) << name << " #" << i;
        EXPECT_EQ(actions[i].edit.new_text, expected[i].text) << name << " #" << i;
        EXPECT_EQ(actions[i].kind, "quickfix") << name;
        EXPECT_EQ(actions[i].uri, uri) << name;
        // An insertion at the start of the line.
        EXPECT_EQ(actions[i].edit.range, (Range{{line, 0}, {line, 0}})) << name;
    }
}

// Expected only for overview.md directly under .qel/source. The overview of a subdirectory and the
// one under .qel/test get shorter texts of their own.
const std::string package_overview_architecture =
    "## Architecture\n\nMarkdown files in this directory describe package and source hierarchy "
    "rules.\n\n### Package Summary\n\n| Name | Version |\n| --- | --- |\n| package-name | 0.1.0 "
    "|\n\n### Dependencies\n\n| Name | Version | Summary |\n| --- | --- | --- |\n\n### Dev "
    "Dependencies\n\n| Name | Version | Summary |\n| --- | --- | --- |\n\n";
// Like the architecture text, ends with a blank line, so the combined action is the two joined
// with nothing between them.
const std::string package_overview_rules =
    "## Rules\n\n- Keep package or directory root API notes in the root module doc.\n- Add source "
    "code blocks there only when the root module owns runtime behavior.\n- Keep one source md per "
    "feature.\n\n";

TEST(CodeAction, MissingSectionsByDocumentKind) {
    struct Case {
        const char* name;
        std::string relative;
        std::string text;
        std::uint32_t line;
        std::vector<Expected> expected;
    };
    // Each section ends with a blank line, so a combined text is one leading break followed by the
    // sections as they are.
    const std::string contract = "## Contract\n\nFill in this section.\n\n";
    const std::string source = "## Source\n\n```python\n\n```\n\n";
    // The path settles which sections are required: .qel/source, .qel/test, a file named
    // overview.md and the root module named in the descriptor each have their own set. A heading
    // is enough for a section to count as present, as the complete source document without a code
    // block shows. With a single section missing, the combined action is still offered next to the
    // single one.
    const Case cases[] = {
        {"source document with only a purpose",
         ".qel/source/app.py.md",
         "## Purpose\n\nReads things.\n",
         3,
         {{"Add missing sections: Contract, Source", "\n" + contract + source},
          {"Add missing ## Contract section", "\n" + contract},
          {"Add missing ## Source section", "\n" + source}}},
        {"no final line break: two line feeds first",
         ".qel/source/app.py.md",
         "## Purpose\n\nReads things.",
         3,
         {{"Add missing sections: Contract, Source", "\n\n" + contract + source},
          {"Add missing ## Contract section", "\n\n" + contract},
          {"Add missing ## Source section", "\n\n" + source}}},
        {"crlf text ends with a line feed",
         ".qel/source/app.py.md",
         "## Purpose\r\n## Source\r\n```python\r\nx = 1\r\n```\r\n",
         5,
         {{"Add missing sections: Contract", "\n" + contract},
          {"Add missing ## Contract section", "\n" + contract}}},
        {"aliases count as present",
         ".qel/source/app.py.md",
         "## 目的\n\n## 仕様\n\n## 実装\n\n```python\nx = 1\n```\n",
         7,
         {}},
        {"headings inside fences do not count",
         ".qel/source/app.py.md",
         "## Purpose\n## Source\n```md\n## Contract\n```\n",
         5,
         {{"Add missing sections: Contract", "\n" + contract},
          {"Add missing ## Contract section", "\n" + contract}}},
        {"complete source document",
         ".qel/source/app.py.md",
         "## Purpose\n## Contract\n## Source\n",
         3,
         {}},
        {"test document",
         ".qel/test/app.py.md",
         "## Purpose\n\n## Test\n\n```python\nx = 1\n```\n",
         7,
         {{"Add missing sections: Covers, Cases",
           "\n## Covers\n\nAdd covered module wiki links.\n\n## Cases\n\nFill in this "
           "section.\n\n"},
          {"Add missing ## Covers section", "\n## Covers\n\nAdd covered module wiki links.\n\n"},
          {"Add missing ## Cases section", "\n## Cases\n\nFill in this section.\n\n"}}},
        {"test document without a test section",
         ".qel/test/app.py.md",
         "## Purpose\n## Covers\n## Cases\n",
         3,
         {{"Add missing sections: Test", "\n## Test\n\n```python\n\n```\n\n"},
          {"Add missing ## Test section", "\n## Test\n\n```python\n\n```\n\n"}}},
        {"root module requires only purpose and contract",
         ".qel/source/pkg/__init__.py.md",
         "## Purpose\n",
         1,
         {{"Add missing sections: Contract", "\n" + contract},
          {"Add missing ## Contract section", "\n" + contract}}},
        {"directory overview, empty text",
         ".qel/source/sub/overview.md",
         "",
         0,
         {{"Add missing sections: Purpose, Architecture, Rules",
           "\n\n## Purpose\n\nFill in this section.\n\n## Architecture\n\nDescribe directory "
           "structure and authoring intent.\n\n## Rules\n\n- Describe source authoring rules.\n\n"},
          {"Add missing ## Purpose section", "\n\n## Purpose\n\nFill in this section.\n\n"},
          {"Add missing ## Architecture section",
           "\n\n## Architecture\n\nDescribe directory structure and authoring intent.\n\n"},
          {"Add missing ## Rules section",
           "\n\n## Rules\n\n- Describe source authoring rules.\n\n"}}},
        {"test directory overview",
         ".qel/test/overview.md",
         "## Purpose\n",
         1,
         {{"Add missing sections: Architecture, Rules",
           "\n## Architecture\n\nDescribe test structure and verification intent.\n\n## "
           "Rules\n\n- Describe test authoring rules.\n\n"},
          {"Add missing ## Architecture section",
           "\n## Architecture\n\nDescribe test structure and verification intent.\n\n"},
          {"Add missing ## Rules section", "\n## Rules\n\n- Describe test authoring rules.\n\n"}}},
        {"package source overview",
         ".qel/source/overview.md",
         "## Purpose\n",
         1,
         {{"Add missing sections: Architecture, Rules",
           "\n" + package_overview_architecture + package_overview_rules},
          {"Add missing ## Architecture section", "\n" + package_overview_architecture},
          {"Add missing ## Rules section", "\n" + package_overview_rules}}},
    };
    // Each case gets a package of its own, so documents written by earlier cases are not around.
    // The text is written to disk and also passed in, and the two are the same.
    for (const Case& c : cases) {
        ActionPackage p;
        std::string uri = p.uri(c.relative);
        p.dir.write(c.relative, c.text);
        expect_actions(provide_code_actions_with_state(uri, c.text, Config{}, &p.state), uri,
                       c.line, c.expected, c.name);
    }
}

TEST(CodeAction, LabelOverridesNameAndRecogniseSections) {
    // The package's configuration file is what counts, not the configuration passed in.
    ActionPackage p("[labels]\npurpose = \"Zweck\"\n");
    std::string uri = p.uri(".qel/source/app.py.md");

    // The overridden label alone makes the section count as present, although the Config passed in
    // knows nothing of it.
    EXPECT_TRUE(provide_code_actions_with_state(
                    uri, "## Zweck\n## Contract\n## Source\n```python\n```\n", Config{}, &p.state)
                    .empty());
    // Zweck is added before Source and both go to the end of the text, although Contract already
    // stands there: sections follow the required order among themselves but are not sorted into
    // the document.
    expect_actions(provide_code_actions_with_state(uri, "## Contract\n", Config{}, &p.state), uri,
                   1,
                   {{"Add missing sections: Zweck, Source",
                     "\n## Zweck\n\nFill in this section.\n\n## Source\n\n```python\n\n```\n\n"},
                    {"Add missing ## Zweck section", "\n## Zweck\n\nFill in this section.\n\n"},
                    {"Add missing ## Source section", "\n## Source\n\n```python\n\n```\n\n"}},
                   "override");
}

TEST(CodeAction, DocumentsWithoutAFilePath) {
    // Without a path the given configuration applies and the code block has no language.
    Config config;
    // The opposite of the test above: with no path there is no package file to read, so this
    // override takes effect and renames Contract in both titles and text.
    config.label_overrides["contract"] = "Vertrag";
    WorkspaceState state;
    expect_actions(
        provide_code_actions_with_state("untitled:Untitled-1", "## Purpose\n", config, &state),
        "untitled:Untitled-1", 1,
        {{"Add missing sections: Vertrag, Source",
          "\n## Vertrag\n\nFill in this section.\n\n## Source\n\n```\n\n```\n\n"},
         {"Add missing ## Vertrag section", "\n## Vertrag\n\nFill in this section.\n\n"},
         {"Add missing ## Source section", "\n## Source\n\n```\n\n```\n\n"}},
        "untitled");
    // A null state is accepted for such a document. The three actions are the combined one,
    // Contract and Source.
    EXPECT_EQ(
        provide_code_actions_with_state("untitled:x", "## Purpose\n", Config{}, nullptr).size(),
        3u);
}

// The handler, driven in memory.
class ActionServer : public qel::testing::InMemoryServer {
public:
    // Puts the file straight into the shared state under its URI, without an open notification. A
    // second call for the same URI replaces the text, which the handler test uses to complete its
    // document.
    void open(const std::string& uri, const fs::path& path, const std::string& text) {
        OpenFile file;
        file.uri = uri;
        file.path = path;
        file.text = text;
        server.shared_state()->state.open_files[uri] = file;
    }

    // Returns the raw result so that callers can tell null, for a document that is not open, from
    // an empty list.
    rpc::Json actions(const std::string& uri) {
        // The selection covers three characters of the first line, while the expected edit lies at
        // the end of the document, so the actions do not depend on what is selected.
        rpc::Json range = {{"start", {{"line", 0}, {"character", 0}}},
                           {"end", {{"line", 0}, {"character", 3}}}};
        rpc::Json params = {{"textDocument", {{"uri", uri}}},
                            {"range", range},
                            {"context", {{"diagnostics", rpc::Json::array()}}}};
        rpc::Reply reply = handle_code_action(server, params);
        EXPECT_FALSE(reply.error);
        return reply.result;
    }
};

TEST(CodeActionHandler, WholeDocumentActionsAsProtocolRecords) {
    ActionPackage p;
    ActionServer s;
    // Roots and packages are copied one by one, which leaves open_files alone; the document counts
    // as open only after the call to open below.
    s.server.shared_state()->state.roots = p.state.roots;
    s.server.shared_state()->state.packages = p.state.packages;
    fs::path path = p.dir.path() / ".qel/source/app.py.md";
    std::string uri = p.uri(".qel/source/app.py.md");
    // The last line has no line break, so the edit goes to the line after it.
    const std::string incomplete = "## Purpose\n## Source\n```python\n```\n日本語";
    p.dir.write(".qel/source/app.py.md", incomplete);

    EXPECT_EQ(s.actions(uri), rpc::Json(nullptr)); // not open, though on disk

    s.open(uri, path, incomplete);
    rpc::Json result = s.actions(uri);
    ASSERT_TRUE(result.is_array());
    // Fatal, because result[1] is read below. The two entries are the combined action and the one
    // for Contract, the only section missing.
    ASSERT_EQ(result.size(), 2u);
    rpc::Json at_end = {{"line", 5}, {"character", 0}};
    rpc::Json changes = rpc::Json::object();
    changes[uri] =
        rpc::Json::array({{{"range", {{"start", at_end}, {"end", at_end}}},
                           {"newText", "\n\n## Contract\n\nFill in this section.\n\n"}}});
    rpc::Json expected = {{"title", "Add missing ## Contract section"},
                          {"kind", "quickfix"},
                          {"edit", {{"changes", changes}}}};
    EXPECT_EQ(result[1], expected);
    EXPECT_EQ(result[1].dump(), expected.dump()); // keys in protocol order

    s.open(uri, path, "## Purpose\n## Contract\n## Source\n");
    EXPECT_EQ(s.actions(uri), rpc::Json::array()); // nothing missing: a list, not null
}

} // namespace
} // namespace qel::lsp
