#pragma once

// `qel-lsp check`: the server's discovery, indexing and validation run once over directories
// given on the command line, for CI and for a first try without an editor.

#include "core/diagnostics.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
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

// Treats each directory as a workspace root. Reads only.
CheckResult run_check(const std::vector<std::filesystem::path>& dirs);

// `path:line:col: error|warning: message` per finding, then a summary line. A finding about a
// whole file points at 1:1.
std::string format_check_text(const CheckResult& result);

// One JSON array of records {path, line, column, severity, message}; line and column are null
// for findings about a whole file.
std::string format_check_json(const CheckResult& result);

// 0 without errors, 1 with at least one error, 2 when a directory could not be read.
int check_exit_status(const CheckResult& result);

} // namespace qel::lsp
