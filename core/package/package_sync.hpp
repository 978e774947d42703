#pragma once

// Checks of the managed dependency snapshot in a package's source overview. The snapshot (a
// package summary and two dependency tables under fixed H3 headings inside the Architecture
// section) is written by `qel package sync`; here it is only recomputed in memory and compared,
// so an overview counts as up to date exactly when it equals the text that command would write.

#include "core/diagnostics.hpp"
#include "core/markdown/label_overrides.hpp"
#include "core/model.hpp"
#include "core/package/package_metadata.hpp"

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// Slugs of the three managed blocks.
inline constexpr std::string_view package_summary_slug = "package-summary";
inline constexpr std::string_view dependencies_slug = "dependencies";
inline constexpr std::string_view dev_dependencies_slug = "dev-dependencies";

// The heading title of a managed block ("Package Summary", ...), none for an unknown slug.
std::optional<std::string_view> managed_section_title(std::string_view slug);

// "| Name | Version | Summary |" with one row per dependency, in byte order of the name.
std::string dependency_table(const std::map<std::string, std::string>& dependencies);

// "| Name | Version |" with the one row of the package itself.
std::string package_summary_table(const PackageMetadata& metadata);

// Reports "source overview requires ## {}" for each of Purpose, Architecture and Rules that the
// text lacks as an H2 section.
void validate_source_overview_required_sections(const std::filesystem::path& path,
                                                std::string_view text,
                                                const LabelOverrides& label_overrides,
                                                RunState& run_state);

// Line indexes into the text split at "\n": `start` is the line after the Architecture
// heading, `end` the line of the following Rules heading, or the number of lines.
struct ArchitectureBounds {
    std::size_t start = 0;
    std::size_t end = 0;

    bool operator==(const ArchitectureBounds&) const = default;
};

std::optional<ArchitectureBounds> architecture_section_bounds(std::string_view text,
                                                              const LabelOverrides& label_overrides,
                                                              const std::filesystem::path& path,
                                                              RunState& run_state);

// The text with the body of one managed block replaced by `body`. The block's heading must lie
// in lines [start, end); the block runs to the next heading of level 1 to 3.
std::optional<std::string> replace_managed_region(std::string_view text, std::string_view slug,
                                                  std::string_view body,
                                                  const std::filesystem::path& path,
                                                  std::size_t start, std::size_t end,
                                                  RunState& run_state);

// The overview text with all three managed blocks rewritten from `metadata`, or none when the
// Architecture section or a managed heading is missing.
std::optional<std::string> planned_overview_text_for_metadata(const PackageMetadata& metadata,
                                                              const LabelOverrides& label_overrides,
                                                              const std::filesystem::path& path,
                                                              std::string_view text,
                                                              RunState& run_state);

// The overview text as `qel package sync` would write it from the package's current metadata,
// or none when the metadata cannot be read or the snapshot has nowhere to go.
std::optional<std::string> planned_package_overview_text(const Package& package,
                                                         const std::filesystem::path& path,
                                                         std::string_view text,
                                                         RunState& run_state);

// Where an overview's text first departs from its planned text, for the finding and for the
// edit that brings the snapshot up to date. Lines are the pieces of the text split at "\n".
struct SnapshotDifference {
    unsigned line = 1; // 1-based line of the first piece that differs
    std::string note;  // names that row and what is expected there
    // The pieces [first_line, end_line) of the text (0-based) are to be replaced by
    // `replacement`: the planned pieces between the ones both texts share at their starts and
    // ends.
    std::size_t first_line = 0;
    std::size_t end_line = 0;
    std::vector<std::string> replacement;
};
SnapshotDifference first_snapshot_difference(std::string_view text, std::string_view planned);

// Checks a source overview: its required sections, then whether its snapshot is up to date.
void validate_source_overview_text(const Package& package, const std::filesystem::path& path,
                                   std::string_view text, RunState& run_state);

} // namespace qel
