/*
 * Expands a pattern in one left-to-right pass: plain characters are copied, doubled braces become
 * single ones, and placeholders are looked up in the context. The first problem ends the pass and
 * yields a message without the text built so far. The result is not checked as a path here, so a
 * caller must test where it leads.
 */
#include "core/generation/output_path.hpp"

#include "core/paths.hpp"

#include <algorithm>

namespace qel {

namespace {

std::optional<std::string_view> placeholder_value(std::string_view name,
                                                  const OutputPatternContext& context) {
    if (name == "source_out") {
        return context.source_out;
    }
    if (name == "test_out") {
        return context.test_out;
    }
    if (name == "module") {
        return context.module;
    }
    if (name == "ext") {
        return context.ext;
    }
    return std::nullopt;
}

PatternExpansion failure(std::string message) {
    return {std::nullopt, std::move(message)};
}

} // namespace

PatternExpansion expand_output_pattern(std::string_view pattern,
                                       const OutputPatternContext& context) {
    std::string out;
    std::size_t i = 0;
    while (i < pattern.size()) {
        char c = pattern[i];
        if (c == '{') {
            if (i + 1 < pattern.size() && pattern[i + 1] == '{') {
                out += '{';
                i += 2;
                continue;
            }
            std::size_t close = pattern.find('}', i + 1);
            if (close == std::string_view::npos) {
                return failure("unterminated output path placeholder");
            }
            // For "{ext}" at i = 0, close is 4 and the name is the 4 - 0 - 1 = 3 characters from
            // index 1. An empty "{}" matches no field and is reported as unknown.
            std::string_view name = pattern.substr(i + 1, close - i - 1);
            std::optional<std::string_view> value = placeholder_value(name, context);
            if (!value) {
                return failure("unknown output path placeholder `{" + std::string(name) + "}`");
            }
            // The value is not scanned again, so braces in a directory name stay as they are.
            out += *value;
            i = close + 1;
            continue;
        }
        // A brace that ends a placeholder was skipped with it, so this one stands alone or is half
        // of "}}".
        if (c == '}') {
            if (i + 1 < pattern.size() && pattern[i + 1] == '}') {
                out += '}';
                i += 2;
                continue;
            }
            return failure("unescaped `}` in output path pattern");
        }
        out += c;
        ++i;
    }
    return {std::move(out), {}};
}

std::string path_pattern_value(const std::filesystem::path& path) {
    std::string text = path_lossy(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

} // namespace qel
