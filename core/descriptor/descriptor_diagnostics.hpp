#pragma once

// The per-thread list of problems found while reading descriptor sources and files. Loading
// never stops for them; the offending file, entry or key is skipped and noted here.

#include "core/diagnostics.hpp"
#include "core/toml_value.hpp"

#include <cstddef>
#include <vector>

namespace qel {

// The list keeps only the most recent entries. Every frame of a long session reloads the
// registries, so an unbounded list would grow with each edit while nothing in the server reads
// it; the bound is large enough that one load of a sizeable workspace fits whole.
inline constexpr std::size_t max_descriptor_diagnostics = 1024;

void push_descriptor_diagnostic(Diagnostic diagnostic);

// A problem of one descriptor, manifest or sources file, at `at` when the TOML reader gave a
// place, else about the whole file.
Diagnostic descriptor_problem(Severity severity, std::filesystem::path file, toml::Position at,
                              std::string message);

// The recorded problems of this thread, oldest first.
std::vector<Diagnostic> descriptor_diagnostics();

// Hands out the recorded problems of this thread and empties the list.
std::vector<Diagnostic> take_descriptor_diagnostics();

// Also keeps a copy of every problem pushed on this thread during its lifetime, so that a cached
// load can report again what the load itself reported.
class DescriptorDiagnosticCapture {
public:
    DescriptorDiagnosticCapture();
    ~DescriptorDiagnosticCapture();
    DescriptorDiagnosticCapture(const DescriptorDiagnosticCapture&) = delete;
    DescriptorDiagnosticCapture& operator=(const DescriptorDiagnosticCapture&) = delete;

    std::vector<Diagnostic> take() { return std::move(captured_); }

private:
    friend void push_descriptor_diagnostic(Diagnostic diagnostic);

    // A problem of one descriptor, manifest or sources file, at `at` when the TOML reader gave a
    // place, else about the whole file.
    Diagnostic descriptor_problem(Severity severity, std::filesystem::path file, toml::Position at,
                                  std::string message);
    std::vector<Diagnostic> captured_;
};

} // namespace qel
