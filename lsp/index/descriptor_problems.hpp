#pragma once

// Problems of descriptor and package-manager files are recorded per thread while the registries
// load. Every descriptor scope reloads them, so one reindex meets the same problem many times;
// these helpers hand each one out once so that a long session cannot flood the log.

#include "core/diagnostics.hpp"

#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace qel::lsp {

// Gathers this thread's recorded problems as work goes on, each once, in the order first met.
// The per-thread list is bounded, so a long run collects after each unit of work; otherwise the
// problems met early in a large workspace could be pushed out before anyone reads them.
class DescriptorProblemCollector {
public:
    // Drops what earlier work on this thread left behind.
    DescriptorProblemCollector();

    void collect();
    // Takes problems another thread recorded, as if they had been recorded on this one.
    void add(std::vector<Diagnostic> problems);
    // Collects once more and hands everything out.
    std::vector<Diagnostic> take();

private:
    using Key = std::tuple<std::string, std::optional<unsigned>, std::optional<unsigned>, Severity,
                           std::string>;
    std::set<Key> seen_;
    std::vector<Diagnostic> found_;
};

// Logs each problem at warning level as "{path}: {message}".
void log_descriptor_diagnostics(const std::vector<Diagnostic>& diagnostics);

// `diagnostics` without repeats (same path, position, severity and message), first kept.
std::vector<Diagnostic> unique_diagnostics(std::vector<Diagnostic> diagnostics);

} // namespace qel::lsp
