#pragma once

// Problems of descriptor and package-manager files are recorded per thread while the registries
// load. Every descriptor scope reloads them, so one reindex meets the same problem many times;
// these helpers hand each one out once so that a long session cannot flood the log.

#include "core/diagnostics.hpp"

#include <vector>

namespace qel::lsp {

// Empties this thread's list, dropping what earlier work left behind.
void discard_descriptor_diagnostics();

// This thread's recorded problems since the last take or discard, each once, in the order in
// which they were first met; the list is emptied.
std::vector<Diagnostic> take_unique_descriptor_diagnostics();

// Logs each problem at warning level as "{path}: {message}".
void log_descriptor_diagnostics(const std::vector<Diagnostic>& diagnostics);

// `diagnostics` without repeats (same path, position, severity and message), first kept.
std::vector<Diagnostic> unique_diagnostics(std::vector<Diagnostic> diagnostics);

} // namespace qel::lsp
