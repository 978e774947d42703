#pragma once

// The in-memory form of a `qel.config.toml`, with the defaults a package gets when no file
// says otherwise. Plain values throughout: configurations are copied out of the shared
// workspace state before every merge.

#include "core/diagnostics.hpp"
#include "core/lang.hpp"
#include "core/output_kind.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qel {

inline constexpr std::string_view default_source_md_root = ".qel/source";
inline constexpr std::string_view default_test_md_root = ".qel/test";

struct Roots {
    // The two Markdown roots are fixed; a file may only restate them.
    std::string source_md{default_source_md_root};
    std::string test_md{default_test_md_root};
    std::string source_out = "src";
    std::string test_out = "tests";

    bool operator==(const Roots&) const = default;
};

// One `[[output.override]]` rule.
struct OutputOverride {
    std::string match; // glob over the document's module path
    std::string path;  // output path pattern
    OutputKind kind = OutputKind::Source;

    bool operator==(const OutputOverride&) const = default;
};

struct OutputConfig {
    std::optional<std::string> source;
    std::optional<std::string> test;
    std::vector<OutputOverride> overrides;

    bool operator==(const OutputConfig&) const = default;
};

// A quality command: the descriptor's default (no text, not disabled), switched off
// (disabled), or an explicit command (text).
struct CommandSetting {
    std::optional<std::string> command;
    bool disabled = false;

    static CommandSetting default_state() { return {}; }
    static CommandSetting disabled_state() { return {std::nullopt, true}; }
    static CommandSetting of_command(std::string text) { return {std::move(text), false}; }

    bool operator==(const CommandSetting&) const = default;
};

struct QualityConfig {
    CommandSetting type_check;
    CommandSetting lint;
    CommandSetting fix;
    CommandSetting test;
    std::vector<std::string> required;
    std::vector<std::string> optional;

    bool operator==(const QualityConfig&) const = default;
};

// A minimum tool version; missing components are 0.
struct DoctorVersionFloor {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;

    bool operator==(const DoctorVersionFloor&) const = default;
};

enum class LinkPolicy { WikiOnly, MarkdownOnly, Mixed };

// "wiki-only", "markdown-only", "mixed".
std::string_view link_policy_name(LinkPolicy policy);
std::optional<LinkPolicy> parse_link_policy(std::string_view text);

// "warn", "error", "allow".
std::string_view diagnostic_policy_name(DiagnosticPolicy policy);
std::optional<DiagnosticPolicy> parse_diagnostic_policy(std::string_view text);

struct Config {
    std::optional<std::string> qel_version;
    Roots roots;
    OutputConfig output;
    std::unordered_map<std::string, DoctorVersionFloor> doctor_version_floors;
    std::unordered_map<Lang, bool> adapters;
    std::unordered_map<Lang, QualityConfig> quality;
    std::vector<std::string> excludes;
    std::optional<std::string> package_sync_hook;
    // Lower-case label -> extra heading title for that label.
    std::unordered_map<std::string, std::string> label_overrides;
    bool package_enabled = false;
    bool allow_raw_source = false;
    bool copy_source_assets = true;

    // Switches for the document rules of the same names.
    bool code_block_required = true;
    bool code_fence_integrity = true;
    bool duplicate_sections = true;
    bool markdown_links = true;
    bool imports_with_implementation = true;
    bool top_level_fence_required = true;
    bool doc_comments_outside_code = true;
    bool documented_sections = true;
    bool documented_exports = true;
    bool implementation_section_only = true;
    bool split_source_and_test = true;

    DiagnosticPolicy legacy_tables = DiagnosticPolicy::Warn;
    DiagnosticPolicy unresolved_module_symbols = DiagnosticPolicy::Warn;
    bool package_sync_hook_enabled = false;
    LinkPolicy link_policy = LinkPolicy::WikiOnly;

    bool operator==(const Config&) const = default;
};

} // namespace qel
