/*
 * Decides which files below the source Markdown root are copied and plans them in memory, writing
 * nothing. Files pass through the exclusions first, then Markdown is probed so that documents are
 * left to the generator, and the remainder is mapped to the output root. The caller supplies the
 * probe and, optionally, a shortcut for documents it already knows.
 */
#include "core/generation/assets.hpp"

#include "core/config/layered_config.hpp"
#include "core/file_collection.hpp"
#include "core/fs.hpp"
#include "core/paths.hpp"

#include <algorithm>
#include <optional>

namespace qel {

namespace stdfs = std::filesystem;

namespace {

// Markdown under a "templates" directory is scaffolding material, never a document.
bool below_templates_dir(const stdfs::path& relative) {
    // Only directories count, compared as whole names: a/templates/x.md matches, while
    // templates.md and my-templates/x.md do not.
    stdfs::path parent = relative.parent_path();
    return std::any_of(parent.begin(), parent.end(),
                       [](const stdfs::path& component) { return component == "templates"; });
}

// Compares path and message together. A misplaced output root fails alike for each asset, and this
// leaves one diagnostic instead of one per file.
void report_once(RunState& run_state, const stdfs::path& path, const std::string& message) {
    bool known = std::any_of(
        run_state.diagnostics.begin(), run_state.diagnostics.end(),
        [&](const Diagnostic& d) { return paths_equal(d.path, path) && d.message == message; });
    if (!known) {
        run_state.diagnostics.push_back(Diagnostic::error(path, message));
    }
}

stdfs::path relative_or_whole(const stdfs::path& path, const stdfs::path& base) {
    std::optional<stdfs::path> relative = strip_prefix(path, base);
    return relative ? *relative : path;
}

} // namespace

std::vector<GeneratedFile> plan_source_assets(const Package& package, RunState& run_state,
                                              const SourceDocProbe& probe,
                                              const KnownSourceDoc& known) {
    const Config& config = package.config;
    if (!config.copy_source_assets) {
        return {};
    }
    stdfs::path source_root = source_markdown_root(package);
    if (!fs::exists(source_root)) {
        return {};
    }
    CollectResult listing = collect_files(source_root, false);
    if (!listing) {
        return {};
    }

    std::vector<GeneratedFile> assets;
    for (const stdfs::path& file : *listing.files) {
        if (is_excluded(package.root, file, config.excludes)) {
            continue;
        }
        // Compared by file name alone, so an overview.md is left out at whatever depth it lies.
        if (file.filename() == "overview.md") {
            continue;
        }
        stdfs::path below_root = relative_or_whole(file, source_root);
        // Stays empty unless the file was read as text and judged no document; the byte read below
        // handles whatever is still empty.
        std::optional<std::string> text;
        if (file.extension() == ".md" && !below_templates_dir(below_root)) {
            // `known` may be an empty function, and calling one throws, hence the test before the
            // call.
            if (known && known(file)) {
                continue;
            }
            fs::ReadResult read = fs::read_text(file);
            if (read) {
                SourceDocProbeResult result = probe(file, *read.text);
                if (result.verdict == SourceDocProbeResult::Verdict::Document) {
                    continue;
                }
                if (result.verdict == SourceDocProbeResult::Verdict::Rejected) {
                    report_once(run_state, file, result.message);
                    continue;
                }
                // Keeps the text already read, so the file is not read a second time as bytes.
                text = std::move(read.text);
            }
        }
        // Reached with no text by files that are not Markdown, by Markdown under templates, and by
        // Markdown that read_text could not deliver. Only a failure here is reported as
        // unreadable.
        if (!text) {
            // Copied as the bytes they are: a picture is as much an asset as a text file.
            fs::ReadResult read = fs::read_bytes(file);
            if (!read) {
                run_state.diagnostics.push_back(Diagnostic::error(
                    file, "failed to read copied asset " + path_lossy(file) + ": " + read.error));
                continue;
            }
            text = std::move(read.text);
        }
        // With source_out "src", the file a/x.png below the source root goes to src/a/x.png in the
        // package. An absolute source_out would replace the package root in this join, which is
        // why the result is checked next.
        stdfs::path output = package.root / config.roots.source_out / below_root;
        if (!path_within(package.root, output)) {
            // `source_out` leads out of the package: the configuration is where to mend it.
            report_once(run_state, config_file_in(package.root),
                        "copied asset path must stay inside package root");
            continue;
        }
        assets.push_back(GeneratedFile{std::move(output), std::move(*text),
                                       relative_or_whole(file, package.root), OutputKind::Asset});
    }
    return assets;
}

} // namespace qel
