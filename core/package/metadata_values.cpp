/*
 * Provides the text-level steps that metadata readers share. Both capture functions first rewrite
 * a stored pattern so that `\s` covers Unicode white space, then compile it with RE2 on each call,
 * and treat a pattern that does not compile as one without matches. The remaining functions cut a
 * requirement string into name and version, or reduce a JSON, TOML or YAML dependency value to one
 * version string.
 */
#include "core/package/metadata_values.hpp"

#include "core/text.hpp"

#include <array>
#include <re2/re2.h>

namespace qel {

namespace {

// Unicode White_Space, as the contents of a character class.
constexpr std::string_view unicode_space =
    R"(\t\n\x{0B}\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000})";

// RE2's `\s` is ASCII only; the stored patterns mean Unicode white space by it.
std::string unicode_pattern(std::string_view pattern) {
    std::string out;
    out.reserve(pattern.size());
    // Decides how `\s` is expanded: `\s+` needs brackets of its own and becomes `[...]+`, while in
    // `[^\s"]` the ranges go straight into the class that is already open.
    bool in_class = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c == '\\' && i + 1 < pattern.size()) {
            // Takes the escape as a pair, so `\]` does not close a class and the `s` in `\\s` is
            // not read as part of `\s`.
            char next = pattern[++i];
            if (next == 's') {
                if (in_class) {
                    out += unicode_space;
                } else {
                    out += '[';
                    out += unicode_space;
                    out += ']';
                }
            } else {
                out += c;
                out += next;
            }
            continue;
        }
        if (c == '[' && !in_class) {
            in_class = true;
        } else if (c == ']' && in_class) {
            in_class = false;
        }
        out += c;
    }
    return out;
}

std::unique_ptr<RE2> compile(std::string_view pattern) {
    RE2::Options options;
    // A bad pattern is reported by the null result alone, so callers must test the pointer before
    // they use it.
    options.set_log_errors(false);
    std::string translated = unicode_pattern(pattern);
    auto re =
        std::make_unique<RE2>(re2::StringPiece(translated.data(), translated.size()), options);
    if (!re->ok()) {
        return nullptr;
    }
    return re;
}

} // namespace

std::optional<std::string> capture_first(std::string_view text,
                                         const std::vector<std::string_view>& patterns) {
    re2::StringPiece input(text.data(), text.size());
    for (std::string_view pattern : patterns) {
        std::unique_ptr<RE2> re = compile(pattern);
        // Asking for group 1 makes no sense for a pattern without groups, so such a pattern is
        // passed over like one that fails to compile.
        if (!re || re->NumberOfCapturingGroups() < 1) {
            continue;
        }
        std::array<re2::StringPiece, 2> groups;
        if (!re->Match(input, 0, input.size(), RE2::UNANCHORED, groups.data(), 2)) {
            continue;
        }
        // Null data means the group took no part, which differs from an empty capture. On "a",
        // `a(b)?` moves on to the next pattern, while `a(b*)` returns an empty string.
        if (groups[1].data() == nullptr) {
            continue;
        }
        return std::string(trim(std::string_view(groups[1].data(), groups[1].size())));
    }
    return std::nullopt;
}

void for_each_capture(std::string_view text, std::string_view pattern,
                      const MatchCallback& on_match) {
    std::unique_ptr<RE2> re = compile(pattern);
    if (!re) {
        return;
    }
    const int group_count = re->NumberOfCapturingGroups();
    std::vector<re2::StringPiece> groups(static_cast<std::size_t>(group_count) + 1);
    // Reused for every match, and its views point into `text`, so a callback must copy whatever it
    // keeps beyond `text` or the next match.
    std::vector<std::optional<std::string_view>> captures(static_cast<std::size_t>(group_count));
    re2::StringPiece input(text.data(), text.size());
    std::size_t pos = 0;
    // `<=` allows an empty match at the very end. On "baa", `a*` matches empty at 0, "aa" at 1 and
    // empty at 3; `pos` then becomes 4 and the loop ends.
    while (pos <= input.size() &&
           re->Match(input, pos, input.size(), RE2::UNANCHORED, groups.data(), group_count + 1)) {
        for (std::size_t g = 1; g < groups.size(); ++g) {
            captures[g - 1] = groups[g].data() == nullptr
                                  ? std::nullopt
                                  : std::optional<std::string_view>(
                                        std::string_view(groups[g].data(), groups[g].size()));
        }
        if (!on_match(captures)) {
            return;
        }
        std::size_t end =
            static_cast<std::size_t>(groups[0].data() - input.data()) + groups[0].size();
        if (groups[0].empty()) {
            // An empty match would be found again at the same place; step over one character.
            ++end;
            // Skips UTF-8 continuation bytes (10xxxxxx), so the next search does not start inside
            // a character.
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
                ++end;
            }
        }
        pos = end;
    }
}

DependencySpec split_dependency_spec(std::string_view spec) {
    // The two-character operators must come before ">" and "<". "requests >= 2.0" gives "requests"
    // and ">=2.0"; were ">" tried first, the version would be ">= 2.0", with the space left in.
    static constexpr std::array<std::string_view, 7> operators = {
        ">=", "<=", "==", "~=", "!=", ">", "<"};
    for (std::string_view op : operators) {
        std::size_t at = spec.find(op);
        if (at == std::string_view::npos) {
            continue;
        }
        DependencySpec out;
        out.name = std::string(trim(spec.substr(0, at)));
        out.version = std::string(op) + std::string(trim(spec.substr(at + op.size())));
        return out;
    }
    return DependencySpec{std::string(trim(spec)), {}};
}

std::string json_dependency_version(const json::Value& value) {
    if (value.is_string()) {
        return value.string;
    }
    // A `version` that is not a string does not count, and the whole value is written out instead.
    if (std::optional<std::string> version = value.get_string("version")) {
        return *version;
    }
    return json::dump_compact(value);
}

std::string toml_dependency_version(const toml::Value& value) {
    if (value.is_string()) {
        return value.string;
    }
    // The lookup may give null, so the pointer is tested before its type.
    const toml::Value* version = value.get("version");
    if (version != nullptr && version->is_string()) {
        return version->string;
    }
    return toml::render(value);
}

std::string yaml_dependency_version(const yaml::Node& value) {
    if (std::optional<std::string> text = value.as_string()) {
        return *text;
    }
    std::optional<std::string> rendered = value.render();
    // The caller can't tell this case from a version that is itself an empty string.
    if (!rendered) {
        return {};
    }
    return std::string(trim(*rendered));
}

} // namespace qel
