// `qel-lsp generate` over the real binary: for each state the package can be in before a run,
// the files after it, the report and the exit status.

#include "core/hash.hpp"
#include "support/run_command.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <sys/stat.h>

namespace qel::testing {
namespace {

namespace fs = std::filesystem;

// The fixture package's outputs, relative to the package root.
const char* const main_out = "src/main.ts";
const char* const util_out = "src/util.ts";
const char* const test_out = "tests/util.test.ts";
const char* const manifest = ".qel/manifest.toml";
const char* const util_doc = ".qel/source/util.ts.md";
const char* const main_doc = ".qel/source/main.ts.md";

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The text with every SHA-256 digest blanked out. Document hashes depend on where the
// workspace lies, so outputs made in another copy are compared without them.
std::string masked(const std::string& text) {
    static const std::regex digest("[0-9a-f]{64}");
    return std::regex_replace(text, digest, "<hash>");
}

void replace_in(const fs::path& path, const std::string& from, const std::string& to) {
    std::string text = read(path);
    std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << " not in " << path;
    text.replace(at, from.size(), to);
    std::ofstream(path, std::ios::binary) << text;
}

struct Stamp {
    ino_t inode = 0;
    long long mtime_ns = 0;
    bool operator==(const Stamp&) const = default;
};

Stamp stamp(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return {};
    }
    return {st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
}

// The fixture package `app` alone as the workspace, in a directory of its own with room
// beside it for things outside the package.
struct Workspace {
    TempDir dir;
    Workspace() {
        fs::copy(fs::path(QEL_FIXTURES_DIR) / "basic" / "app", dir.path() / "app",
                 fs::copy_options::recursive);
    }
    fs::path path(const std::string& relative) const { return dir.path() / "app" / relative; }
    std::string text(const std::string& relative) const { return read(path(relative)); }
    bool exists(const std::string& relative) const {
        return fs::symlink_status(path(relative)).type() != fs::file_type::not_found;
    }
    CommandResult generate(std::vector<std::string> options = {}) const {
        std::vector<std::string> args{"generate"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("app");
        return run_server_command(args, dir.path());
    }
    // The source of `util` changed: its output and the manifest are stale.
    void edit_util() const { replace_in(path(util_doc), "return a + b;", "return b + a;"); }
    void edit_main() const { replace_in(path(main_doc), "add(1, 2)", "add(2, 3)"); }
};

// What a run on a package in the same state as `prepare` leaves, made in a fresh copy: the
// reference for the outputs of a state.
std::map<std::string, std::string>
reference_outputs(const std::function<void(Workspace&)>& prepare) {
    Workspace ws;
    prepare(ws);
    CommandResult run = ws.generate();
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    std::map<std::string, std::string> out;
    for (const char* relative : {main_out, util_out, test_out, manifest}) {
        out[relative] = ws.text(relative);
    }
    return out;
}

const std::string summary_all_created =
    "generated 4 files in 1 package: 4 created, 0 updated, 0 deleted, 0 unchanged\n";

struct Case {
    std::string name;
    // Brings the package into the state before the run.
    std::function<void(Workspace&)> before;
    std::vector<std::string> options;
    int status;
    std::string report;
    // Checks the files after the run; `stamps` were taken just before it.
    std::function<void(const Workspace&, const std::map<std::string, Stamp>& stamps)> after;
};

std::map<std::string, Stamp> stamps_of(const Workspace& ws) {
    std::map<std::string, Stamp> out;
    for (const char* relative : {main_out, util_out, test_out, manifest}) {
        out[relative] = stamp(ws.path(relative));
    }
    return out;
}

TEST(Generate, EachStateOfThePackageBeforeARun) {
    const auto fresh = reference_outputs([](Workspace&) {});
    const auto edited = reference_outputs([](Workspace& ws) { ws.edit_util(); });
    const auto both_edited = reference_outputs([](Workspace& ws) {
        ws.edit_util();
        ws.edit_main();
    });
    auto generated = [](Workspace& ws) {
        CommandResult run = ws.generate();
        ASSERT_EQ(run.status, 0) << run.out << run.err;
    };
    auto expect_outputs = [](const Workspace& ws, const std::map<std::string, std::string>& want) {
        for (const auto& [relative, content] : want) {
            EXPECT_EQ(masked(ws.text(relative)), masked(content)) << relative;
        }
    };

    const std::vector<Case> cases = {
        {"absent",
         [](Workspace&) {},
         {},
         0,
         "app/src/main.ts: created\n"
         "app/src/util.ts: created\n"
         "app/tests/util.test.ts: created\n"
         "app/.qel/manifest.toml: created\n" +
             summary_all_created,
         [&](const Workspace& ws, const auto&) {
             expect_outputs(ws, fresh);
             EXPECT_EQ(ws.text(util_out).rfind("// Generated by qel. Do not edit. Source: "
                                               ".qel/source/util.ts.md. Source-Hash: ",
                                               0),
                       0u);
             EXPECT_FALSE(ws.exists("src/.util.ts.qel-tmp"));
         }},
        {"unchanged: nothing is touched",
         generated,
         {},
         0,
         "generated 4 files in 1 package: 0 created, 0 updated, 0 deleted, 4 unchanged\n",
         [&](const Workspace& ws, const auto& stamps) {
             expect_outputs(ws, fresh);
             EXPECT_EQ(stamps_of(ws), stamps);
         }},
        {"stale: only what changed is written",
         [&](Workspace& ws) {
             generated(ws);
             ws.edit_util();
         },
         {},
         0,
         "app/src/util.ts: updated\n"
         "app/.qel/manifest.toml: updated\n"
         "generated 4 files in 1 package: 0 created, 2 updated, 0 deleted, 2 unchanged\n",
         [&](const Workspace& ws, const auto& stamps) {
             expect_outputs(ws, edited);
             EXPECT_EQ(stamp(ws.path(main_out)), stamps.at(main_out));
             EXPECT_EQ(stamp(ws.path(test_out)), stamps.at(test_out));
         }},
        {"stale, --check: told, not written",
         [&](Workspace& ws) {
             generated(ws);
             ws.edit_util();
         },
         {"--check"},
         1,
         "app/src/util.ts: would update\n"
         "app/.qel/manifest.toml: would update\n"
         "would generate 4 files in 1 package: 0 to create, 2 to update, 0 to delete, "
         "2 unchanged\n",
         [&](const Workspace& ws, const auto& stamps) {
             expect_outputs(ws, fresh);
             EXPECT_EQ(stamps_of(ws), stamps);
         }},
        {"unchanged, --check: up to date",
         generated,
         {"--check"},
         0,
         "would generate 4 files in 1 package: 0 to create, 0 to update, 0 to delete, "
         "4 unchanged\n",
         [&](const Workspace& ws, const auto& stamps) { EXPECT_EQ(stamps_of(ws), stamps); }},
        {"hand-edited: left alone and reported",
         [&](Workspace& ws) {
             generated(ws);
             std::ofstream(ws.path(util_out), std::ios::app) << "// mine\n";
         },
         {},
         1,
         "app/src/util.ts: error: refusing to overwrite file edited by hand since it was "
         "generated; --force replaces it\n"
         "generated 3 files in 1 package: 0 created, 0 updated, 0 deleted, 3 unchanged, "
         "1 refused\n",
         [&](const Workspace& ws, const auto& stamps) {
             EXPECT_EQ(masked(ws.text(util_out)), masked(fresh.at(util_out) + "// mine\n"));
             EXPECT_EQ(stamps_of(ws), stamps);
         }},
        {"hand-edited and stale, --force: replaced",
         [&](Workspace& ws) {
             generated(ws);
             std::ofstream(ws.path(util_out), std::ios::app) << "// mine\n";
             ws.edit_util();
         },
         {"--force"},
         0,
         "app/src/util.ts: updated\n"
         "app/.qel/manifest.toml: updated\n"
         "generated 4 files in 1 package: 0 created, 2 updated, 0 deleted, 2 unchanged\n",
         [&](const Workspace& ws, const auto&) { expect_outputs(ws, edited); }},
        {"unmanaged file in the way: the package is not written",
         [](Workspace& ws) { ws.dir.write("app/src/util.ts", "export const mine = 1;\n"); },
         {},
         1,
         // The warnings of a package that is not written are shown with its errors.
         "app/.qel/source/main.ts.md:5:19: warning: wiki link target `[[util#add]]` does not "
         "resolve to a documented symbol\n"
         "app/.qel/source/util.ts.md:1:1: error: refusing to overwrite file without qel "
         "generated header\n"
         "generated 0 files in 0 packages: 0 created, 0 updated, 0 deleted, 0 unchanged; "
         "1 package not generated because of errors\n",
         [](const Workspace& ws, const auto&) {
             EXPECT_EQ(ws.text(util_out), "export const mine = 1;\n");
             EXPECT_FALSE(ws.exists(main_out));
             EXPECT_FALSE(ws.exists(manifest));
         }},
        {"output removed from the plan: deleted, with the directory it leaves empty",
         [&](Workspace& ws) {
             generated(ws);
             fs::remove(ws.path(".qel/test/util.ts.md"));
         },
         {},
         0,
         "app/tests/util.test.ts: deleted\n"
         "app/.qel/manifest.toml: updated\n"
         "generated 3 files in 1 package: 0 created, 1 updated, 1 deleted, 2 unchanged\n",
         [](const Workspace& ws, const auto&) {
             EXPECT_FALSE(ws.exists("tests"));
             EXPECT_EQ(ws.text(manifest).find("tests/util.test.ts"), std::string::npos);
         }},
        {"output removed from the plan after a hand edit: kept and reported",
         [&](Workspace& ws) {
             generated(ws);
             fs::remove(ws.path(main_doc));
             std::ofstream(ws.path(main_out), std::ios::app) << "// mine\n";
         },
         {},
         0,
         "app/src/main.ts: warning: not deleted: edited by hand since it was generated; "
         "--force removes it\n"
         "app/.qel/manifest.toml: updated\n"
         "generated 3 files in 1 package: 0 created, 1 updated, 0 deleted, 2 unchanged, "
         "1 kept\n",
         [&](const Workspace& ws, const auto&) {
             EXPECT_EQ(masked(ws.text(main_out)), masked(fresh.at(main_out) + "// mine\n"));
         }},
        {"symlinked directory pointing outside: nothing written through it",
         [](Workspace& ws) {
             ws.dir.mkdir("outside");
             fs::create_directory_symlink("../outside", ws.path("src"));
         },
         {},
         1,
         "app/src/main.ts: error: refusing to write through `src`, a symbolic link that leads "
         "out of the package\n"
         "app/src/util.ts: error: refusing to write through `src`, a symbolic link that leads "
         "out of the package\n"
         "app/tests/util.test.ts: created\n"
         "app/.qel/manifest.toml: created\n"
         "generated 2 files in 1 package: 2 created, 0 updated, 0 deleted, 0 unchanged, "
         "2 refused\n",
         [](const Workspace& ws, const auto&) {
             EXPECT_TRUE(fs::is_empty(ws.dir.path() / "outside"));
             // The manifest records only what was written.
             EXPECT_EQ(ws.text(manifest).find("src/util.ts"), std::string::npos);
             EXPECT_NE(ws.text(manifest).find("tests/util.test.ts"), std::string::npos);
         }},
        {"symlinked directory inside the package: written through",
         [](Workspace& ws) {
             ws.dir.mkdir("app/real");
             fs::create_directory_symlink("real", ws.path("src"));
         },
         {},
         0,
         "app/src/main.ts: created\n"
         "app/src/util.ts: created\n"
         "app/tests/util.test.ts: created\n"
         "app/.qel/manifest.toml: created\n" +
             summary_all_created,
         [&](const Workspace& ws, const auto&) {
             EXPECT_EQ(masked(ws.text("real/util.ts")), masked(fresh.at(util_out)));
         }},
        {"manifest naming files that are no generated outputs: nothing of them deleted",
         [](Workspace& ws) {
             ws.dir.write("outside.txt", "mine\n");
             auto entry = [&](const char* kind, const std::string& path, const std::string& file) {
                 std::string table =
                     kind == std::string("asset")
                         ? "[[assets.outputs]]\n"
                         : "[[sources.outputs]]\nkind = \"" + std::string(kind) + "\"\n";
                 return table + "path = \"" + path + "\"\nhash = \"" + sha256(read(file)) + "\"\n";
             };
             ws.dir.write("app/.qel/manifest.toml",
                          entry("source", "../outside.txt", ws.dir.path() / "outside.txt") +
                              entry("source", ".qel/source/main.ts.md", ws.path(main_doc)) +
                              entry("source", "package.json", ws.path("package.json")) +
                              entry("asset", "qel.config.toml", ws.path("qel.config.toml")));
         },
         {},
         0,
         "app/src/main.ts: created\n"
         "app/src/util.ts: created\n"
         "app/tests/util.test.ts: created\n"
         "app/.qel/manifest.toml: warning: not deleted: the manifest names `../outside.txt`, a "
         "path outside the package\n"
         "app/.qel/source/main.ts.md: warning: not deleted: not a generated file\n"
         "app/package.json: warning: not deleted: file without qel generated header\n"
         "app/qel.config.toml: warning: not deleted: not a generated file\n"
         "app/.qel/manifest.toml: updated\n"
         "generated 4 files in 1 package: 3 created, 1 updated, 0 deleted, 0 unchanged, "
         "4 kept\n",
         [](const Workspace& ws, const auto&) {
             EXPECT_EQ(read(ws.dir.path() / "outside.txt"), "mine\n");
             for (const char* kept : {main_doc, "package.json", "qel.config.toml"}) {
                 EXPECT_TRUE(ws.exists(kept)) << kept;
             }
         }},
        {"interrupted previous run: completed without reports of hand edits",
         [&](Workspace& ws) {
             generated(ws);
             fs::path saved = ws.dir.path() / "saved";
             fs::copy(ws.path(""), saved, fs::copy_options::recursive);
             ws.edit_util();
             ws.edit_main();
             generated(ws);
             std::string new_main = ws.text(main_out);
             // The run stopped after util.ts was renamed into place and while main.ts was
             // still being written to its temporary file: main.ts and the manifest are old.
             fs::copy_file(saved / main_out, ws.path(main_out),
                           fs::copy_options::overwrite_existing);
             fs::copy_file(saved / manifest, ws.path(manifest),
                           fs::copy_options::overwrite_existing);
             ws.dir.write("app/src/.main.ts.qel-tmp", new_main.substr(0, 20));
             fs::remove_all(saved);
         },
         {},
         0,
         "app/src/main.ts: updated\n"
         "app/.qel/manifest.toml: updated\n"
         "generated 4 files in 1 package: 0 created, 2 updated, 0 deleted, 2 unchanged\n",
         [&](const Workspace& ws, const auto&) {
             expect_outputs(ws, both_edited);
             EXPECT_FALSE(ws.exists("src/.main.ts.qel-tmp"));
         }},
        {"interrupted previous run, documents changed since: still no hand edits",
         [&](Workspace& ws) {
             generated(ws);
             std::string old_manifest = ws.text(manifest);
             ws.edit_util();
             generated(ws);
             // That run stopped after util.ts was renamed into place: the manifest is the old
             // one, and the new one it was about to write is still pending.
             ws.dir.write("app/.qel/manifest.toml.pending", ws.text(manifest));
             ws.dir.write("app/.qel/manifest.toml", old_manifest);
             replace_in(ws.path(util_doc), "return b + a;", "return a + b + 0;");
         },
         {},
         0,
         "app/src/util.ts: updated\n"
         "app/.qel/manifest.toml: updated\n"
         "generated 4 files in 1 package: 0 created, 2 updated, 0 deleted, 2 unchanged\n",
         [&](const Workspace& ws, const auto&) {
             EXPECT_NE(ws.text(util_out).find("return a + b + 0;"), std::string::npos);
             EXPECT_FALSE(ws.exists(".qel/manifest.toml.pending"));
         }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace ws;
        c.before(ws);
        std::map<std::string, Stamp> stamps = stamps_of(ws);
        CommandResult run = ws.generate(c.options);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_EQ(run.out, c.report);
        EXPECT_EQ(run.err, "");
        c.after(ws, stamps);
        // Whatever happened, a second look finds nothing left to do that could be done.
        if (c.status == 0 && c.options.empty()) {
            CommandResult again = ws.generate({"--check"});
            EXPECT_EQ(again.status, 0) << again.out;
        }
    }
}

TEST(Generate, PackagesWithErrorFindingsAreNotWritten) {
    Workspace ws;
    replace_in(ws.path(".qel/source/main.ts.md"), "## Contract", "## Contrakt");
    CommandResult run = ws.generate();
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("app/.qel/source/main.ts.md:1:1: error: source md requires ## "
                           "Contract\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("; 1 package not generated because of errors\n"), std::string::npos)
        << run.out;
    EXPECT_FALSE(ws.exists(main_out));
    EXPECT_FALSE(ws.exists(util_out));
    EXPECT_FALSE(ws.exists(manifest));
}

TEST(Generate, JsonHasOneRecordPerFile) {
    Workspace ws;
    ws.generate();
    ws.edit_util();
    CommandResult run = ws.generate({"--format", "json"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, R"([
  {
    "path": "app/src/main.ts",
    "line": null,
    "column": null,
    "action": "unchanged",
    "kind": "source",
    "severity": null,
    "message": null
  },
  {
    "path": "app/src/util.ts",
    "line": null,
    "column": null,
    "action": "update",
    "kind": "source",
    "severity": null,
    "message": null
  },
  {
    "path": "app/tests/util.test.ts",
    "line": null,
    "column": null,
    "action": "unchanged",
    "kind": "test",
    "severity": null,
    "message": null
  },
  {
    "path": "app/.qel/manifest.toml",
    "line": null,
    "column": null,
    "action": "update",
    "kind": "manifest",
    "severity": null,
    "message": null
  }
]
)");
}

TEST(Generate, UnreadableDirectoryIsExitTwo) {
    Workspace ws;
    CommandResult run = run_server_command({"generate", "nowhere"}, ws.dir.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "qel-lsp: cannot read directory `nowhere`: not a directory\n");
}

} // namespace
} // namespace qel::testing
