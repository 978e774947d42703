#pragma once

// The records of one language descriptor file. A language exists for qel only through such a
// file; the registry owns the loaded records and hands out copies.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qel {

struct LanguageSection {
    std::string primary_ext;
    std::optional<std::string> vscode_id;
    std::vector<std::string> root_module_markdown_names;

    bool operator==(const LanguageSection&) const = default;
};

struct FileRule {
    bool strip_lang_ext = false;
    std::string prefix;
    std::string suffix;
    std::string extension;

    bool operator==(const FileRule&) const = default;
};

struct FileRules {
    FileRule source;
    FileRule test;

    bool operator==(const FileRules&) const = default;
};

// A document that generates to a fixed path. `kind` and `root` are kept as written; whether
// they make sense is decided when an output rule is resolved.
struct SpecialFileRule {
    std::string match;
    std::string kind;
    std::string output;
    std::optional<std::string> root;

    bool operator==(const SpecialFileRule&) const = default;
};

struct ImportSection {
    std::string style;

    bool operator==(const ImportSection&) const = default;
};

struct LinePattern {
    std::string starts_with;
    std::vector<std::string> contains;

    bool operator==(const LinePattern&) const = default;
};

struct SyntaxSection {
    std::vector<LinePattern> imports;
    std::vector<std::string> top_level_keywords;
    std::vector<std::string> code_block_merge_prefixes;
    std::vector<std::string> comment_prefixes;
    std::vector<std::string> doc_comment_prefixes;
    std::vector<std::string> doc_string_delimiters;

    bool operator==(const SyntaxSection&) const = default;
};

struct ScaffoldSection {
    std::optional<std::string> fence_lang;
    std::string source_body;

    bool operator==(const ScaffoldSection&) const = default;
};

std::string default_path_group();
std::string default_line_group();
std::string default_column_group();
std::string default_message_group();
std::string default_severity_value();

struct DiagnosticCaptureRule {
    std::string pattern;
    std::string path_group = default_path_group();
    std::string line_group = default_line_group();
    std::string column_group = default_column_group();
    std::string message_group = default_message_group();
    std::string severity = default_severity_value();
    std::int64_t line_offset = 0;

    bool operator==(const DiagnosticCaptureRule&) const = default;
};

// A tool's settings as the file gives them: every key may be missing.
struct RawToolBehavior {
    std::optional<std::string> input;
    std::optional<std::string> output;
    std::optional<bool> append_file_arg;
    std::optional<std::vector<DiagnosticCaptureRule>> diagnostics;

    bool operator==(const RawToolBehavior&) const = default;
};

// A tool's settings with defaults filled in. The `_explicit` flags remember which values came
// from the file, so a later layer can tell a default from a value that happens to equal it.
struct ToolBehavior {
    std::string input = "tempfile";
    std::string output = "none";
    std::optional<bool> append_file_arg;
    std::vector<DiagnosticCaptureRule> diagnostics;
    bool input_explicit = false;
    bool output_explicit = false;
    bool append_file_arg_explicit = false;
    bool diagnostics_explicit = false;

    bool operator==(const ToolBehavior&) const = default;
};

ToolBehavior complete_tool_behavior(RawToolBehavior raw);

struct ToolingSection {
    ToolBehavior typecheck;
    ToolBehavior lint;
    ToolBehavior fix;
    ToolBehavior test;

    bool operator==(const ToolingSection&) const = default;
};

struct QualityDefaults {
    std::optional<std::string> typecheck;
    std::optional<std::string> lint;
    std::optional<std::string> fix;
    std::optional<std::string> test;

    bool operator==(const QualityDefaults&) const = default;
};

struct ToolProfile {
    std::string command;
    std::vector<std::string> required;
    std::vector<std::string> optional;

    bool operator==(const ToolProfile&) const = default;
};

// Profile name -> profile, per quality tool.
using ToolProfileMap = std::map<std::string, ToolProfile>;

struct ToolProfiles {
    ToolProfileMap typecheck;
    ToolProfileMap lint;
    ToolProfileMap fix;
    ToolProfileMap test;

    bool operator==(const ToolProfiles&) const = default;
};

struct Descriptor {
    std::string id;
    std::vector<std::string> aliases;
    std::vector<std::string> match_suffixes;
    LanguageSection language;
    FileRules files;
    std::vector<SpecialFileRule> special_files;
    ImportSection imports;
    SyntaxSection syntax;
    ScaffoldSection scaffold;
    ToolingSection tooling;
    QualityDefaults quality_defaults;
    ToolProfiles tool_profiles;

    bool operator==(const Descriptor&) const = default;
};

} // namespace qel
