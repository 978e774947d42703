/*
 * Reads one language descriptor from TOML, either strictly through parse_descriptor or leniently
 * through salvage_descriptor_claim. On the strict path, small readers fill one struct per table
 * and return it without any sign of failure; parse_descriptor looks at its DecodeError once, after
 * all sections are read, and then keeps or drops the whole result. The lenient path does not use
 * those readers: it walks the parsed values, or scans single lines when the text is not TOML, and
 * gathers the id and keys the text mentions.
 */
#include "core/descriptor/descriptor_parse.hpp"

#include "core/descriptor/toml_fields.hpp"
#include "core/toml_value.hpp"

#include "core/text.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace qel {

namespace {

// An absent key gives an empty list, so the readers below need not tell "not given" from "given as
// empty".
std::vector<std::string> string_list(TomlFields& fields, std::string_view key) {
    return fields.optional_string_list(key).value_or(std::vector<std::string>{});
}

LanguageSection read_language(TomlFields fields) {
    LanguageSection out;
    out.primary_ext = fields.required_string("primary_ext");
    out.vscode_id = fields.optional_string("vscode_id");
    out.root_module_markdown_names = string_list(fields, "root_module_markdown_names");
    return out;
}

// Only `extension` is required; the other fields fall back to no stripping and empty affixes.
FileRule read_file_rule(TomlFields fields) {
    FileRule out;
    out.strip_lang_ext = fields.optional_bool("strip_lang_ext").value_or(false);
    out.prefix = fields.optional_string("prefix").value_or("");
    out.suffix = fields.optional_string("suffix").value_or("");
    out.extension = fields.required_string("extension");
    return out;
}

// Both tables are required, yet a missing one just leaves its rule at the defaults here. The
// checks avoid dereferencing an empty optional; the rejection itself waits for the end of
// parse_descriptor.
FileRules read_files(TomlFields fields) {
    FileRules out;
    if (auto source = fields.required_table("source")) {
        out.source = read_file_rule(*source);
    }
    if (auto test = fields.required_table("test")) {
        out.test = read_file_rule(*test);
    }
    return out;
}

SpecialFileRule read_special_file(TomlFields fields) {
    SpecialFileRule out;
    out.match = fields.required_string("match");
    out.kind = fields.required_string("kind");
    out.output = fields.required_string("output");
    out.root = fields.optional_string("root");
    return out;
}

LinePattern read_line_pattern(TomlFields fields) {
    LinePattern out;
    out.starts_with = fields.required_string("starts_with");
    out.contains = string_list(fields, "contains");
    return out;
}

// The section may omit any of its keys, but each `imports` entry that is present needs a
// `starts_with`.
SyntaxSection read_syntax(TomlFields fields) {
    SyntaxSection out;
    if (auto imports = fields.optional_table_array("imports")) {
        for (TomlFields& item : *imports) {
            out.imports.push_back(read_line_pattern(item));
        }
    }
    out.top_level_keywords = string_list(fields, "top_level_keywords");
    out.code_block_merge_prefixes = string_list(fields, "code_block_merge_prefixes");
    out.comment_prefixes = string_list(fields, "comment_prefixes");
    out.doc_comment_prefixes = string_list(fields, "doc_comment_prefixes");
    out.doc_string_delimiters = string_list(fields, "doc_string_delimiters");
    return out;
}

ScaffoldSection read_scaffold(TomlFields fields) {
    ScaffoldSection out;
    out.fence_lang = fields.optional_string("fence_lang");
    out.source_body = fields.optional_string("source_body").value_or("");
    return out;
}

// Only `pattern` is required. The group names and the severity fall back to the shared default
// functions, so a rule using the default group names can consist of a pattern alone.
DiagnosticCaptureRule read_capture_rule(TomlFields fields) {
    DiagnosticCaptureRule out;
    out.pattern = fields.required_string("pattern");
    out.path_group = fields.optional_string("path_group").value_or(default_path_group());
    out.line_group = fields.optional_string("line_group").value_or(default_line_group());
    out.column_group = fields.optional_string("column_group").value_or(default_column_group());
    out.message_group = fields.optional_string("message_group").value_or(default_message_group());
    out.severity = fields.optional_string("severity").value_or(default_severity_value());
    out.line_offset = fields.optional_integer("line_offset").value_or(0);
    return out;
}

// Values are passed on without filling in defaults, so that complete_tool_behavior can still see
// which ones the file left out.
RawToolBehavior read_raw_tool_behavior(TomlFields fields) {
    RawToolBehavior raw;
    raw.input = fields.optional_string("input");
    raw.output = fields.optional_string("output");
    raw.append_file_arg = fields.optional_bool("append_file_arg");
    if (auto rules = fields.optional_table_array("diagnostics")) {
        std::vector<DiagnosticCaptureRule> out;
        for (TomlFields& item : *rules) {
            out.push_back(read_capture_rule(item));
        }
        raw.diagnostics = std::move(out);
    }
    return raw;
}

// A table that is present, even an empty one, goes through complete_tool_behavior, while an absent
// one gives a plain ToolBehavior. Defaults therefore come from two places, and a change to one
// does not reach the other.
ToolBehavior read_tool(TomlFields& fields, std::string_view key) {
    if (auto tool = fields.optional_table(key)) {
        return complete_tool_behavior(read_raw_tool_behavior(*tool));
    }
    return ToolBehavior{};
}

ToolingSection read_tooling(TomlFields fields) {
    ToolingSection out;
    out.typecheck = read_tool(fields, "typecheck");
    out.lint = read_tool(fields, "lint");
    out.fix = read_tool(fields, "fix");
    out.test = read_tool(fields, "test");
    return out;
}

QualityDefaults read_quality_defaults(TomlFields fields) {
    QualityDefaults out;
    out.typecheck = fields.optional_string("typecheck");
    out.lint = fields.optional_string("lint");
    out.fix = fields.optional_string("fix");
    out.test = fields.optional_string("test");
    return out;
}

ToolProfile read_tool_profile(TomlFields fields) {
    ToolProfile out;
    out.command = fields.required_string("command");
    out.required = string_list(fields, "required");
    out.optional = string_list(fields, "optional");
    return out;
}

// The keys of the table are profile names chosen by the descriptor, so they are iterated instead
// of looked up: `[tool_profiles.lint.strict]` ends up in the `lint` map under `strict`.
ToolProfileMap read_profile_map(TomlFields& fields, std::string_view key) {
    ToolProfileMap out;
    if (auto profiles = fields.optional_table(key)) {
        for (auto& [name, profile] : profiles->table_values()) {
            out.emplace(name, read_tool_profile(profile));
        }
    }
    return out;
}

ToolProfiles read_tool_profiles(TomlFields fields) {
    ToolProfiles out;
    out.typecheck = read_profile_map(fields, "typecheck");
    out.lint = read_profile_map(fields, "lint");
    out.fix = read_profile_map(fields, "fix");
    out.test = read_profile_map(fields, "test");
    return out;
}

} // namespace

DescriptorParseResult parse_descriptor(std::string_view text) {
    toml::ParseResult parsed = toml::parse(text);
    // Without a parsed root there is nothing to read, so a syntax error returns here with its own
    // position.
    if (!parsed) {
        return {std::nullopt, parsed.error, parsed.error_at, {}};
    }
    DecodeError error;
    TomlFields root(*parsed.root, "", error);

    Descriptor out;
    out.id = root.required_string("id");
    out.aliases = string_list(root, "aliases");
    out.match_suffixes = string_list(root, "match_suffixes");
    if (auto language = root.required_table("language")) {
        out.language = read_language(*language);
    }
    if (auto files = root.required_table("files")) {
        out.files = read_files(*files);
    }
    if (auto special = root.optional_table_array("special_files")) {
        for (TomlFields& item : *special) {
            out.special_files.push_back(read_special_file(item));
        }
    }
    // Not the same as the `imports` array inside `syntax`: this table carries only a style, that
    // one carries line patterns.
    if (auto imports = root.optional_table("imports")) {
        out.imports.style = imports->optional_string("style").value_or("");
    }
    if (auto syntax = root.optional_table("syntax")) {
        out.syntax = read_syntax(*syntax);
    }
    if (auto scaffold = root.optional_table("scaffold")) {
        out.scaffold = read_scaffold(*scaffold);
    }
    if (auto tooling = root.optional_table("tooling")) {
        out.tooling = read_tooling(*tooling);
    }
    if (auto quality = root.optional_table("quality_defaults")) {
        out.quality_defaults = read_quality_defaults(*quality);
    }
    if (auto profiles = root.optional_table("tool_profiles")) {
        out.tool_profiles = read_tool_profiles(*profiles);
    }

    // This check has to stay after the last section is read, because the readers above return
    // partly filled structs when something is wrong and only this test keeps such a descriptor
    // from reaching the caller.
    if (error.failed()) {
        return {std::nullopt, *error.message, error.at, {}};
    }
    // Unknown keys travel beside the descriptor, so the caller can mention them and still use it.
    return {std::move(out), {}, {}, error.unknown_keys()};
}

namespace {

// Keeps the claimed keys free of blanks and repeats, in order of first mention: id `abc` with
// aliases `abc` and `xyz` gives `abc`, `xyz`.
void add_claim_key(DescriptorClaim& claim, std::string key) {
    if (!is_blank(key) &&
        std::find(claim.keys.begin(), claim.keys.end(), key) == claim.keys.end()) {
        claim.keys.push_back(std::move(key));
    }
}

// Accepts null so that a lookup result can be passed straight in. Nested arrays are flattened and
// values of other types are passed over: `["a", 3, ["b"]]` claims `a` and `b`. A lone string is
// taken where the format wants a list.
void claim_strings(DescriptorClaim& claim, const toml::Value* value) {
    if (value == nullptr) {
        return;
    }
    if (value->is_string()) {
        add_claim_key(claim, value->string);
    }
    if (value->is_array()) {
        for (const toml::Value& item : value->array) {
            claim_strings(claim, &item);
        }
    }
}

// The quoted strings of one line's value, as far as they can be told apart without a parser.
std::vector<std::string> quoted_strings(std::string_view rest) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < rest.size()) {
        char quote = rest[i];
        // Quoted stretches are skipped whole further down, so a `#` seen here is outside quotes
        // and starts a comment: `"a#b" # "c"` yields only `a#b`.
        if (quote == '#') {
            break;
        }
        if (quote != '"' && quote != '\'') {
            ++i;
            continue;
        }
        std::size_t end = rest.find(quote, i + 1);
        // An unclosed quote ends the scan but keeps what was found before it: `["a", "b` yields
        // `a`.
        if (end == std::string_view::npos) {
            break;
        }
        out.emplace_back(rest.substr(i + 1, end - i - 1));
        i = end + 1;
    }
    return out;
}

} // namespace

// Each key is looked up and type-checked separately, so a wrong type in one, which makes
// parse_descriptor reject the file, does not cost the claim the others.
DescriptorClaim salvage_descriptor_claim(std::string_view text) {
    DescriptorClaim claim;
    if (toml::ParseResult parsed = toml::parse(text)) {
        const toml::Table& root = *parsed.root;
        if (const toml::Value* id = toml::find(root, "id"); id != nullptr && id->is_string()) {
            claim.id = id->string;
        }
        claim_strings(claim, toml::find(root, "id"));
        claim_strings(claim, toml::find(root, "aliases"));
        claim_strings(claim, toml::find(root, "match_suffixes"));
        if (const toml::Value* language = toml::find(root, "language")) {
            claim_strings(claim, language->get("primary_ext"));
        }
        return claim;
    }
    // The text does not parse, so look for the lines that usually carry these keys.
    static const std::array<std::string_view, 4> claim_keys = {"id", "aliases", "match_suffixes",
                                                               "primary_ext"};
    // Table headers are not tracked, so a key counts in whichever table it stands. Only strings on
    // the same line as the key are seen.
    for (std::string_view line : split_lines(text)) {
        std::string_view rest = trim(line);
        for (std::string_view key : claim_keys) {
            if (!rest.starts_with(key)) {
                continue;
            }
            std::string_view after = trim_start(rest.substr(key.size()));
            // Demanding `=` right after the key keeps out longer names that begin the same way:
            // `identifier = "x"` starts with `id`, but what follows is `entifier`.
            if (!after.starts_with('=')) {
                continue;
            }
            std::vector<std::string> values = quoted_strings(after.substr(1));
            // The first `id` line with a quoted value names the language; later ones only add
            // keys. This must run before the loop below, which moves the strings out of `values`.
            if (key == "id" && claim.id.empty() && !values.empty()) {
                claim.id = values.front();
            }
            for (std::string& value : values) {
                add_claim_key(claim, std::move(value));
            }
        }
    }
    return claim;
}

} // namespace qel
