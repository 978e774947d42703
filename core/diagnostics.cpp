/*
 * Creates diagnostics and files them in a run's state. The four factories share one helper and
 * differ only in severity and in whether they carry a position. A policy then picks the warning or
 * error factory, adds the position if there is one, and appends the result to the run state, or
 * drops the message altogether.
 */
#include "core/diagnostics.hpp"

#include <utility>

namespace qel {

namespace {

Diagnostic make(std::optional<unsigned> line, std::optional<unsigned> column, std::string message,
                std::filesystem::path path, Severity severity) {
    Diagnostic d;
    d.line = line;
    d.column = column;
    d.message = std::move(message);
    d.path = std::move(path);
    d.severity = severity;
    return d;
}

} // namespace

Diagnostic Diagnostic::error(std::filesystem::path path, std::string message) {
    return make(std::nullopt, std::nullopt, std::move(message), std::move(path), Severity::Error);
}

Diagnostic Diagnostic::warning(std::filesystem::path path, std::string message) {
    return make(std::nullopt, std::nullopt, std::move(message), std::move(path), Severity::Warning);
}

Diagnostic Diagnostic::error_at(std::filesystem::path path, unsigned line, unsigned column,
                                std::string message) {
    return make(line, column, std::move(message), std::move(path), Severity::Error);
}

Diagnostic Diagnostic::warning_at(std::filesystem::path path, unsigned line, unsigned column,
                                  std::string message) {
    return make(line, column, std::move(message), std::move(path), Severity::Warning);
}

Diagnostic placed(Diagnostic diagnostic, std::optional<unsigned> line,
                  std::optional<unsigned> column) {
    diagnostic.line = line;
    diagnostic.column = line ? column : std::nullopt;
    return diagnostic;
}

void push_policy_diagnostic(DiagnosticPolicy policy, const std::filesystem::path& path,
                            std::string message, RunState& run_state, std::optional<unsigned> line,
                            std::optional<unsigned> column) {
    switch (policy) {
    case DiagnosticPolicy::Warn:
        run_state.diagnostics.push_back(
            placed(Diagnostic::warning(path, std::move(message)), line, column));
        break;
    case DiagnosticPolicy::Error:
        run_state.diagnostics.push_back(
            placed(Diagnostic::error(path, std::move(message)), line, column));
        break;
    // The message is discarded and the run state stays untouched.
    case DiagnosticPolicy::Allow:
        break;
    }
}

} // namespace qel
