/*
 * Turns package.json, TOML, pyproject.toml and pubspec.yaml files into PackageMetadata. Each
 * reader loads the text, parses it, settles name and version, and then fills the two dependency
 * maps through a helper for its format. A parse failure is reported against the metadata file and
 * yields none, whereas a dependency section that is absent or of the wrong type just gives an
 * empty map. The readers share no state beyond the diagnostics they append to run_state.
 */
#include "core/package/structured_metadata.hpp"

#include "core/fs.hpp"
#include "core/json_value.hpp"
#include "core/package/metadata_values.hpp"
#include "core/toml_value.hpp"
#include "core/yaml_value.hpp"

namespace qel {

namespace {

void report(RunState& run_state, const std::filesystem::path& path, std::string message) {
    run_state.diagnostics.push_back(Diagnostic::error(path, std::move(message)));
}

// On failure the diagnostic is already recorded, so callers only have to return none.
std::optional<std::string> read_or_report(const std::filesystem::path& path, RunState& run_state) {
    fs::ReadResult read = fs::read_small_text(path);
    if (!read) {
        report(run_state, path, "failed to read package metadata: " + read.error);
        return std::nullopt;
    }
    return std::move(read.text);
}

std::map<std::string, std::string> json_dependency_map(const json::Value* value) {
    std::map<std::string, std::string> out;
    // The null check lets callers pass the result of a lookup straight in: a file without the
    // section has no dependencies, which is no error.
    if (value == nullptr || !value->is_object()) {
        return out;
    }
    for (const auto& [name, entry] : value->object) {
        out.insert_or_assign(name, json_dependency_version(entry));
    }
    return out;
}

std::map<std::string, std::string> toml_dependency_map(const toml::Value* value) {
    std::map<std::string, std::string> out;
    if (value == nullptr || !value->is_table()) {
        return out;
    }
    for (const auto& [name, entry] : value->table) {
        out.insert_or_assign(name, toml_dependency_version(entry));
    }
    return out;
}

std::map<std::string, std::string> requirement_map(const toml::Value* value) {
    std::map<std::string, std::string> out;
    if (value == nullptr || !value->is_array()) {
        return out;
    }
    // Requirements are plain strings here, not key and value pairs, so split_dependency_spec has
    // to separate name and version. Other items are skipped without a diagnostic. If two strings
    // yield the same name, the later one replaces the earlier.
    for (const toml::Value& item : value->array) {
        if (!item.is_string()) {
            continue;
        }
        DependencySpec spec = split_dependency_spec(item.string);
        out.insert_or_assign(std::move(spec.name), std::move(spec.version));
    }
    return out;
}

// Reads `name` and `version` of a TOML table when both are strings.
bool take_name_and_version(const toml::Value* table, PackageMetadata& metadata) {
    if (table == nullptr) {
        return false;
    }
    const toml::Value* name = table->get("name");
    const toml::Value* version = table->get("version");
    // Both values are checked before either is stored, so `metadata` is left untouched when the
    // result is false.
    if (name == nullptr || !name->is_string() || version == nullptr || !version->is_string()) {
        return false;
    }
    metadata.name = name->string;
    metadata.version = version->string;
    return true;
}

std::map<std::string, std::string> yaml_dependency_map(const std::optional<yaml::Node>& value) {
    std::map<std::string, std::string> out;
    if (!value || value->kind() != yaml::Kind::Mapping) {
        return out;
    }
    for (const auto& [key, entry] : value->entries()) {
        // A key that cannot be read as a string has no name to list, so its entry is skipped and
        // the rest of the mapping is still read.
        std::optional<std::string> name = key.as_string();
        if (!name) {
            continue;
        }
        out.insert_or_assign(std::move(*name), yaml_dependency_version(entry));
    }
    return out;
}

} // namespace

std::optional<PackageMetadata> read_node_metadata(const std::filesystem::path& metadata_path,
                                                  RunState& run_state) {
    std::optional<std::string> text = read_or_report(metadata_path, run_state);
    if (!text) {
        return std::nullopt;
    }
    json::ParseResult parsed = json::parse(*text);
    if (!parsed) {
        report(run_state, metadata_path, "failed to parse package.json: " + parsed.error);
        return std::nullopt;
    }
    const json::Value& root = *parsed.value;
    std::optional<std::string> name = root.get_string("name");
    std::optional<std::string> version = root.get_string("version");
    // Both fields are mandatory here, unlike in read_pubspec_metadata, which fills in defaults.
    if (!name || !version) {
        report(run_state, metadata_path, "package metadata requires name and version");
        return std::nullopt;
    }
    PackageMetadata metadata;
    metadata.name = std::move(*name);
    metadata.version = std::move(*version);
    metadata.dependencies = json_dependency_map(root.get("dependencies"));
    metadata.dev_dependencies = json_dependency_map(root.get("devDependencies"));
    return metadata;
}

std::optional<PackageMetadata> read_toml_metadata(const std::filesystem::path& metadata_path,
                                                  const std::vector<std::string>& table_path,
                                                  RunState& run_state) {
    std::optional<std::string> text = read_or_report(metadata_path, run_state);
    if (!text) {
        return std::nullopt;
    }
    toml::ParseResult parsed = toml::parse(*text);
    if (!parsed) {
        report(run_state, metadata_path, "failed to parse TOML package metadata: " + parsed.error);
        return std::nullopt;
    }
    // Wrapping the parsed table in a Value lets the walk below start from the same type that each
    // get() returns. `table` points into `root`, so `root` must stay alive and unchanged while it
    // is used.
    toml::Value root = toml::Value::of_table(std::move(*parsed.root));
    const toml::Value* table = &root;
    std::string joined;
    // Follows the path one key at a time. For the keys "a" and "b", `joined` becomes "a" and then
    // "a.b". The loop goes on after a key is missing, with `table` null, so that the message names
    // the full path. An empty path leaves `table` at the document root.
    for (const std::string& key : table_path) {
        joined += joined.empty() ? key : "." + key;
        table = table != nullptr ? table->get(key) : nullptr;
    }
    PackageMetadata metadata;
    if (!take_name_and_version(table, metadata)) {
        report(run_state, metadata_path,
               "package metadata requires [" + joined + "] name and version");
        return std::nullopt;
    }
    // The dependency tables are taken from the top level of the document, not from the table that
    // holds name and version.
    metadata.dependencies = toml_dependency_map(root.get("dependencies"));
    metadata.dev_dependencies = toml_dependency_map(root.get("dev-dependencies"));
    return metadata;
}

std::optional<PackageMetadata> read_python_metadata(const std::filesystem::path& metadata_path,
                                                    RunState& run_state) {
    std::optional<std::string> text = read_or_report(metadata_path, run_state);
    if (!text) {
        return std::nullopt;
    }
    toml::ParseResult parsed = toml::parse(*text);
    if (!parsed) {
        report(run_state, metadata_path, "failed to parse pyproject.toml: " + parsed.error);
        return std::nullopt;
    }
    const toml::Value* project = toml::find(*parsed.root, "project");
    PackageMetadata metadata;
    if (!take_name_and_version(project, metadata)) {
        report(run_state, metadata_path, "package metadata requires [project] name and version");
        return std::nullopt;
    }
    // `project` cannot be null here, because take_name_and_version returns false for a null table.
    metadata.dependencies = requirement_map(project->get("dependencies"));
    // Only the optional group called "dev" counts as development dependencies; other groups are
    // ignored. A missing group reaches requirement_map as null and gives an empty map.
    const toml::Value* optional = project->get("optional-dependencies");
    metadata.dev_dependencies =
        requirement_map(optional != nullptr ? optional->get("dev") : nullptr);
    return metadata;
}

std::optional<PackageMetadata> read_pubspec_metadata(const std::filesystem::path& metadata_path,
                                                     RunState& run_state) {
    fs::ReadResult read = fs::read_small_text(metadata_path);
    if (!read) {
        return std::nullopt;
    }
    yaml::ParseResult parsed = yaml::parse_single_document(*read.text);
    if (!parsed) {
        report(run_state, metadata_path, "failed to parse pubspec.yaml: " + parsed.error);
        return std::nullopt;
    }
    const yaml::Node& root = *parsed.document;
    PackageMetadata metadata;
    // A missing name or version does not fail this reader. For "work/app/pubspec.yaml" without
    // either, the name becomes "app", after the directory, and the version "0.1.0". The same
    // happens when as_string gives no text for the value.
    std::optional<yaml::Node> name = root.get("name");
    std::optional<std::string> name_text = name ? name->as_string() : std::nullopt;
    metadata.name = name_text ? *name_text : fallback_package_name(metadata_path);
    std::optional<yaml::Node> version = root.get("version");
    std::optional<std::string> version_text = version ? version->as_string() : std::nullopt;
    metadata.version = version_text ? *version_text : std::string(default_package_version);
    // The lookups return optional nodes rather than pointers, and yaml_dependency_map treats an
    // empty one as a section without entries.
    metadata.dependencies = yaml_dependency_map(root.get("dependencies"));
    metadata.dev_dependencies = yaml_dependency_map(root.get("dev_dependencies"));
    return metadata;
}

} // namespace qel
