/*
 * Pulls a package's name, version and, for some formats, dependencies out of build files by
 * running regular expressions over the whole text, with no parser behind them. Each reader loads
 * its file first and gives none when that fails; once the text is there a result follows, since a
 * missing name or version falls back to the directory name or the default version. The Zig, Meson,
 * .NET and gemspec readers share one helper for this, while CMake needs its own version search and
 * Conan takes both values from the generic reader.
 */
#include "core/package/text_metadata.hpp"

#include "core/fs.hpp"
#include "core/package/metadata_values.hpp"
#include "core/text.hpp"

#include <string>
#include <string_view>

namespace qel {

namespace {

// Name and version from the first pattern of each list that captures, else the directory name
// and the default version.
PackageMetadata named(const std::filesystem::path& metadata_path, std::string_view text,
                      const std::vector<std::string_view>& name_patterns,
                      const std::vector<std::string_view>& version_patterns) {
    PackageMetadata metadata;
    std::optional<std::string> name = capture_first(text, name_patterns);
    metadata.name = name ? std::move(*name) : fallback_package_name(metadata_path);
    std::optional<std::string> version = capture_first(text, version_patterns);
    metadata.version = version ? std::move(*version) : std::string(default_package_version);
    return metadata;
}

std::optional<PackageMetadata> read_gemspec(const std::filesystem::path& path) {
    fs::ReadResult read = fs::read_text(path);
    if (!read) {
        return std::nullopt;
    }
    // What stands before the dot does not matter, so `spec.name = "demo"` and `s.name = 'demo'`
    // both give `demo`. The version has to be a quoted literal; an assignment from a constant,
    // such as `s.version = Demo::VERSION`, does not match.
    return named(path, *read.text, {R"re(\.name\s*=\s*['"]([^'"]+)['"])re"},
                 {R"re(\.version\s*=\s*['"]([^'"]+)['"])re"});
}

// The comparison is exact, including case. A file called just `.gemspec` has an empty extension
// for std::filesystem, so it is not taken for one.
bool is_gemspec(const std::filesystem::path& path) {
    return path.extension() == ".gemspec";
}

// Nearly every CMakeLists.txt opens with `cmake_minimum_required(VERSION 3.20)`, before
// `project(... VERSION ...)`; that version (and a `cmake_policy(VERSION ...)`) is CMake's, not
// the package's, so such calls are stepped over whole and the first other VERSION counts.
constexpr std::string_view cmake_version_pattern =
    R"re((?i:cmake_minimum_required|cmake_policy)\s*\([^)]*\)|VERSION\s+([^\s\)]+))re";

// Goes through the matches in text order. The pattern's one capture group is unset for a
// stepped-over call, and returning true then moves on to the next match; the first set group ends
// the walk. With `cmake_minimum_required(VERSION 3.20)` and then `project(demo VERSION 1.4.2)`,
// the first match captures nothing and the second gives `1.4.2`.
std::optional<std::string> cmake_version(std::string_view text) {
    std::optional<std::string> version;
    for_each_capture(text, cmake_version_pattern, [&](const auto& groups) {
        if (!groups[0]) {
            return true;
        }
        version = std::string(trim(*groups[0]));
        return false;
    });
    return version;
}

} // namespace

std::optional<PackageMetadata> read_zig_metadata(const std::filesystem::path& metadata_path,
                                                 RunState&) {
    fs::ReadResult read = fs::read_text(metadata_path);
    if (!read) {
        return std::nullopt;
    }
    return named(metadata_path, *read.text, {R"re(\.name\s*=\s*"([^"]+)")re"},
                 {R"re(\.version\s*=\s*"([^"]+)")re"});
}

std::optional<PackageMetadata> read_cmake_metadata(const std::filesystem::path& metadata_path,
                                                   RunState&) {
    fs::ReadResult read = fs::read_text(metadata_path);
    if (!read) {
        return std::nullopt;
    }
    const std::string& text = *read.text;
    PackageMetadata metadata;
    // The name ends at white space or the closing parenthesis, so `project(demo VERSION 1.4.2)`
    // gives `demo`. `PROJECT_NAME` counts only when no `project(` call captures.
    std::optional<std::string> name = capture_first(
        text, {R"re(project\(([^\s\)]+))re", R"re(set\(PROJECT_NAME\s+([^\s\)]+))re"});
    metadata.name = name ? std::move(*name) : fallback_package_name(metadata_path);
    std::optional<std::string> version = cmake_version(text);
    metadata.version = version ? std::move(*version) : std::string(default_package_version);
    // Whatever follows the name is not read: `find_package(Boost 1.80 REQUIRED)` records `Boost`
    // alone. The callback returns true throughout so that the walk reaches the last call, and a
    // package named twice keeps one entry.
    for_each_capture(text, R"re(find_package\(([^\s\)]+))re", [&](const auto& groups) {
        if (groups[0]) {
            metadata.dependencies.insert_or_assign(std::string(trim(*groups[0])), std::string());
        }
        return true;
    });
    return metadata;
}

std::optional<PackageMetadata> read_meson_metadata(const std::filesystem::path& metadata_path,
                                                   RunState&) {
    fs::ReadResult read = fs::read_text(metadata_path);
    if (!read) {
        return std::nullopt;
    }
    // For `project('demo', 'c', version : '0.2')` this gives `demo` and `0.2`.
    return named(metadata_path, *read.text, {R"re(project\(['"]([^'"]+)['"])re"},
                 {R"re(version\s*:\s*['"]([^'"]+)['"])re"});
}

std::optional<PackageMetadata> read_conan_metadata(const std::filesystem::path& metadata_path,
                                                   RunState& run_state) {
    fs::ReadResult read = fs::read_text(metadata_path);
    if (!read) {
        return std::nullopt;
    }
    // The generic reader is given the directory, so the text read above serves for the
    // dependencies alone.
    PackageMetadata metadata = read_generic_metadata(metadata_path.parent_path(), run_state);
    for (std::string_view line : split_lines(*read.text)) {
        std::size_t slash = line.find('/');
        if (slash == std::string_view::npos) {
            continue;
        }
        // The split is at the first slash: `zlib/1.3.1` gives `zlib` with version `1.3.1`, and
        // anything after a further slash stays in the version. When a name comes up again, the
        // later line replaces the earlier version.
        metadata.dependencies.insert_or_assign(std::string(trim(line.substr(0, slash))),
                                               std::string(trim(line.substr(slash + 1))));
    }
    return metadata;
}

std::optional<PackageMetadata> read_dotnet_metadata(const std::filesystem::path& metadata_path,
                                                    RunState&) {
    fs::ReadResult read = fs::read_text(metadata_path);
    if (!read) {
        return std::nullopt;
    }
    PackageMetadata metadata = named(
        metadata_path, *read.text,
        {R"re(<AssemblyName>([^<]+)</AssemblyName>)re", R"re(<PackageId>([^<]+)</PackageId>)re"},
        {R"re(<Version>([^<]+)</Version>)re"});
    // `[^>]*` cannot run past the end of a tag, so a reference without a `Version` attribute is
    // left out instead of picking up the version of the next one.
    for_each_capture(*read.text,
                     R"re(<PackageReference[^>]*Include="([^"]+)"[^>]*Version="([^"]+)"[^>]*/?>)re",
                     [&](const auto& groups) {
                         if (groups[0] && groups[1]) {
                             metadata.dependencies.insert_or_assign(std::string(trim(*groups[0])),
                                                                    std::string(trim(*groups[1])));
                         }
                         return true;
                     });
    return metadata;
}

// A metadata file that is itself a gemspec settles the matter: if it cannot be read the answer is
// none, and `root` is not searched. For another file, a failed listing, a directory without
// gemspecs and one with only unreadable gemspecs all end in the generic reader.
std::optional<PackageMetadata> read_bundler_metadata(const std::filesystem::path& root,
                                                     const std::filesystem::path& metadata_path,
                                                     RunState& run_state) {
    if (is_gemspec(metadata_path)) {
        return read_gemspec(metadata_path);
    }
    if (fs::ListResult listed = fs::list_dir(root)) {
        for (const fs::DirEntry& entry : *listed.entries) {
            if (!is_gemspec(entry.path)) {
                continue;
            }
            if (std::optional<PackageMetadata> metadata = read_gemspec(entry.path)) {
                return metadata;
            }
        }
    }
    return read_generic_metadata(root, run_state);
}

} // namespace qel
