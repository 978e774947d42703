/*
 * Turns the TOML text of a manifest into a struct, and looks below a package root for the files
 * that the struct names. Decoding reads field after field without stopping, while one error object
 * gathers what went wrong and is asked at the end. The file checks go by names and existence and
 * keep no state, so one manifest can be used for many roots.
 */
#include "core/package_manager/manifest.hpp"

#include "core/descriptor/toml_fields.hpp"
#include "core/fs.hpp"
#include "core/paths.hpp"
#include "core/toml_value.hpp"

#include <algorithm>
#include <utility>

namespace qel {

namespace {

std::vector<std::string> string_list(TomlFields& fields, std::string_view key) {
    return fields.optional_string_list(key).value_or(std::vector<std::string>{});
}

PackageManagerCommands read_commands(TomlFields fields) {
    PackageManagerCommands out;
    out.install = fields.optional_string("install");
    out.build = fields.optional_string("build");
    out.typecheck = fields.optional_string("typecheck");
    out.lint = fields.optional_string("lint");
    out.test = fields.optional_string("test");
    return out;
}

// The first match of `prefix*suffix` among the names in `root` itself, in path order. The
// suffix is taken literally, even when it holds another `*`.
std::optional<std::filesystem::path> first_wildcard_match(const std::filesystem::path& root,
                                                          std::string_view prefix,
                                                          std::string_view suffix) {
    // A root that cannot be listed counts as one without a match.
    fs::ListResult listing = fs::list_dir(root);
    if (!listing) {
        return std::nullopt;
    }
    std::optional<std::filesystem::path> best;
    for (const fs::DirEntry& entry : *listing.entries) {
        std::optional<std::string> name = file_name_utf8(entry.path);
        // The star stands between prefix and suffix, so they may not overlap: "a*a" does not
        // match a file named "a".
        if (!name || name->size() < prefix.size() + suffix.size() || !name->starts_with(prefix) ||
            !name->ends_with(suffix)) {
            continue;
        }
        // The order of the listing is not relied on, so the smallest path is kept: with `b.csproj`
        // and `a.csproj` present, `*.csproj` gives `a.csproj`.
        if (!best || path_less(entry.path, *best)) {
            best = entry.path;
        }
    }
    return best;
}

// An empty name would name the package root itself, and the file system would cut a name at
// a NUL byte; neither names a file of the package.
bool names_no_file(std::string_view entry) {
    return entry.empty() || entry.find('\0') != std::string_view::npos;
}

} // namespace

std::optional<std::filesystem::path>
PackageManagerManifest::metadata_path(const std::filesystem::path& root) const {
    // The order of the entries decides, not the order of the files: a later entry is looked at
    // only when the earlier ones found nothing.
    for (const std::string& entry : metadata_files) {
        if (names_no_file(entry)) {
            continue;
        }
        std::size_t star = entry.find('*');
        if (star == std::string::npos) {
            std::filesystem::path candidate = root / entry;
            if (fs::exists(candidate)) {
                return candidate;
            }
            continue;
        }
        std::string_view text(entry);
        // For `*.csproj` the star is at 0, which makes the prefix empty and the suffix `.csproj`.
        if (auto match = first_wildcard_match(root, text.substr(0, star), text.substr(star + 1))) {
            return match;
        }
    }
    return std::nullopt;
}

std::size_t
PackageManagerManifest::detected_lockfile_count(const std::filesystem::path& root) const {
    // Lock file names are taken literally, so a `*` is no wildcard here. An entry listed twice
    // counts twice.
    return static_cast<std::size_t>(
        std::count_if(lockfiles.begin(), lockfiles.end(), [&](const std::string& entry) {
            return !names_no_file(entry) && fs::exists(root / entry);
        }));
}

PackageManagerManifestParseResult parse_package_manager_manifest(std::string_view text) {
    toml::ParseResult parsed = toml::parse(text);
    if (!parsed) {
        return {std::nullopt, parsed.error, parsed.error_at, {}};
    }
    // A failed field does not end the decoding, so `out` may be incomplete until `failed()` has
    // been asked and must not be handed out before that.
    DecodeError error;
    TomlFields root(*parsed.root, "", error);

    PackageManagerManifest out;
    out.id = root.required_string("id");
    out.aliases = string_list(root, "aliases");
    out.display_name = root.required_string("display_name");
    out.lang = root.optional_string("lang").value_or("");
    out.metadata_files = string_list(root, "metadata_files");
    out.lockfiles = string_list(root, "lockfiles");
    out.metadata_reader = root.optional_string("metadata_reader").value_or("");
    if (auto commands = root.optional_table("commands")) {
        out.commands = read_commands(*commands);
    }
    // The field reader gives the value without its position, so the key is looked up again; a
    // missing key leaves the default position.
    if (const toml::Value* lang = toml::find(*parsed.root, "lang")) {
        out.lang_at = lang->at;
    }
    if (const toml::Value* reader = toml::find(*parsed.root, "metadata_reader")) {
        out.metadata_reader_at = reader->at;
    }

    // Unknown keys are passed on only with an accepted manifest; a rejected file carries just its
    // error and position.
    if (error.failed()) {
        return {std::nullopt, *error.message, error.at, {}};
    }
    return {std::move(out), {}, {}, error.unknown_keys()};
}

} // namespace qel
