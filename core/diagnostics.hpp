#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qel {

enum class Severity { Warning, Error };

// A second place, in the same file as its finding, that tells what the finding is about (for
// example the row a check expected there).
struct DiagnosticNote {
    unsigned line = 1;
    std::string message;

    bool operator==(const DiagnosticNote&) const = default;
};

// One finding of any check. Lines and columns count from 1.
struct Diagnostic {
    std::optional<unsigned> line;
    std::optional<unsigned> column;
    std::string message;
    std::filesystem::path path;
    Severity severity = Severity::Error;
    std::optional<DiagnosticNote> note;

    static Diagnostic error(std::filesystem::path path, std::string message);
    static Diagnostic warning(std::filesystem::path path, std::string message);
    static Diagnostic error_at(std::filesystem::path path, unsigned line, unsigned column,
                               std::string message);
    static Diagnostic warning_at(std::filesystem::path path, unsigned line, unsigned column,
                                 std::string message);

    bool operator==(const Diagnostic&) const = default;
};

// The collector handed to every check and loader. Checks only append, in the order in which
// they find things; nothing is removed or sorted.
struct RunState {
    std::string text;
    std::vector<Diagnostic> diagnostics;
    std::vector<std::string> texts;
    std::size_t counter = 0;
};

// A three-valued check setting: report as warning, as error, or not at all.
enum class DiagnosticPolicy { Warn, Error, Allow };

// The finding points at `line` and `column` when they are given, and at the whole file otherwise.
void push_policy_diagnostic(DiagnosticPolicy policy, const std::filesystem::path& path,
                            std::string message, RunState& run_state,
                            std::optional<unsigned> line = std::nullopt,
                            std::optional<unsigned> column = std::nullopt);

// `diagnostic` pointing at `line` (and `column`), for findings about one place of a document.
Diagnostic placed(Diagnostic diagnostic, std::optional<unsigned> line,
                  std::optional<unsigned> column = std::nullopt);

} // namespace qel
