/*
 * Filters repeated problems through a set of keys made of path, position, severity and message,
 * which the collector keeps across calls and a single list builds afresh.
 */
#include "lsp/index/descriptor_problems.hpp"

#include "core/descriptor/descriptor_diagnostics.hpp"
#include "rpc/log.hpp"

namespace qel::lsp {

DescriptorProblemCollector::DescriptorProblemCollector() {
    take_descriptor_diagnostics();
}

void DescriptorProblemCollector::collect() {
    add(take_descriptor_diagnostics());
}

void DescriptorProblemCollector::add(std::vector<Diagnostic> problems) {
    for (Diagnostic& d : problems) {
        if (seen_.insert(Key{d.path.string(), d.line, d.column, d.severity, d.message}).second) {
            // The key holds its own copies of the strings, so the problem can be moved out.
            found_.push_back(std::move(d));
        }
    }
}

std::vector<Diagnostic> DescriptorProblemCollector::take() {
    collect();
    // The keys go with the problems: one met again after this is handed out again.
    seen_.clear();
    return std::move(found_);
}

std::vector<Diagnostic> unique_diagnostics(std::vector<Diagnostic> diagnostics) {
    using Key = std::tuple<std::string, std::optional<unsigned>, std::optional<unsigned>, Severity,
                           std::string>;
    std::set<Key> seen;
    std::vector<Diagnostic> out;
    for (Diagnostic& d : diagnostics) {
        if (seen.insert(Key{d.path.string(), d.line, d.column, d.severity, d.message}).second) {
            out.push_back(std::move(d));
        }
    }
    return out;
}

void log_descriptor_diagnostics(const std::vector<Diagnostic>& diagnostics) {
    auto log = rpc::logger("qel_lsp");
    for (const Diagnostic& d : diagnostics) {
        // Problems that differ only in position log the same text.
        log->warn("{}: {}", d.path.string(), d.message);
    }
}

} // namespace qel::lsp
