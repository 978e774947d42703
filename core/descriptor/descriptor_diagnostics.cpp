/*
 * Records descriptor problems in a bounded list per thread and copies each to the captures active
 * there. Captures nest, and every live one receives its own copy. Reading the list leaves it
 * intact, while taking empties it without touching what captures hold.
 */
#include "core/descriptor/descriptor_diagnostics.hpp"

#include <deque>
#include <utility>

namespace qel {

namespace {

std::deque<Diagnostic>& thread_diagnostics() {
    thread_local std::deque<Diagnostic> list;
    return list;
}

std::vector<DescriptorDiagnosticCapture*>& captures() {
    thread_local std::vector<DescriptorDiagnosticCapture*> list;
    return list;
}

} // namespace

DescriptorDiagnosticCapture::DescriptorDiagnosticCapture() {
    captures().push_back(this);
}

// Captures must end in reverse order of creation, on the thread that created them, because only
// the last registered pointer is removed.
DescriptorDiagnosticCapture::~DescriptorDiagnosticCapture() {
    std::vector<DescriptorDiagnosticCapture*>& list = captures();
    if (!list.empty() && list.back() == this) {
        list.pop_back();
    }
}

void push_descriptor_diagnostic(Diagnostic diagnostic) {
    for (DescriptorDiagnosticCapture* capture : captures()) {
        capture->captured_.push_back(diagnostic);
    }
    std::deque<Diagnostic>& list = thread_diagnostics();
    list.push_back(std::move(diagnostic));
    // With 1024 entries held, one more push drops the oldest; captures have no such bound.
    while (list.size() > max_descriptor_diagnostics) {
        list.pop_front();
    }
}

Diagnostic descriptor_problem(Severity severity, std::filesystem::path file, toml::Position at,
                              std::string message) {
    Diagnostic d{std::nullopt, std::nullopt, std::move(message), std::move(file), severity};
    if (at.known()) {
        d.line = at.line;
        d.column = at.column;
    }
    return d;
}

std::vector<Diagnostic> descriptor_diagnostics() {
    const std::deque<Diagnostic>& list = thread_diagnostics();
    return {list.begin(), list.end()};
}

std::vector<Diagnostic> take_descriptor_diagnostics() {
    std::deque<Diagnostic>& list = thread_diagnostics();
    std::vector<Diagnostic> out(std::make_move_iterator(list.begin()),
                                std::make_move_iterator(list.end()));
    // Moving the elements out does not shrink the deque, hence the clear.
    list.clear();
    return out;
}

} // namespace qel
