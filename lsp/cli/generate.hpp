#pragma once

// `qel-lsp generate`: writes every enabled package's generation plan, exactly as the server
// holds it, into the package. The only command that writes to the workspace.

#include "core/diagnostics.hpp"
#include "core/generation/writer.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qel::lsp {

struct GenerateOptions {
    bool check_only = false; // write nothing; tell what would be done
    bool force = false;      // replace and remove files edited by hand
};

struct GenerateResult {
    bool check_only = false;
    // One per file that was (or would be) created, updated or deleted, or that was refused or
    // kept, and one per unchanged file; paths as the user spelled the directory, sorted.
    std::vector<FileOutcome> files;
    // The findings that kept packages from being written, shown as `check` shows them.
    std::vector<Diagnostic> findings;
    std::size_t packages_generated = 0;
    std::size_t packages_refused = 0;
    std::optional<std::string> root_error;
};

// Finds the packages as `check` does. A package whose documents or settings have error
// findings, or whose plan has problems, is not written.
GenerateResult run_generate(const std::vector<std::filesystem::path>& dirs,
                            const GenerateOptions& options);

// One line per finding (as `check` prints it), per action and per problem, then a summary
// such as "generated 12 files in 4 packages: 3 created, 1 updated, 0 deleted, 8 unchanged".
std::string format_generate_text(const GenerateResult& result);

// One JSON array: a record {path, action, kind, severity, message} per file, and the findings
// as `check --format json` gives them, each with the action "blocked".
std::string format_generate_json(const GenerateResult& result);

// 0 when everything was written (or, with --check, is up to date); 1 with a finding, a file
// refused or not written, or (with --check) anything out of date; 2 when a directory could not
// be read.
int generate_exit_status(const GenerateResult& result);

} // namespace qel::lsp
