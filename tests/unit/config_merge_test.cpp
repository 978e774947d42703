/*
 * Checks how TOML text is merged into a Config: which values are stored, which findings are
 * reported and in what order, and which spelling wins when a setting appears twice. Most tests go
 * through the merge helper, which runs merge_config_text on a starting config and returns the
 * success flag, the changed config and the findings together. Tables of short texts drive the
 * larger tests, with either the expected findings or a callback that inspects the config. The
 * recurring distinction is between text that cannot be parsed, which fails and changes nothing,
 * and a bad value, which is reported while the rest still applies.
 */
#include "core/config/merge_config.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qel {
namespace {

// The tests pass the text in themselves, so this path matters as the label that diagnostics must
// carry.
const std::filesystem::path config_path = "/ws/pkg/qel.config.toml";

// Leaves out path, line and column so that the expected lists stay short. The merge helper checks
// the path for each diagnostic, and FindingsSitOnTheirEntry checks the positions.
struct Finding {
    Severity severity;
    std::string message;
    bool operator==(const Finding&) const = default;
};

// GoogleTest finds this operator through the type's namespace and uses it to print readable
// findings when a comparison of lists fails.
std::ostream& operator<<(std::ostream& os, const Finding& f) {
    return os << (f.severity == Severity::Warning ? "warning: " : "error: ") << f.message;
}

// W and E keep the expected lists in the tables below to one short call per finding.
Finding W(std::string message) {
    return {Severity::Warning, std::move(message)};
}
Finding E(std::string message) {
    return {Severity::Error, std::move(message)};
}

// ok and findings are independent: a merge can succeed and still report errors, as the rows of the
// Messages test do.
struct Merged {
    bool ok = false;
    Config config;
    std::vector<Finding> findings;
};

// The starting config is taken by value, so a caller can reuse one `start` for many rows without
// one row affecting the next.
Merged merge(std::string_view text, Config start = {}) {
    Merged out;
    out.config = std::move(start);
    RunState rs;
    out.ok = merge_config_text(out.config, config_path, text, rs);
    for (const Diagnostic& d : rs.diagnostics) {
        // This has to be an EXPECT, because the ASSERT macros return without a value and so cannot
        // be used in a function that returns one.
        EXPECT_EQ(d.path, config_path);
        out.findings.push_back({d.severity, d.message});
    }
    return out;
}

// Other tests lean on these defaults. For example, EmptyOrCommentOnlyFileKeepsDefaults compares
// with Config{}, and WholeFileAppliesEverySection starts its expected config from one.
TEST(ConfigMerge, DefaultsOfANewConfig) {
    Config c;
    // An absent optional differs from an empty string: nullopt means the setting was not given,
    // while "" is what StoredValues expects after a wrongly typed value.
    EXPECT_EQ(c.qel_version, std::nullopt);
    EXPECT_EQ(c.roots.source_md, ".qel/source");
    EXPECT_EQ(c.roots.test_md, ".qel/test");
    EXPECT_EQ(c.roots.source_out, "src");
    EXPECT_EQ(c.roots.test_out, "tests");
    EXPECT_EQ(c.output.source, std::nullopt);
    EXPECT_EQ(c.output.test, std::nullopt);
    EXPECT_TRUE(c.output.overrides.empty());
    EXPECT_TRUE(c.doctor_version_floors.empty());
    EXPECT_TRUE(c.adapters.empty());
    EXPECT_TRUE(c.quality.empty());
    EXPECT_TRUE(c.excludes.empty());
    EXPECT_EQ(c.package_sync_hook, std::nullopt);
    EXPECT_TRUE(c.label_overrides.empty());
    EXPECT_FALSE(c.package_enabled);
    EXPECT_FALSE(c.allow_raw_source);
    EXPECT_TRUE(c.copy_source_assets);
    for (bool flag : {c.code_block_required, c.code_fence_integrity, c.duplicate_sections,
                      c.markdown_links, c.imports_with_implementation, c.top_level_fence_required,
                      c.doc_comments_outside_code, c.documented_sections, c.documented_exports,
                      c.implementation_section_only, c.split_source_and_test}) {
        EXPECT_TRUE(flag);
    }
    EXPECT_EQ(c.legacy_tables, DiagnosticPolicy::Warn);
    EXPECT_EQ(c.unresolved_module_symbols, DiagnosticPolicy::Warn);
    EXPECT_FALSE(c.package_sync_hook_enabled);
    EXPECT_EQ(c.link_policy, LinkPolicy::WikiOnly);
}

TEST(ConfigMerge, EmptyOrCommentOnlyFileKeepsDefaults) {
    // Text without any table is valid TOML, so it counts as a successful merge that changes
    // nothing, not as a missing config.
    for (const char* text : {"", "# nothing here\n", "\n\n"}) {
        Merged m = merge(text);
        EXPECT_TRUE(m.ok);
        EXPECT_TRUE(m.findings.empty());
        EXPECT_EQ(m.config, Config{});
    }
}

TEST(ConfigMerge, AFileThatIsNotTomlLeavesTheConfigUntouched) {
    // The three values differ from the defaults, so the comparison catches both a partly applied
    // file and a config that was reset on failure.
    Config start;
    start.package_enabled = true;
    start.excludes = {"keep"};
    start.adapters["python"] = false;
    // The valid first table must not leak through a later syntax error.
    for (const char* text : {"[package]\nenabled = false\n[roots\n", "[check]\nlinks = \n",
                             "[package]\nenabled = true\nenabled = false\n", "x = \"open\n"}) {
        // The texts cover an unclosed table header, a missing value, a repeated key and an
        // unterminated string. TOML forbids defining a key twice, so the third is a parse error
        // and not a case of the last value winning.
        Merged m = merge(text, start);
        EXPECT_FALSE(m.ok) << text;
        EXPECT_EQ(m.config, start) << text;
        ASSERT_EQ(m.findings.size(), 1u) << text;
        EXPECT_EQ(m.findings[0].severity, Severity::Error);
        EXPECT_EQ(m.findings[0].message.rfind("failed to parse qel.config.toml: ", 0), 0u)
            << m.findings[0].message;
        // The parser's own explanation must follow the prefix; its wording is left open.
        EXPECT_GT(m.findings[0].message.size(),
                  std::string("failed to parse qel.config.toml: ").size());
    }
}

// Each finding sits on what it is about: an unknown key or table on its name, a value of the
// wrong kind on the value, a syntax error where the reader stopped.
TEST(ConfigMerge, FindingsSitOnTheirEntry) {
    // Lines and columns count from 1. In `legacy_tables = "nope"` the name takes 13 characters and
    // ` = ` three more, so the value starts at column 17. For the indented `bogus`, two spaces put
    // the name at column 3. An override entry that lacks keys has no value to point to, so its
    // finding sits on the first bracket of its header.
    struct Case {
        const char* text;
        unsigned line;
        unsigned column;
        std::string message;
    } cases[] = {
        {"[package]\nenabled = true\n  bogus = 1\n", 3, 3,
         "ignoring unsupported package config `bogus`"},
        {"[package]\nenabled = true\n\n[weird]\n", 4, 2,
         "ignoring unsupported config table `weird`"},
        {"[check]\nlegacy_tables = \"nope\"\n", 2, 17,
         "config `legacy_tables` must be `warn`, `error`, or `allow`"},
        {"[quality.python]\nlint = true\n", 2, 8, "config `lint` must be a string or false"},
        {"[quality.python]\nlinter_x = 3\n", 2, 1,
         "ignoring unsupported quality config `python` `linter_x`"},
        {"[output]\nsource = \"x\"\n[[output.override]]\nmatch = \"x\"\n", 3, 1,
         "config `output.override[0]` requires `match`, `kind`, and `path`"},
        {"[package]\nenabled = tru\n", 2, 14, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Config config;
        RunState rs;
        // The return value is not compared, because the last row is a syntax error while the
        // others merge with a finding.
        merge_config_text(config, config_path, c.text, rs);
        ASSERT_EQ(rs.diagnostics.size(), 1u) << rs.diagnostics[0].message;
        const Diagnostic& d = rs.diagnostics[0];
        // An empty message marks the row whose wording comes from the parser. There, `enabled =
        // tru` ends at column 13 and the finding sits at 14, just past the incomplete word.
        if (!c.message.empty()) {
            EXPECT_EQ(d.message, c.message);
        }
        EXPECT_EQ(d.line, c.line) << d.message;
        EXPECT_EQ(d.column, c.column) << d.message;
    }
}

TEST(ConfigMerge, ARootThatIsNoTableIsRefused) {
    Config config;
    config.package_enabled = true;
    const Config before = config;
    RunState rs;
    // merge_config_value takes a value that is already parsed, which lets the test hand in a
    // string as the root instead of a table.
    EXPECT_FALSE(merge_config_value(config, config_path, toml::Value::of_string("x"), rs));
    EXPECT_EQ(config, before);
    ASSERT_EQ(rs.diagnostics.size(), 1u);
    // The whole diagnostic is compared with one built without a line or column, since this value
    // was not read from any text.
    EXPECT_EQ(rs.diagnostics[0],
              Diagnostic::error(config_path, "qel.config.toml must contain TOML tables"));
}

// Every message of the reader, with the severity and the order in which it is reported.
TEST(ConfigMerge, Messages) {
    // Within a table the keys are read in sorted order, not in file order. That is why `[doctor]`
    // with `required` before `optional` reports `optional` first, and why `extra` comes before
    // `source` under `[output]`. For an incomplete override the findings on its keys come first
    // and the summary about required keys last. Override indexes count from zero and include valid
    // entries, so the second and third entries are reported as 1 and 2.
    struct Case {
        const char* text;
        std::vector<Finding> expected;
    } cases[] = {
        {"bar = 1\n[foo]\nx = 1\n[package]\nenabled = true\n",
         {W("ignoring unsupported config table `bar`"),
          W("ignoring unsupported config table `foo`")}},
        {"package = 3\nroots = \"x\"\n", {}},
        {"[Package]\n", {W("ignoring unsupported config table `Package`")}},
        // Unknown tables are all reported before any known table is read.
        {"[zzz]\n[package]\nbogus = 1\n",
         {W("ignoring unsupported config table `zzz`"),
          W("ignoring unsupported package config `bogus`")}},
        {"[package]\nenabled = \"yes\"\n", {E("config `enabled` must be a boolean")}},
        {"[package]\nqel_version = 1\n", {E("config `qel_version` must be a string")}},
        {"[package]\nqel-version = 1\n", {E("config `qel-version` must be a string")}},
        {"[package]\ncopy-source-assets = 1\n",
         {E("config `copy-source-assets` must be a boolean")}},
        {"[authoring]\nlink_policy = \"wiki\"\n", {E("unsupported link policy `wiki`")}},
        {"[authoring]\nlink-policy = 3\n", {E("config `link-policy` must be a string")}},
        {"[authoring]\nstyle = 1\n", {W("ignoring unsupported authoring config `style`")}},
        {"[check]\nlinks = 1\n[checks]\nlinks = \"no\"\n",
         {E("config `links` must be a boolean"), E("config `links` must be a boolean")}},
        {"[check]\nspelling = true\n", {W("ignoring unsupported check config `spelling`")}},
        {"[checks]\nlegacy_tables = \"deny\"\n",
         {E("config `legacy_tables` must be `warn`, `error`, or `allow`")}},
        {"[checks]\nunresolved_module_symbols = false\n",
         {E("config `unresolved_module_symbols` must be a string")}},
        {"[roots]\nsource_md = \"docs\"\n", {E("config `source_md` must be `.qel/source`")}},
        {"[roots]\ntest_md = \"docs\"\n", {E("config `test_md` must be `.qel/test`")}},
        {"[roots]\ntest_md = 1\n", {E("config `test_md` must be a string")}},
        {"[roots]\nexclude = \"x\"\n", {E("config `exclude` must be an array of strings")}},
        {"[roots]\nexcludes = [1, \"a\", 2]\n",
         {E("config `excludes` must contain only strings"),
          E("config `excludes` must contain only strings")}},
        {"[roots]\nsrc = \"x\"\n", {W("ignoring unsupported roots config `src`")}},
        {"[output]\nsource = 1\nextra = 2\n",
         {W("ignoring unsupported output config `extra`"), E("config `source` must be a string")}},
        {"[output]\noverride = \"x\"\n",
         {E("config `output.override` must be an array of tables")}},
        {"[output]\noverride = [1]\n", {E("config `output.override` must be an array of tables")}},
        {"[[output.override]]\nmatch = \"a/**\"\nkind = \"docs\"\npath = \"x\"\n",
         {E("config `output.override.kind` must be `source` or `test`"),
          E("config `output.override[0]` requires `match`, `kind`, and `path`")}},
        {"[[output.override]]\nmatch = 1\nkind = 2\npath = 3\nwhy = 4\n",
         {E("config `output.override.kind` must be a string"),
          E("config `output.override.match` must be a string"),
          E("config `output.override.path` must be a string"),
          W("ignoring unsupported output.override `why`"),
          E("config `output.override[0]` requires `match`, `kind`, and `path`")}},
        {"[[output.override]]\nmatch = \"a\"\nkind = \"test\"\npath = \"p\"\n"
         "[[output.override]]\nmatch = \"\"\nkind = \"test\"\npath = \"p\"\n"
         "[[output.override]]\nkind = \"test\"\npath = \"p\"\n",
         {E("config `output.override[1]` requires `match`, `kind`, and `path`"),
          E("config `output.override[2]` requires `match`, `kind`, and `path`")}},
        {"[adapters]\npython = true\n", {E("adapter config `python` must be a table")}},
        {"[adapters.\"f#\"]\nenabled = true\n", {W("ignoring unsupported adapter config `f#`")}},
        {"[adapters.python]\nfoo = 1\nenabled = 2\n",
         {E("config `enabled` must be a boolean"),
          W("ignoring unsupported adapter config `python` `foo`")}},
        {"[quality]\npython = \"ruff\"\n", {E("quality config `python` must be a table")}},
        {"[quality.\"f#\"]\nlint = \"x\"\n", {W("ignoring unsupported quality config `f#`")}},
        {"[quality.python]\nlint = true\nformat = \"x\"\nrequired = \"ruff\"\n",
         {W("ignoring unsupported quality config `python` `format`"),
          E("config `lint` must be a string or false"),
          E("config `required` must be an array of strings")}},
        {"[doctor]\nrequired = []\noptional = []\n",
         {E("config `doctor.optional` is not supported in v1; use `quality.<lang>.optional` "
            "instead"),
          E("config `doctor.required` is not supported in v1; use `quality.<lang>.required` "
            "instead")}},
        {"[doctor]\nversion_floor = \"3\"\n", {E("config `version_floor` must be a table")}},
        {"[doctor]\nversion-floor = 3\n", {E("config `version-floor` must be a table")}},
        {"[doctor.version_floor]\npython = 3\n",
         {E("config `version_floor.python` must be a string")}},
        {"[doctor.version-floor]\nnode = \"v3\"\n",
         {E("config `version-floor.node` must be `x`, `x.y`, or `x.y.z`")}},
        {"[doctor]\nfloor = 1\n", {W("ignoring unsupported doctor config `floor`")}},
        {"[package_sync]\nhook = 1\nwhen = \"x\"\n",
         {E("config `hook` must be a string"),
          W("ignoring unsupported package sync config `when`")}},
        {"[package-sync]\nhook-enabled = \"yes\"\n",
         {E("config `hook-enabled` must be a boolean")}},
        {"[labels]\napi = \"API\"\n", {E("unsupported label override `api`")}},
        {"[label-overrides]\nAPI = \"x\"\nPurpose = 3\n",
         {E("unsupported label override `API`"), E("config `Purpose` must be a string")}},
    };
    for (const Case& c : cases) {
        Merged m = merge(c.text);
        // Error findings do not make the merge fail. A bad value is reported and reading goes on,
        // which is how one text can yield several errors.
        EXPECT_TRUE(m.ok) << c.text;
        // The lists are compared element by element, so a change in the reporting order fails here
        // too.
        EXPECT_EQ(m.findings, c.expected) << c.text;
    }
}

// When two spellings of one setting are both present, the one read last wins: later tables
// in the fixed table order, and within a table the key that sorts later.
TEST(ConfigMerge, PrecedenceBetweenSpellings) {
    // The sort order is by character code. A hyphen comes before an underscore, so `qel_version`
    // beats `qel-version`, and a name comes before its own extension, so `excludes` beats
    // `exclude`. An underscore comes before lower-case letters, so `code_blocks_required` beats
    // `code_block_required`. Several rows put the winner first in the text to show that file order
    // does not decide.
    struct Case {
        const char* text;
        std::function<void(const Config&)> check;
    } cases[] = {
        {"[check]\nlinks = false\n[checks]\nlinks = true\n",
         [](const Config& c) { EXPECT_TRUE(c.markdown_links); }},
        {"[checks]\nlinks = true\n[check]\nlinks = false\n",
         [](const Config& c) { EXPECT_TRUE(c.markdown_links); }},
        {"[check]\nlegacy_tables = \"error\"\n[checks]\nlegacy_tables = \"allow\"\n",
         [](const Config& c) { EXPECT_EQ(c.legacy_tables, DiagnosticPolicy::Allow); }},
        {"[check]\nmarkdown_links = false\nlinks = true\n",
         [](const Config& c) { EXPECT_FALSE(c.markdown_links); }},
        {"[check]\ncode_block_required = true\ncode_blocks_required = false\n",
         [](const Config& c) { EXPECT_FALSE(c.code_block_required); }},
        {"[check]\ncode_fences = true\ncode_fence_integrity = false\n",
         [](const Config& c) { EXPECT_TRUE(c.code_fence_integrity); }},
        {"[check]\nduplicate_sections = true\nduplicate_h2_sections = false\n",
         [](const Config& c) { EXPECT_TRUE(c.duplicate_sections); }},
        {"[check]\nimport_with_implementation = true\nimports_with_implementation = false\n",
         [](const Config& c) { EXPECT_FALSE(c.imports_with_implementation); }},
        {"[check]\ntop_level_fence_required = true\nmultiple_top_level_implementations = false\n",
         [](const Config& c) { EXPECT_TRUE(c.top_level_fence_required); }},
        {"[check]\ndoc_comment_outside_code = true\ndoc_comments_outside_code = false\n",
         [](const Config& c) { EXPECT_FALSE(c.doc_comments_outside_code); }},
        {"[check]\ndocumented_sections = true\ndocumentation_sections = false\n",
         [](const Config& c) { EXPECT_TRUE(c.documented_sections); }},
        {"[check]\ndocumented_exports = true\nexport_documentation = false\n",
         [](const Config& c) { EXPECT_FALSE(c.documented_exports); }},
        {"[package]\nqel_version = \"2\"\nqel-version = \"1\"\n",
         [](const Config& c) { EXPECT_EQ(c.qel_version, "2"); }},
        {"[package]\ncopy_source_assets = true\ncopy-source-assets = false\n",
         [](const Config& c) { EXPECT_TRUE(c.copy_source_assets); }},
        {"[authoring]\nlink_policy = \"mixed\"\nlink-policy = \"markdown-only\"\n",
         [](const Config& c) { EXPECT_EQ(c.link_policy, LinkPolicy::Mixed); }},
        {"[roots]\nexcludes = [\"b\"]\nexclude = [\"a\", \"c\"]\n",
         [](const Config& c) { EXPECT_EQ(c.excludes, std::vector<std::string>{"b"}); }},
        {"[quality.python]\ntype_check = \"a\"\ntype_checker = \"b\"\nlint = \"c\"\nlinter = "
         "\"d\"\nfix = \"e\"\nfixer = \"f\"\ntest = \"g\"\ntest_runner = \"h\"\n",
         [](const Config& c) {
             // Each short name is a prefix of its longer spelling, so `type_check` is read first
             // and `type_checker` then replaces it, and likewise for the other three.
             const QualityConfig& q = c.quality.at("python");
             EXPECT_EQ(q.type_check.command, "b");
             EXPECT_EQ(q.lint.command, "d");
             EXPECT_EQ(q.fix.command, "f");
             EXPECT_EQ(q.test.command, "h");
         }},
        {"[doctor.version_floor]\npython = \"3.11\"\n[doctor.version-floor]\npython = \"3.9\"\n"
         "node = \"18\"\n",
         [](const Config& c) {
             // The underscore table is read after the hyphen table, so its "3.11" replaces "3.9".
             // The merge goes key by key, so `node`, which appears only in the hyphen table,
             // stays.
             EXPECT_EQ(c.doctor_version_floors.at("python"), (DoctorVersionFloor{3, 11, 0}));
             EXPECT_EQ(c.doctor_version_floors.at("node"), (DoctorVersionFloor{18, 0, 0}));
         }},
        {"[package_sync]\nhook = \"a\"\n[package-sync]\nhook = \"b\"\n",
         [](const Config& c) { EXPECT_EQ(c.package_sync_hook, "b"); }},
        {"[package_sync]\npost_hook = \"1\"\npost_command = \"2\"\npost-command = \"3\"\n"
         "hook_command = \"4\"\nhook-command = \"5\"\nhook = \"6\"\n",
         [](const Config& c) { EXPECT_EQ(c.package_sync_hook, "1"); }},
        {"[package_sync]\nhook_enabled = false\nhook-enabled = true\n",
         [](const Config& c) { EXPECT_FALSE(c.package_sync_hook_enabled); }},
        {"[package-sync]\nhook_enabled = false\n[package_sync]\nhook_enabled = true\n",
         [](const Config& c) {
             // `[package_sync]` is read before `[package-sync]`, the reverse of the order within a
             // table, so the later `false` decides the flag.
             EXPECT_FALSE(c.package_sync_hook_enabled);
             // The earlier table already switched the hook on and named the default command.
             EXPECT_EQ(c.package_sync_hook, "qel package sync");
         }},
        {"[labels]\npurpose = \"A\"\n[label_overrides]\npurpose = \"B\"\n[label-overrides]\n"
         "purpose = \"C\"\n",
         [](const Config& c) { EXPECT_EQ(c.label_overrides.at("purpose"), "C"); }},
        {"[label-overrides]\npurpose = \"C\"\n[labels]\npurpose = \"A\"\n[label_overrides]\n"
         "summary = \"B\"\n",
         [](const Config& c) {
             // The tables are read as `labels`, `label_overrides`, `label-overrides`, whatever
             // their place in the text. `purpose` therefore ends as "C", and the `summary` from
             // the middle table is not lost.
             EXPECT_EQ(c.label_overrides.at("purpose"), "C");
             EXPECT_EQ(c.label_overrides.at("summary"), "B");
         }},
        {"[labels]\nPURPOSE = \"upper\"\npurpose = \"lower\"\n",
         [](const Config& c) { EXPECT_EQ(c.label_overrides.at("purpose"), "lower"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Merged m = merge(c.text);
        EXPECT_TRUE(m.ok);
        // Giving two spellings of one setting is accepted without a warning.
        EXPECT_TRUE(m.findings.empty());
        c.check(m.config);
    }
}

// What each setting stores, including what a wrongly typed value leaves behind.
TEST(ConfigMerge, StoredValues) {
    // The starting values are chosen to make changes visible. The booleans are true so that a fall
    // to false shows, the two policies differ from their defaults so that keeping can be told from
    // resetting, and the `old` list entries show whether a list was replaced or left alone.
    Config start;
    start.package_enabled = true;
    start.copy_source_assets = true;
    start.link_policy = LinkPolicy::Mixed;
    start.legacy_tables = DiagnosticPolicy::Error;
    start.output.overrides = {{"old/**", "old", OutputKind::Test}};
    start.excludes = {"old"};

    struct Case {
        const char* text;
        std::function<void(const Config&)> check;
    } cases[] = {
        {"[package]\nenabled = false\nallow_raw_source = true\nqel_version = \"0.4\"\n",
         [](const Config& c) {
             EXPECT_FALSE(c.package_enabled);
             EXPECT_TRUE(c.allow_raw_source);
             EXPECT_EQ(c.qel_version, "0.4");
         }},
        // Wrong types: booleans become false, texts become present and empty.
        {"[package]\nenabled = \"yes\"\ncopy_source_assets = 1\nqel_version = 2\n",
         [](const Config& c) {
             // Both flags were true at the start, so a wrongly typed boolean does not keep its
             // earlier value.
             EXPECT_FALSE(c.package_enabled);
             EXPECT_FALSE(c.copy_source_assets);
             // Comparing an optional with "" fails for nullopt, so this also checks that the
             // version is present.
             EXPECT_EQ(c.qel_version, "");
         }},
        {"[output]\nsource = 1\n[roots]\nsource_out = true\n",
         [](const Config& c) {
             EXPECT_EQ(c.output.source, "");
             // Even a root with a default of its own ends up empty; it does not fall back to
             // "src".
             EXPECT_EQ(c.roots.source_out, "");
         }},
        // Policies, the link policy and the fixed roots keep their value when invalid.
        {"[authoring]\nlink_policy = \"wiki\"\n[check]\nlegacy_tables = 1\n"
         "[roots]\nsource_md = \"docs\"\ntest_md = 3\n",
         [](const Config& c) {
             // Mixed and Error come from `start`, not from the defaults WikiOnly and Warn, so an
             // invalid value leaves the earlier layer's choice in place.
             EXPECT_EQ(c.link_policy, LinkPolicy::Mixed);
             EXPECT_EQ(c.legacy_tables, DiagnosticPolicy::Error);
             EXPECT_EQ(c.roots.source_md, ".qel/source");
             EXPECT_EQ(c.roots.test_md, ".qel/test");
         }},
        {"[authoring]\nlink_policy = \"wiki-only\"\n",
         [](const Config& c) { EXPECT_EQ(c.link_policy, LinkPolicy::WikiOnly); }},
        {"[authoring]\nlink_policy = \"markdown-only\"\n",
         [](const Config& c) { EXPECT_EQ(c.link_policy, LinkPolicy::MarkdownOnly); }},
        {"[check]\nunresolved_module_symbols = \"error\"\nsplit_source_and_test = false\n"
         "implementation_section_only = false\n",
         [](const Config& c) {
             EXPECT_EQ(c.unresolved_module_symbols, DiagnosticPolicy::Error);
             EXPECT_FALSE(c.split_source_and_test);
             EXPECT_FALSE(c.implementation_section_only);
             // A check the text does not mention keeps its value.
             EXPECT_TRUE(c.markdown_links);
         }},
        {"[roots]\nsource_md = \".qel/source\"\ntest_md = \".qel/test\"\nsource_out = \"lib\"\n"
         "test_out = \"spec\"\nexclude = [\"vendor/**\", \"\", \"gen\"]\n",
         [](const Config& c) {
             EXPECT_EQ(c.roots.source_out, "lib");
             EXPECT_EQ(c.roots.test_out, "spec");
             // The new list replaces `old`, and its empty string is dropped, so three entries in
             // the text leave two.
             EXPECT_EQ(c.excludes, (std::vector<std::string>{"vendor/**", "gen"}));
         }},
        {"[roots]\nexclude = 5\n", [](const Config& c) { EXPECT_TRUE(c.excludes.empty()); }},
        {"[output]\nsource = \"{source_out}/{module}.{ext}\"\ntest = \"\"\n",
         [](const Config& c) {
             // Placeholders in braces are stored exactly as written; merging does not expand them.
             EXPECT_EQ(c.output.source, "{source_out}/{module}.{ext}");
             EXPECT_EQ(c.output.test, "");
             // Without an `override` key the earlier overrides stay. The rows below that do give
             // the key, even as an empty array or with a wrong type, lose the old entry.
             EXPECT_EQ(c.output.overrides.size(), 1u);
         }},
        {"[output]\noverride = \"x\"\n",
         [](const Config& c) { EXPECT_TRUE(c.output.overrides.empty()); }},
        {"[output]\noverride = []\n",
         [](const Config& c) { EXPECT_TRUE(c.output.overrides.empty()); }},
        {"[[output.override]]\nmatch = \"a/**\"\nkind = \"docs\"\npath = \"x\"\n",
         [](const Config& c) { EXPECT_TRUE(c.output.overrides.empty()); }},
        {"[[output.override]]\nmatch = \"cli/**\"\nkind = \"source\"\npath = \"bin/{module}\"\n"
         "[[output.override]]\nmatch = \"\"\nkind = \"test\"\npath = \"x\"\n"
         "[[output.override]]\nmatch = \"e2e/**\"\nkind = \"test\"\npath = \"e2e/{module}\"\n",
         [](const Config& c) {
             // The middle entry has an empty `match` and is left out, while the valid entries
             // around it keep their order.
             EXPECT_EQ(c.output.overrides,
                       (std::vector<OutputOverride>{{"cli/**", "bin/{module}", OutputKind::Source},
                                                    {"e2e/**", "e2e/{module}", OutputKind::Test}}));
         }},
        {"[adapters.python]\nenabled = false\n[adapters.Rust]\nenabled = true\n"
         "[adapters.go]\n",
         [](const Config& c) {
             // `[adapters.go]` has no `enabled` key and so creates no entry, which leaves two of
             // the three tables. Adapter names keep their case, as "Rust" shows.
             EXPECT_EQ(c.adapters.size(), 2u);
             EXPECT_FALSE(c.adapters.at("python"));
             EXPECT_TRUE(c.adapters.at("Rust"));
         }},
        {"[adapters.python]\nenabled = \"no\"\n",
         [](const Config& c) { EXPECT_FALSE(c.adapters.at("python")); }},
        {"[adapters]\npython = false\n", [](const Config& c) { EXPECT_TRUE(c.adapters.empty()); }},
        {"[quality.python]\n",
         [](const Config& c) { EXPECT_EQ(c.quality.at("python"), QualityConfig{}); }},
        {"[quality]\npython = 1\n", [](const Config& c) { EXPECT_TRUE(c.quality.empty()); }},
        {"[quality.python]\nlint = \"false\"\nfix = false\ntest = \"\"\ntype_check = \" mypy \"\n"
         "required = [\"ruff\", 3, \"mypy\"]\noptional = [\"pyright\"]\n",
         [](const Config& c) {
             // A command can be switched off with `false` or with the text "false". An empty
             // command counts as not set, surrounding spaces are trimmed from " mypy ", and the
             // number 3 is dropped from `required` while the names on both sides of it stay.
             const QualityConfig& q = c.quality.at("python");
             EXPECT_EQ(q.lint, CommandSetting::disabled_state());
             EXPECT_EQ(q.fix, CommandSetting::disabled_state());
             EXPECT_EQ(q.test, CommandSetting{});
             EXPECT_EQ(q.type_check, CommandSetting::of_command("mypy"));
             EXPECT_EQ(q.required, (std::vector<std::string>{"ruff", "mypy"}));
             EXPECT_EQ(q.optional, std::vector<std::string>{"pyright"});
         }},
        {"[quality.python]\nlint = true\n",
         [](const Config& c) { EXPECT_EQ(c.quality.at("python").lint, CommandSetting{}); }},
        {"[doctor.version_floor]\npython = \"3.11\"\nnode = \"3\"\ngo = \" 3.1 \"\n"
         "bad1 = \"3.11.2.1\"\nbad2 = \"\"\nbad3 = \"v3\"\nbad4 = \"3..1\"\nbad5 = 3\n",
         [](const Config& c) {
             // Of the eight entries three are stored. The other five, with four parts, no text, a
             // leading `v`, an empty middle part or a number instead of a string, leave no entry
             // behind. Spaces around " 3.1 " are accepted.
             EXPECT_EQ(c.doctor_version_floors.size(), 3u);
             EXPECT_EQ(c.doctor_version_floors.at("python"), (DoctorVersionFloor{3, 11, 0}));
             EXPECT_EQ(c.doctor_version_floors.at("node"), (DoctorVersionFloor{3, 0, 0}));
             EXPECT_EQ(c.doctor_version_floors.at("go"), (DoctorVersionFloor{3, 1, 0}));
         }},
        {"[package_sync]\nhook_enabled = true\n",
         [](const Config& c) {
             // Switching the hook on without naming a command fills in the default. The two rows
             // after this one show that a command given in the same table wins, whether its key
             // sorts before `hook_enabled`, like `hook_command`, or after it, like `post_command`.
             EXPECT_TRUE(c.package_sync_hook_enabled);
             EXPECT_EQ(c.package_sync_hook, "qel package sync");
         }},
        {"[package_sync]\nhook_enabled = true\nhook_command = \"make sync\"\n",
         [](const Config& c) { EXPECT_EQ(c.package_sync_hook, "make sync"); }},
        {"[package_sync]\nhook_enabled = true\npost_command = \"x\"\n",
         [](const Config& c) { EXPECT_EQ(c.package_sync_hook, "x"); }},
        {"[package_sync]\nhook_enabled = false\n",
         [](const Config& c) {
             // Switching the hook off fills in no default command.
             EXPECT_FALSE(c.package_sync_hook_enabled);
             EXPECT_EQ(c.package_sync_hook, std::nullopt);
         }},
        {"[labels]\nPurpose = \"Zweck\"\napi = \"API\"\n",
         [](const Config& c) {
             // The label name is stored in lower case while its text is kept as written. The
             // unsupported `api` leaves no entry.
             EXPECT_EQ(c.label_overrides,
                       (std::unordered_map<std::string, std::string>{{"purpose", "Zweck"}}));
         }},
        {"[labels]\nsummary = 1\n",
         [](const Config& c) { EXPECT_EQ(c.label_overrides.at("summary"), ""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Merged m = merge(c.text, start);
        // Holds for the wrongly typed rows too. Their findings are not compared here, since the
        // Messages test covers the wording.
        EXPECT_TRUE(m.ok);
        c.check(m.config);
    }
}

// The default fills an empty setting only. A command set by an earlier layer must survive when a
// later file merely switches the hook on.
TEST(ConfigMerge, AnExistingHookCommandIsNotReplacedByTheDefault) {
    Config start;
    start.package_sync_hook = "make deps";
    Merged m = merge("[package_sync]\nhook_enabled = true\n", start);
    EXPECT_EQ(m.config.package_sync_hook, "make deps");
}

TEST(ConfigMerge, TablesApplyInFixedOrderWhateverTheFileOrder) {
    // Both texts hold the same tables in opposite order. If the last table in the text won,
    // `backward` would end with links off and the label "A".
    const char* forward = "[package]\nenabled = true\n[check]\nlinks = false\n[checks]\nlinks = "
                          "true\n[labels]\npurpose = \"A\"\n[label-overrides]\npurpose = \"B\"\n";
    const char* backward = "[label-overrides]\npurpose = \"B\"\n[labels]\npurpose = \"A\"\n"
                           "[checks]\nlinks = true\n[check]\nlinks = false\n[package]\nenabled = "
                           "true\n";
    Merged a = merge(forward);
    Merged b = merge(backward);
    EXPECT_EQ(a.config, b.config);
    EXPECT_EQ(a.findings, b.findings);
    // Equal configs could still both be wrong, so these two lines pin the result: `checks` is read
    // after `check`, and `label-overrides` after `labels`.
    EXPECT_TRUE(a.config.markdown_links);
    EXPECT_EQ(a.config.label_overrides.at("purpose"), "B");
}

TEST(ConfigMerge, WholeFileAppliesEverySection) {
    // Mixes hyphen and underscore spellings and the alternative names `links` and `linter`, so one
    // text also exercises how names lead to their fields.
    const char* text = R"(
[package]
enabled = true
qel-version = "0.3"

[authoring]
link-policy = "mixed"

[checks]
links = false
legacy_tables = "allow"

[roots]
source_out = "lib"
excludes = ["build/**"]

[output]
test = "{test_out}/{module}_test.{ext}"

[[output.override]]
match = "cli/**"
kind = "source"
path = "bin/{module}.{ext}"

[adapters.python]
enabled = true

[quality.python]
linter = "ruff check"

[doctor.version_floor]
python = "3.11"

[package-sync]
hook-enabled = true

[label_overrides]
Purpose = "Zweck"
)";
    Merged m = merge(text);
    ASSERT_TRUE(m.ok);
    EXPECT_TRUE(m.findings.empty());
    // Starting from the defaults and comparing the whole config also catches a setting that
    // changed without being mentioned in the text.
    Config expected;
    expected.package_enabled = true;
    expected.qel_version = "0.3";
    expected.link_policy = LinkPolicy::Mixed;
    expected.markdown_links = false;
    expected.legacy_tables = DiagnosticPolicy::Allow;
    expected.roots.source_out = "lib";
    expected.excludes = {"build/**"};
    expected.output.test = "{test_out}/{module}_test.{ext}";
    expected.output.overrides = {{"cli/**", "bin/{module}.{ext}", OutputKind::Source}};
    expected.adapters["python"] = true;
    // The text says `linter`, which fills the same field as `lint`.
    expected.quality["python"].lint = CommandSetting::of_command("ruff check");
    expected.doctor_version_floors["python"] = {3, 11, 0};
    expected.package_sync_hook_enabled = true;
    // The text names no command; this is the default that comes with `hook-enabled = true`.
    expected.package_sync_hook = "qel package sync";
    // `Purpose` in the text is stored under its lower-case name.
    expected.label_overrides["purpose"] = "Zweck";
    EXPECT_EQ(m.config, expected);
}

} // namespace
} // namespace qel
