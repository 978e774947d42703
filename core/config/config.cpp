/*
 * Turns the two policy enums into their configuration spellings and back. Each parser tries its
 * enum's values against the matching name function, so a spelling is written down once; the match
 * is exact, including case and spaces.
 */
#include "core/config/config.hpp"

namespace qel {

std::string_view link_policy_name(LinkPolicy policy) {
    switch (policy) {
    case LinkPolicy::WikiOnly:
        return "wiki-only";
    case LinkPolicy::MarkdownOnly:
        return "markdown-only";
    case LinkPolicy::Mixed:
        return "mixed";
    }
    return "wiki-only";
}

std::optional<LinkPolicy> parse_link_policy(std::string_view text) {
    // A new enumerator has to join this list as well as the switch above, or its name would never
    // parse.
    for (LinkPolicy policy : {LinkPolicy::WikiOnly, LinkPolicy::MarkdownOnly, LinkPolicy::Mixed}) {
        if (text == link_policy_name(policy)) {
            return policy;
        }
    }
    return std::nullopt;
}

std::string_view diagnostic_policy_name(DiagnosticPolicy policy) {
    switch (policy) {
    case DiagnosticPolicy::Warn:
        return "warn";
    case DiagnosticPolicy::Error:
        return "error";
    case DiagnosticPolicy::Allow:
        return "allow";
    }
    return "warn";
}

std::optional<DiagnosticPolicy> parse_diagnostic_policy(std::string_view text) {
    for (DiagnosticPolicy policy :
         {DiagnosticPolicy::Warn, DiagnosticPolicy::Error, DiagnosticPolicy::Allow}) {
        if (text == diagnostic_policy_name(policy)) {
            return policy;
        }
    }
    return std::nullopt;
}

} // namespace qel
