#include "core/diagnostics.hpp"

#include <utility>

namespace qel {

Diagnostic Diagnostic::error(std::filesystem::path path, std::string message) {
    return Diagnostic{std::nullopt, std::nullopt, std::move(message), std::move(path),
                      Severity::Error};
}

Diagnostic Diagnostic::warning(std::filesystem::path path, std::string message) {
    return Diagnostic{std::nullopt, std::nullopt, std::move(message), std::move(path),
                      Severity::Warning};
}

Diagnostic Diagnostic::error_at(std::filesystem::path path, unsigned line, unsigned column,
                                std::string message) {
    return Diagnostic{line, column, std::move(message), std::move(path), Severity::Error};
}

Diagnostic Diagnostic::warning_at(std::filesystem::path path, unsigned line, unsigned column,
                                  std::string message) {
    return Diagnostic{line, column, std::move(message), std::move(path), Severity::Warning};
}

void push_policy_diagnostic(DiagnosticPolicy policy, const std::filesystem::path& path,
                            std::string message, RunState& run_state) {
    switch (policy) {
    case DiagnosticPolicy::Warn:
        run_state.diagnostics.push_back(Diagnostic::warning(path, std::move(message)));
        break;
    case DiagnosticPolicy::Error:
        run_state.diagnostics.push_back(Diagnostic::error(path, std::move(message)));
        break;
    case DiagnosticPolicy::Allow:
        break;
    }
}

} // namespace qel
