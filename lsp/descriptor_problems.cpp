/*
 * Drains the descriptor problems recorded for the current thread, removes repeats and logs them.
 * Discarding before a piece of work and taking after it, on the same thread, yields the problems
 * of that work alone.
 */
#include "lsp/descriptor_problems.hpp"

#include "core/descriptor/descriptor_diagnostics.hpp"
#include "rpc/log.hpp"

#include <set>
#include <string>
#include <tuple>

namespace qel::lsp {

void discard_descriptor_diagnostics() {
    take_descriptor_diagnostics();
}

std::vector<Diagnostic> unique_diagnostics(std::vector<Diagnostic> diagnostics) {
    using Key = std::tuple<std::string, std::optional<unsigned>, std::optional<unsigned>, Severity,
                           std::string>;
    std::set<Key> seen;
    std::vector<Diagnostic> out;
    for (Diagnostic& d : diagnostics) {
        // The key holds copies of the fields, so `d` can be moved out afterwards while `seen`
        // keeps what later problems are compared with.
        if (seen.insert(Key{d.path.string(), d.line, d.column, d.severity, d.message}).second) {
            out.push_back(std::move(d));
        }
    }
    return out;
}

std::vector<Diagnostic> take_unique_descriptor_diagnostics() {
    return unique_diagnostics(take_descriptor_diagnostics());
}

void log_descriptor_diagnostics(const std::vector<Diagnostic>& diagnostics) {
    auto log = rpc::logger("qel_lsp");
    for (const Diagnostic& d : diagnostics) {
        log->warn("{}: {}", d.path.string(), d.message);
    }
}

} // namespace qel::lsp
