#pragma once

// Readable failure output for tests that compare lists of diagnostics.

#include "core/diagnostics.hpp"

#include <ostream>

namespace qel {

inline void PrintTo(const Diagnostic& d, std::ostream* out) {
    *out << (d.severity == Severity::Error ? "error" : "warning") << " " << d.path.string();
    if (d.line) {
        *out << ":" << *d.line;
        if (d.column) {
            *out << ":" << *d.column;
        }
    }
    *out << " \"" << d.message << "\"";
}

} // namespace qel
