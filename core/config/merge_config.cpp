/*
 * Applies a TOML document on top of an existing `Config`. Reading a file leads to merging its
 * text, which checks the size and parses, and then to `merge_config_table`, which hands each known
 * table to its own apply function; an already parsed value enters just before that last step. The
 * apply functions act only on keys that are present, so settings of an earlier layer survive. A
 * bad entry adds a finding and the loop goes on; the merge returns false only when the reading,
 * size, syntax or root shape is wrong. Guard objects in the loops give findings their position
 * afterwards.
 */
#include "core/config/merge_config.hpp"

#include "core/config/config_values.hpp"
#include "core/fs.hpp"
#include "core/text.hpp"

#include <array>
#include <string>
#include <utility>

namespace qel {

namespace {

using Path = std::filesystem::path;

std::string ticked(std::string_view text) {
    std::string out = "`";
    out += text;
    out += "`";
    return out;
}

void push_error(const Path& path, std::string message, RunState& run_state) {
    run_state.diagnostics.push_back(Diagnostic::error(path, std::move(message)));
}

// Findings made while one entry of the file is applied sit on it, in the editor and in `check`:
// on its value, or on its key when the key itself is what is wrong. Findings an inner entry
// already placed keep their place.
class EntryPlace {
public:
    // Remembers how many findings exist on entry, so those from `from_` onwards belong to this
    // entry. With 3 on entry and 5 at the end, the findings at indexes 3 and 4 get a position.
    // This relies on findings only being appended meanwhile, and on the value outliving the guard.
    EntryPlace(RunState& run_state, const toml::Value& value)
        : run_state_(run_state), value_(value), from_(run_state.diagnostics.size()) {}
    EntryPlace(const EntryPlace&) = delete;
    EntryPlace& operator=(const EntryPlace&) = delete;
    // Runs on every way out of the scope, including `continue`. Inner guards are destroyed before
    // outer ones, so the most precise position is written first.
    ~EntryPlace() {
        // Falls back to the value's position when the key's is not known.
        toml::Position at = on_key_ && value_.key_at.known() ? value_.key_at : value_.at;
        if (!at.known()) {
            return;
        }
        for (std::size_t i = from_; i < run_state_.diagnostics.size(); ++i) {
            Diagnostic& d = run_state_.diagnostics[i];
            // A finding that already has a line was placed by an inner guard and must not be moved
            // to the outer entry.
            if (!d.line) {
                d.line = at.line;
                d.column = at.column;
            }
        }
    }

    // May be called after the finding was added, since the choice is read only in the destructor.
    void on_key() { on_key_ = true; }

private:
    RunState& run_state_;
    const toml::Value& value_;
    std::size_t from_;
    bool on_key_ = false;
};

// Applied in this order whatever their order in the file, so that of two spellings of one
// table the later one here wins.
constexpr std::array<std::string_view, 14> known_tables = {
    "package",      "authoring", "check",           "checks",         "roots",
    "output",       "adapters",  "quality",         "doctor",         "package_sync",
    "package-sync", "labels",    "label_overrides", "label-overrides"};

bool is_known_table(std::string_view key) {
    for (std::string_view known : known_tables) {
        if (key == known) {
            return true;
        }
    }
    return false;
}

void apply_package(Config& config, const Path& path, const toml::Table& table, RunState& rs) {
    for (const auto& [key, value] : table) {
        EntryPlace here(rs, value);
        if (key == "enabled") {
            // The result is stored even when the type was wrong: `enabled = "yes"` adds an error
            // and sets the flag to false, whatever an earlier layer said.
            config.package_enabled = bool_value(value, path, key, rs);
        } else if (key == "qel_version" || key == "qel-version") {
            config.qel_version = string_value(value, path, key, rs);
        } else if (key == "allow_raw_source") {
            config.allow_raw_source = bool_value(value, path, key, rs);
        } else if (key == "copy_source_assets" || key == "copy-source-assets") {
            config.copy_source_assets = bool_value(value, path, key, rs);
        } else {
            warn_unsupported("package config", key, path, rs);
            here.on_key();
        }
    }
}

void apply_authoring(Config& config, const Path& path, const toml::Table& table, RunState& rs) {
    for (const auto& [key, value] : table) {
        EntryPlace here(rs, value);
        if (key != "link_policy" && key != "link-policy") {
            warn_unsupported("authoring config", key, path, rs);
            here.on_key();
            continue;
        }
        if (!value.is_string()) {
            report_must_be(path, key, "a string", rs);
            // Leaving the round early still destroys `here`, so the error just added gets its
            // position.
            continue;
        }
        // The text must match a policy name exactly. Anything else is an error and leaves the
        // policy as it was.
        if (std::optional<LinkPolicy> policy = parse_link_policy(value.string)) {
            config.link_policy = *policy;
        } else {
            push_error(path, "unsupported link policy " + ticked(value.string), rs);
        }
    }
}

// Ties a key to a member of `Config`, so several spellings can set one field without a branch for
// each.
struct CheckFlag {
    std::string_view key;
    bool Config::*field;
};

// Twenty spellings for eleven fields. The array size is written out, so it has to grow together
// with the rows.
constexpr std::array<CheckFlag, 20> check_flags = {{
    {"code_block_required", &Config::code_block_required},
    {"code_blocks_required", &Config::code_block_required},
    {"code_fences", &Config::code_fence_integrity},
    {"code_fence_integrity", &Config::code_fence_integrity},
    {"duplicate_sections", &Config::duplicate_sections},
    {"duplicate_h2_sections", &Config::duplicate_sections},
    {"links", &Config::markdown_links},
    {"markdown_links", &Config::markdown_links},
    {"import_with_implementation", &Config::imports_with_implementation},
    {"imports_with_implementation", &Config::imports_with_implementation},
    {"top_level_fence_required", &Config::top_level_fence_required},
    {"multiple_top_level_implementations", &Config::top_level_fence_required},
    {"doc_comment_outside_code", &Config::doc_comments_outside_code},
    {"doc_comments_outside_code", &Config::doc_comments_outside_code},
    {"documented_sections", &Config::documented_sections},
    {"documentation_sections", &Config::documented_sections},
    {"documented_exports", &Config::documented_exports},
    {"export_documentation", &Config::documented_exports},
    {"implementation_section_only", &Config::implementation_section_only},
    {"split_source_and_test", &Config::split_source_and_test},
}};

// Returns which member to set rather than a value, so the caller can apply it to its own `Config`.
// A null result means the key is no flag, and the caller goes on to try the policy keys.
bool Config::*check_flag_field(std::string_view key) {
    for (const CheckFlag& flag : check_flags) {
        if (flag.key == key) {
            return flag.field;
        }
    }
    return nullptr;
}

void apply_check(Config& config, const Path& path, const toml::Table& table, RunState& rs) {
    for (const auto& [key, value] : table) {
        EntryPlace here(rs, value);
        if (bool Config::*field = check_flag_field(key)) {
            config.*field = bool_value(value, path, key, rs);
        } else if (key == "legacy_tables") {
            // An invalid policy gives none and the earlier one stays. The boolean flags above
            // differ: a wrongly typed value turns them off.
            if (auto policy = check_diagnostic_policy_value(value, path, key, rs)) {
                config.legacy_tables = *policy;
            }
        } else if (key == "unresolved_module_symbols") {
            if (auto policy = check_diagnostic_policy_value(value, path, key, rs)) {
                config.unresolved_module_symbols = *policy;
            }
        } else {
            warn_unsupported("check config", key, path, rs);
            here.on_key();
        }
    }
}

void apply_roots(Config& config, const Path& path, const toml::Table& table, RunState& rs) {
    for (const auto& [key, value] : table) {
        EntryPlace here(rs, value);
        if (key == "source_md") {
            // The reader accepts only the fixed root, so this assignment can do no more than
            // restate it; any other text is reported and the field keeps its value.
            if (auto root = canonical_root_value(value, path, key, default_source_md_root, rs)) {
                config.roots.source_md = std::move(*root);
            }
        } else if (key == "test_md") {
            if (auto root = canonical_root_value(value, path, key, default_test_md_root, rs)) {
                config.roots.test_md = std::move(*root);
            }
        } else if (key == "source_out") {
            config.roots.source_out = string_value(value, path, key, rs);
        } else if (key == "test_out") {
            config.roots.test_out = string_value(value, path, key, rs);
        } else if (key == "exclude" || key == "excludes") {
            // Replaces the whole list, so a package that states its own excludes does not add to
            // those of the workspace. A value that is no array leaves the list empty.
            config.excludes = string_array_value(value, path, key, rs);
        } else {
            warn_unsupported("roots config", key, path, rs);
            here.on_key();
        }
    }
}

constexpr std::string_view override_array_message =
    "config `output.override` must be an array of tables";

// Builds one rule, or reports why it cannot. `position` counts from 0 and serves only the message,
// so the second table of the array is named `output.override[1]`.
std::optional<OutputOverride> output_override(const toml::Value& element, std::size_t position,
                                              const Path& path, RunState& rs) {
    if (!element.is_table()) {
        push_error(path, std::string(override_array_message), rs);
        return std::nullopt;
    }
    // Kept optional until the end because the keys may come in any order and completeness can be
    // judged only after the loop.
    std::optional<std::string> match;
    std::optional<std::string> pattern;
    std::optional<OutputKind> kind;
    for (const auto& [key, value] : element.table) {
        EntryPlace here(rs, value);
        if (key == "match") {
            match = string_value(value, path, "output.override.match", rs);
        } else if (key == "path") {
            pattern = string_value(value, path, "output.override.path", rs);
        } else if (key == "kind") {
            if (!value.is_string()) {
                report_must_be(path, "output.override.kind", "a string", rs);
            } else if (value.string == "source") {
                kind = OutputKind::Source;
            } else if (value.string == "test") {
                kind = OutputKind::Test;
            } else {
                // Leaves `kind` unset, so `kind = "docs"` yields two errors: this one on the
                // value, and the missing-fields one below, which the caller places on the element.
                report_must_be(path, "output.override.kind", "`source` or `test`", rs);
            }
        } else {
            warn_unsupported("output.override", key, path, rs);
            here.on_key();
        }
    }
    // An empty `match` or `path` counts as not given. That also covers a wrongly typed one, which
    // `string_value` has turned into the empty text.
    if (!match || match->empty() || !pattern || pattern->empty() || !kind) {
        push_error(path,
                   "config `output.override[" + std::to_string(position) +
                       "]` requires `match`, `kind`, and `path`",
                   rs);
        return std::nullopt;
    }
    return OutputOverride{std::move(*match), std::move(*pattern), *kind};
}

void apply_output(Config& config, const Path& path, const toml::Table& table, RunState& rs) {
    for (const auto& [key, value] : table) {
        EntryPlace here(rs, value);
        if (key == "source") {
            config.output.source = string_value(value, path, key, rs);
        } else if (key == "test") {
            config.output.test = string_value(value, path, key, rs);
        } else if (key == "override") {
            // The rules of this layer replace those of the earlier one instead of extending them.
            // The list is cleared before the type check, so a value that is no array also leaves
            // it empty.
            config.output.overrides.clear();
            if (!value.is_array()) {
                push_error(path, std::string(override_array_message), rs);
                continue;
            }
            for (std::size_t i = 0; i < value.array.size(); ++i) {
                // A guard per element puts errors about a whole rule on that rule instead of on
                // the array.
                EntryPlace element(rs, value.array[i]);
                if (auto rule = output_override(value.array[i], i, path, rs)) {
                    config.output.overrides.push_back(std::move(*rule));
                }
            }
        } else {
            warn_unsupported("output config", key, path, rs);
            here.on_key();
        }
    }
}

void apply_adapters(Config& config, const Path& path, const toml::Table& table, RunState& rs) {
    for (const auto& [key, value] : table) {
        EntryPlace here(rs, value);
        std::optional<Lang> lang = lang_from_key(key);
        if (!lang) {
            warn_unsupported("adapter config", key, path, rs);
            here.on_key();
            continue;
        }
        if (!value.is_table()) {
            push_error(path, "adapter config " + ticked(key) + " must be a table", rs);
            continue;
        }
        // Names the language in warnings about inner keys, since the inner key alone would not
        // tell which table it came from.
        const std::string place = "adapter config " + ticked(key);
        for (const auto& [inner, setting] : value.table) {
            EntryPlace inner_place(rs, setting);
            if (inner == "enabled") {
                // An adapter entry appears only when `enabled` is stated; an empty table leaves
                // the map untouched.
                config.adapters[*lang] = bool_value(setting, path, inner, rs);
            } else {
                warn_unsupported(place, inner, path, rs);
                inner_place.on_key();
            }
        }
    }
}

void apply_quality(Config& config, const Path& path, const toml::Table& table, RunState& rs) {
    for (const auto& [key, value] : table) {
        EntryPlace here(rs, value);
        std::optional<Lang> lang = lang_from_key(key);
        if (!lang) {
            warn_unsupported("quality config", key, path, rs);
            here.on_key();
            continue;
        }
        if (!value.is_table()) {
            push_error(path, "quality config " + ticked(key) + " must be a table", rs);
            continue;
        }
        // Finds the entry an earlier layer made, or creates one with default settings, so the keys
        // this table omits keep their values. It comes after the table check, which means a plain
        // value creates no entry but an empty table does.
        QualityConfig& entry = config.quality[*lang];
        const std::string place = "quality config " + ticked(key);
        for (const auto& [inner, setting] : value.table) {
            EntryPlace inner_place(rs, setting);
            if (inner == "type_check" || inner == "type_checker") {
                // The setting is assigned whole, including its default state: with `type_check =
                // ""` a package drops a command set by the workspace and goes back to the
                // descriptor's default.
                entry.type_check = optional_command_setting(setting, path, inner, rs);
            } else if (inner == "lint" || inner == "linter") {
                entry.lint = optional_command_setting(setting, path, inner, rs);
            } else if (inner == "fix" || inner == "fixer") {
                entry.fix = optional_command_setting(setting, path, inner, rs);
            } else if (inner == "test" || inner == "test_runner") {
                entry.test = optional_command_setting(setting, path, inner, rs);
            } else if (inner == "required") {
                // As with the other lists, the stated array replaces the earlier one and is not
                // appended to it.
                entry.required = string_array_value(setting, path, inner, rs);
            } else if (inner == "optional") {
                entry.optional = string_array_value(setting, path, inner, rs);
            } else {
                warn_unsupported(place, inner, path, rs);
                inner_place.on_key();
            }
        }
    }
}

// Takes the raw value, not a table, because its type has not been checked yet. `table_key` is the
// spelling used in the file, so messages repeat what the user wrote.
void apply_version_floors(Config& config, const Path& path, std::string_view table_key,
                          const toml::Value& value, RunState& rs) {
    if (!value.is_table()) {
        report_must_be(path, table_key, "a table", rs);
        return;
    }
    for (const auto& [entry, floor] : value.table) {
        EntryPlace here(rs, floor);
        // Gives messages the full path of the setting, such as `version_floor.python` for an entry
        // named `python`.
        std::string dotted = std::string(table_key) + "." + entry;
        if (!floor.is_string()) {
            report_must_be(path, dotted, "a string", rs);
            continue;
        }
        if (std::optional<DoctorVersionFloor> parsed = parse_version_floor(floor.string)) {
            // Floors merge tool by tool: "3.11" is stored as 3.11.0 for this tool and the others
            // keep theirs. A text that does not parse leaves the earlier floor in place.
            config.doctor_version_floors[entry] = *parsed;
        } else {
            report_must_be(path, dotted, "`x`, `x.y`, or `x.y.z`", rs);
        }
    }
}

void apply_doctor(Config& config, const Path& path, const toml::Table& table, RunState& rs) {
    for (const auto& [key, value] : table) {
        EntryPlace here(rs, value);
        if (key == "required" || key == "optional") {
            // Reported as an error, unlike an unknown key, which only gets a warning, and the
            // message names the setting to use instead.
            push_error(path,
                       "config `doctor." + key + "` is not supported in v1; use `quality.<lang>." +
                           key + "` instead",
                       rs);
        } else if (key == "version_floor" || key == "version-floor") {
            apply_version_floors(config, path, key, value, rs);
        } else {
            warn_unsupported("doctor config", key, path, rs);
            here.on_key();
        }
    }
}

constexpr std::string_view default_package_sync_hook = "qel package sync";

bool is_hook_command_key(std::string_view key) {
    return key == "hook" || key == "post_hook" || key == "post_command" || key == "post-command" ||
           key == "hook_command" || key == "hook-command";
}

void apply_package_sync(Config& config, const Path& path, const toml::Table& table, RunState& rs) {
    for (const auto& [key, value] : table) {
        EntryPlace here(rs, value);
        if (is_hook_command_key(key)) {
            config.package_sync_hook = string_value(value, path, key, rs);
        } else if (key == "hook_enabled" || key == "hook-enabled") {
            config.package_sync_hook_enabled = bool_value(value, path, key, rs);
            // Fills in the default command only when no layer has given one so far. A hook key
            // visited later in this table still overwrites it, so the order of the two keys does
            // not matter.
            if (config.package_sync_hook_enabled && !config.package_sync_hook) {
                config.package_sync_hook = std::string(default_package_sync_hook);
            }
        } else {
            warn_unsupported("package sync config", key, path, rs);
            here.on_key();
        }
    }
}

void apply_labels(Config& config, const Path& path, const toml::Table& table, RunState& rs) {
    for (const auto& [key, value] : table) {
        EntryPlace here(rs, value);
        // Lower-cased so that `Purpose` and `purpose` address the same override. The messages keep
        // the key as it was typed.
        std::string label = ascii_lower(key);
        // An unknown label is an error, where unknown keys of the other tables are warnings.
        if (!is_supported_label(label)) {
            push_error(path, "unsupported label override " + ticked(key), rs);
            here.on_key();
            continue;
        }
        config.label_overrides[label] = string_value(value, path, key, rs);
    }
}

void apply_table(Config& config, const Path& path, std::string_view name, const toml::Table& table,
                 RunState& rs) {
    if (name == "package") {
        apply_package(config, path, table, rs);
    } else if (name == "authoring") {
        apply_authoring(config, path, table, rs);
    } else if (name == "check" || name == "checks") {
        apply_check(config, path, table, rs);
    } else if (name == "roots") {
        apply_roots(config, path, table, rs);
    } else if (name == "output") {
        apply_output(config, path, table, rs);
    } else if (name == "adapters") {
        apply_adapters(config, path, table, rs);
    } else if (name == "quality") {
        apply_quality(config, path, table, rs);
    } else if (name == "doctor") {
        apply_doctor(config, path, table, rs);
    } else if (name == "package_sync" || name == "package-sync") {
        apply_package_sync(config, path, table, rs);
    } else {
        // Takes the three spellings of the labels table. A name added to `known_tables` without a
        // branch here would also land in this case and be read as labels.
        apply_labels(config, path, table, rs);
    }
}

// Works in two passes: the first walks the file's own entries and warns about unknown names, the
// second walks `known_tables` and applies what it finds. With both `check` and `checks` present,
// `check` is applied first and `checks` then overrides the keys they share.
void merge_config_table(Config& config, const Path& path, const toml::Table& root, RunState& rs) {
    for (const auto& [key, value] : root) {
        if (!is_known_table(key)) {
            EntryPlace here(rs, value);
            rs.diagnostics.push_back(
                Diagnostic::warning(path, "ignoring unsupported config table " + ticked(key)));
            here.on_key();
        }
    }
    for (std::string_view name : known_tables) {
        const toml::Value* value = toml::find(root, name);
        // A known name holding a plain value carries no settings; it is not worth a message.
        if (value && value->is_table()) {
            apply_table(config, path, name, value->table, rs);
        }
    }
}

} // namespace

// Entry point for a document that is already parsed. When the root is no table, the configuration
// is left untouched.
bool merge_config_value(Config& config, const Path& path, const toml::Value& root,
                        RunState& run_state) {
    if (!root.is_table()) {
        push_error(path, "qel.config.toml must contain TOML tables", run_state);
        return false;
    }
    merge_config_table(config, path, root.table, run_state);
    return true;
}

bool merge_config_text(Config& config, const Path& path, std::string_view text,
                       RunState& run_state) {
    // Text of an open editor buffer has not been through the file reader's limit.
    if (text.size() > fs::max_small_file_size) {
        push_error(path,
                   "failed to read config: " +
                       fs::too_large_text(text.size(), fs::max_small_file_size),
                   run_state);
        return false;
    }
    toml::ParseResult parsed = toml::parse(text);
    // Nothing has been written to `config` up to this point, so a syntax error leaves it exactly
    // as it was.
    if (!parsed) {
        push_error(path, "failed to parse qel.config.toml: " + parsed.error, run_state);
        // `back()` is the error pushed just above, so nothing may be added between the two. The
        // position is set by hand because there is no parsed value for a guard to take it from.
        if (parsed.error_at.known()) {
            run_state.diagnostics.back().line = parsed.error_at.line;
            run_state.diagnostics.back().column = parsed.error_at.column;
        }
        return false;
    }
    merge_config_table(config, path, *parsed.root, run_state);
    return true;
}

// A failed read is reported without a line, since there is no text to point into. On success the
// result is that of the text merge, so false can also mean a size or syntax error.
bool merge_config_file(Config& config, const Path& path, RunState& run_state) {
    fs::ReadResult read = fs::read_small_text(path);
    if (!read) {
        push_error(path, "failed to read config: " + read.error, run_state);
        return false;
    }
    return merge_config_text(config, path, *read.text, run_state);
}

} // namespace qel
