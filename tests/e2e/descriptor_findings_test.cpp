// Problems of descriptor and manifest files, as the user meets them: on the file itself at the
// place the TOML reader gives, in the editor and in `check` alike; and in the documents that need
// a broken language, once, instead of one follow-on error per block and link.

#include "support/lsp_process.hpp"
#include "support/run_command.hpp"
#include "support/temp_dir.hpp"
#include "support/workspace_copy.hpp"

#include "rpc/uri.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace qel::testing {
namespace {

namespace fs = std::filesystem;

// Relative to the workspace root. The same strings serve to write the files, to build URIs and to
// form the paths `check` prints, since it is run from that root.
const std::string perl_path = ".qel/shared/descriptors/languages/perl.toml";
const std::string cpan_path = ".qel/shared/descriptors/package-managers/cpan.toml";
const std::string doc_path = "pkg/.qel/source/Hello.pm.md";

// Line numbers matter: the cases below break these files at known places.
const std::string perl_toml = "id = \"pl\"\n"                              // 1
                              "aliases = [\"perl\"]\n"                     // 2
                              "match_suffixes = [\"pm\", \"pl\", \"t\"]\n" // 3
                              "\n"                                         // 4
                              "[language]\n"                               // 5
                              "primary_ext = \"pm\"\n"                     // 6
                              "\n"                                         // 7
                              "[files.source]\n"                           // 8
                              "extension = \"pm\"\n"                       // 9
                              "strip_lang_ext = false\n"                   // 10
                              "\n"                                         // 11
                              "[files.test]\n"                             // 12
                              "extension = \"t\"\n";                       // 13

// `lang` refers to the id in perl_toml, and META.json is the metadata file that write_workspace
// puts into the package. Both have to keep matching, or the unbroken parts of a case would produce
// findings of their own.
const std::string cpan_toml = "id = \"cpan\"\n"                            // 1
                              "display_name = \"CPAN\"\n"                  // 2
                              "lang = \"pl\"\n"                            // 3
                              "metadata_files = [\"META.json\"]\n"         // 4
                              "metadata_reader = \"node-package-json\"\n"; // 5

// Has no findings of its own while the language loads. Its fences say `perl`, which is an alias
// and not the id `pl`, so it depends on the descriptor being read.
const std::string hello_doc = R"(# Hello

## Purpose

Greets.

## Contract

- `hello` returns a greeting.

## Exports

- `hello`: a greeting.

## Imports

None.

## Source

```perl
package Hello;
use strict;
use warnings;
```

##### hello

Returns "hello".

```perl
sub hello { return 'hello' }

1;
```
)";

// Changes the first occurrence only and works on its own copy, so the shared constants stay
// intact. A `from` that is not found is reported as a failure, since the case would otherwise go
// on with an unbroken file.
std::string replace(std::string text, const std::string& from, const std::string& to) {
    std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Lays out one package, `pkg`, whose descriptor-sources file leads to the shared directory at the
// workspace root. The `..` in that path is resolved from `pkg`. The root config is empty; together
// with the package's own it makes the 2 config files of the summary.
void write_workspace(TempDir& dir, const std::string& perl, const std::string& cpan) {
    dir.write("qel.config.toml", "");
    dir.write(perl_path, perl);
    dir.write(cpan_path, cpan);
    dir.write("pkg/qel.config.toml", "[package]\nenabled = true\n");
    dir.write("pkg/META.json", "{\"name\": \"Hello\", \"version\": \"0.01\"}\n");
    dir.write("pkg/.qel/descriptor-sources.toml",
              "[[sources]]\nid = \"shared\"\nkind = \"workspace\"\npath = "
              "\"../.qel/shared/descriptors\"\n");
    dir.write(doc_path, hello_doc);
}

const std::string unavailable = "language `pl` is unavailable: its descriptor "
                                "`.qel/shared/descriptors/languages/perl.toml` has errors";

struct BrokenCase {
    const char* name;
    std::string perl;
    std::string cpan;
    std::string file; // the file the finding is on
    // Line and column count from 1, as `check` prints them; the editor test subtracts 1 for LSP.
    unsigned line;
    unsigned column;
    // True for an error, which makes `check` exit 1; false for a warning, which leaves the status
    // at 0.
    bool error;
    std::string message;
    // Messages expected in Hello.pm.md, each as an error at 1:1. Empty in the warning cases, where
    // the language stays usable.
    std::vector<std::string> document; // what the document beside it says
};

// GoogleTest finds this overload by argument lookup and prints the case name in failures instead
// of a dump of the object's bytes.
void PrintTo(const BrokenCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<BrokenCase> broken_cases() {
    return {
        {"syntax_error",
         replace(perl_toml, "primary_ext = \"pm\"", "primary_ext = \"pm"),
         cpan_toml,
         perl_path,
         6,
         18,
         true,
         "failed to parse language descriptor: Error while parsing string: unescaped control "
         "characters other than TAB (U+0009) are explicitly prohibited at line 6, column 18",
         {unavailable}},
        {"unknown_key",
         replace(perl_toml, "strip_lang_ext = false", "strip_lang_exts = false"),
         cpan_toml,
         perl_path,
         10,
         1,
         false,
         "unknown language descriptor key `files.source.strip_lang_exts`",
         {}},
        {"wrong_type",
         replace(perl_toml, "strip_lang_ext = false", "strip_lang_ext = \"no\""),
         cpan_toml,
         perl_path,
         10,
         18,
         true,
         "failed to parse language descriptor: invalid type for `files.source.strip_lang_ext`: "
         "expected a boolean, found string",
         {unavailable}},
        {"missing_files_test",
         replace(perl_toml, "[files.test]\nextension = \"t\"\n", ""),
         cpan_toml,
         perl_path,
         8,
         1,
         true,
         "failed to parse language descriptor: missing field `test` in `files`",
         {unavailable}},
        {"unknown_reader",
         perl_toml,
         replace(cpan_toml, "\"node-package-json\"", "\"makefil-pl\""),
         cpan_path,
         5,
         19,
         false,
         "unknown metadata_reader `makefil-pl`: packages of `cpan` get their directory name and "
         "version 0.1.0",
         {}},
        {"unknown_lang",
         perl_toml,
         replace(cpan_toml, "lang = \"pl\"", "lang = \"perl5\""),
         cpan_path,
         3,
         8,
         false,
         "lang `perl5` names no known language",
         {}},
    };
}

class BrokenDescriptorFiles : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenDescriptorFiles, CheckPrintsTheFindingAtItsPlace) {
    const BrokenCase& c = GetParam();
    TempDir dir;
    write_workspace(dir, c.perl, c.cpan);
    CommandResult run = run_server_command({"check", "."}, dir.path());
    // The descriptor's finding comes first because `.qel/...` sorts before `pkg/...`; the
    // document's errors follow it.
    std::string expected = c.file + ":" + std::to_string(c.line) + ":" + std::to_string(c.column) +
                           ": " + (c.error ? "error" : "warning") + ": " + c.message + "\n";
    for (const std::string& message : c.document) {
        expected += doc_path + ":1:1: error: " + message + "\n";
    }
    // For syntax_error this gives 1 + 1 = 2, hence "2 errors, 0 warnings"; for unknown_key it
    // gives 0, hence "0 errors, 1 warning". The singular is used for exactly one.
    std::size_t errors = (c.error ? 1 : 0) + c.document.size();
    expected += "checked 1 document and 2 config files in 1 package: " + std::to_string(errors) +
                (errors == 1 ? " error, " : " errors, ") + (c.error ? "0" : "1") +
                (c.error ? " warnings\n" : " warning\n");
    EXPECT_EQ(run.out, expected) << run.err;
    EXPECT_EQ(run.status, c.error ? 1 : 0);
}

TEST_P(BrokenDescriptorFiles, TheEditorShowsItOnTheOpenFileAndOnceInTheDocument) {
    const BrokenCase& c = GetParam();
    TempDir dir;
    write_workspace(dir, c.perl, c.cpan);
    auto uri = [&](const std::string& relative) {
        return rpc::path_to_uri(dir.path() / relative).value();
    };
    LspProcess server;
    server.initialize({{"rootUri", uri("")}});

    // The opened text is the one already on disk, so the editor and the file agree about the
    // broken line.
    server.notify("textDocument/didOpen",
                  open_params(uri(c.file), c.file == perl_path ? c.perl : c.cpan));
    server.notify("textDocument/didOpen", open_params(uri(doc_path), hello_doc));
    // The two opens are handled side by side, so their publications may come in either order.
    std::map<std::string, Json> published;
    // Keyed by URI, so the loop ends only when both documents have been heard from. If one is
    // published twice, the later list replaces the earlier.
    while (published.size() < 2) {
        std::optional<Json> note = server.wait_notification("textDocument/publishDiagnostics");
        ASSERT_TRUE(note) << "only " << published.size() << " documents were published";
        published[(*note)["params"]["uri"].get<std::string>()] = (*note)["params"]["diagnostics"];
    }

    const Json& own = published[uri(c.file)];
    // Exactly one finding is allowed, and own[0] is read only after this has held.
    ASSERT_EQ(own.size(), 1u) << own.dump();
    EXPECT_EQ(own[0]["message"], c.message);
    // LSP severities: 1 is an error, 2 a warning.
    EXPECT_EQ(own[0]["severity"], c.error ? 1 : 2);
    EXPECT_EQ(own[0]["range"]["start"], (Json{{"line", c.line - 1}, {"character", c.column - 1}}));

    std::vector<std::string> messages;
    for (const Json& found : published[uri(doc_path)]) {
        messages.push_back(found["message"].get<std::string>());
    }
    // The whole list is compared, so a follow-on error for a block or link fails the test just as
    // a missing message does.
    EXPECT_EQ(messages, c.document);
}

// The case name becomes the suffix of the test name, as in `.../syntax_error`. GoogleTest requires
// such names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, BrokenDescriptorFiles, ::testing::ValuesIn(broken_cases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The descriptor lies outside `.qel/descriptors`, where only a descriptor-sources file leads.
// Fixing it on disk and saying so is enough: every open document is checked again at once.
TEST(DescriptorFiles, AFixAnnouncedAsAWatchedFileChangeClearsTheFindingsWithoutAKeystroke) {
    TempDir dir;
    std::string broken = replace(perl_toml, "strip_lang_ext = false", "strip_lang_ext = \"no\"");
    write_workspace(dir, broken, cpan_toml);
    auto uri = [&](const std::string& relative) {
        return rpc::path_to_uri(dir.path() / relative).value();
    };
    LspProcess server;
    server.initialize({{"rootUri", uri("")}});
    server.notify("textDocument/didOpen", open_params(uri(doc_path), hello_doc));
    std::optional<Json> first = server.wait_notification("textDocument/publishDiagnostics");
    ASSERT_TRUE(first);
    ASSERT_EQ((*first)["params"]["diagnostics"].size(), 1u);
    EXPECT_EQ((*first)["params"]["diagnostics"][0]["message"], unavailable);
    // Opened only after the document's publication has been read, so the next one can be taken as
    // the descriptor's.
    server.notify("textDocument/didOpen", open_params(uri(perl_path), broken));
    std::optional<Json> own = server.wait_notification("textDocument/publishDiagnostics");
    ASSERT_TRUE(own);
    EXPECT_EQ((*own)["params"]["diagnostics"].size(), 1u);

    // The file is fixed on disk before the change is announced, or the server could read the old
    // content again. No didChange is sent for the open descriptor, whose editor text is still the
    // broken one, so its cleared list has to come from the file on disk.
    dir.write(perl_path, perl_toml);
    server.notify("workspace/didChangeWatchedFiles",
                  {{"changes", Json::array({{{"uri", uri(perl_path)}, {"type", 2}}})}});
    std::map<std::string, Json> republished;
    // One announcement must bring a publication for both open documents, in either order.
    while (republished.size() < 2) {
        std::optional<Json> note = server.wait_notification("textDocument/publishDiagnostics");
        ASSERT_TRUE(note) << "only " << republished.size() << " documents were republished";
        republished[(*note)["params"]["uri"].get<std::string>()] = (*note)["params"]["diagnostics"];
    }
    // at() throws for a URI that was not published, where operator[] would quietly insert a null
    // entry.
    EXPECT_EQ(republished.at(uri(doc_path)), Json::array());
    EXPECT_EQ(republished.at(uri(perl_path)), Json::array());
}

} // namespace
} // namespace qel::testing
