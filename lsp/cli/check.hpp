#pragma once

// `qel-lsp check`: the server's discovery, indexing and validation run once over directories
// given on the command line, for CI and for a first try without an editor.

#include "core/diagnostics.hpp"
#include "core/paths.hpp"
#include "lsp/workspace/state.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qel::lsp {

struct CheckResult {
    // Every finding, each once, paths written relative to the directory as the user spelled it,
    // sorted by path, then line, then column.
    std::vector<Diagnostic> diagnostics;
    std::size_t packages = 0;
    std::size_t documents = 0;
    std::size_t config_files = 0;
    // Set when a directory could not be read; nothing was checked then.
    std::optional<std::string> root_error;
};

// A directory as the user wrote it and as the server would see it: absolute, lexically normal,
// without a trailing separator.
struct CheckRoot {
    std::filesystem::path given;
    std::filesystem::path absolute;
};

// The server's view of the directories, and every finding with its absolute path, each once,
// in no particular order.
struct CheckedWorkspace {
    std::vector<CheckRoot> roots;
    WorkspaceState state; // the roots, and the enabled packages with their indexes
    // Every directory with a qel.config.toml below the roots, packages or not.
    std::set<std::filesystem::path, PathLess> config_dirs;
    std::vector<Diagnostic> diagnostics;
    std::size_t documents = 0;
    std::size_t config_files = 0;
    std::optional<std::string> root_error;
};

// How many threads check documents unless told otherwise: the machine's cores, at most four.
unsigned default_check_threads();

// Checks the packages in or around each directory, under the workspace root an editor would
// use for it: the outermost directory at or above it with a qel.config.toml. Reads only. The
// documents are checked on `threads` threads; the findings are the same for any number.
CheckedWorkspace check_workspace(const std::vector<std::filesystem::path>& dirs,
                                 unsigned threads = default_check_threads());

// The path under the directory as the user spelled it, so that `check examples/x` prints
// `examples/x/...`.
std::filesystem::path display_path(const std::filesystem::path& path,
                                   const std::vector<CheckRoot>& roots);

// By path, then line, then column; findings about a whole file first.
void sort_diagnostics(std::vector<Diagnostic>& diagnostics);

// `check_workspace` with the paths as the user spelled them, sorted.
CheckResult run_check(const std::vector<std::filesystem::path>& dirs,
                      unsigned threads = default_check_threads());

// `path:line:col: error|warning: message` per finding, then a summary line. A finding about a
// whole file points at 1:1.
std::string format_check_text(const CheckResult& result);

// One JSON array of records {path, line, column, severity, message}; line and column are null
// for findings about a whole file.
std::string format_check_json(const CheckResult& result);

// 0 without errors, 1 with at least one error, 2 when a directory could not be read or has no
// package in, above or below it.
int check_exit_status(const CheckResult& result);

} // namespace qel::lsp
