/*
 * Turns references written in a document into module ids. A covers line flows from covers_entries
 * through normalize_reference_value, which unwraps the link syntax, to canonical_module_target,
 * which resolves the bare target against the document's directory and the package's Markdown
 * roots. A target that cannot be resolved falls back to its own text, so a bad reference stays
 * visible to the caller instead of vanishing.
 */
#include "core/markdown/module_refs.hpp"

#include "core/descriptor/lang_resolution.hpp"
#include "core/descriptor/markdown_module_path.hpp"
#include "core/fs.hpp"
#include "core/markdown/links.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/text_lines.hpp"

namespace qel {

std::optional<std::string> canonical_module_target(const Package& package,
                                                   const std::filesystem::path& doc_path,
                                                   std::string_view value) {
    value = strip_angle_brackets(trim(value));
    if (is_external_or_fragment_target(value)) {
        return std::nullopt;
    }
    // Without a "#", hash is npos and substr takes the whole value as the base.
    const std::size_t hash = value.find('#');
    const std::string_view base = trim(value.substr(0, hash));
    const std::string_view fragment =
        hash == std::string_view::npos ? std::string_view() : trim(value.substr(hash + 1));

    std::string result;
    if (should_validate_module_link(value)) {
        result = std::string(base);
    } else if (base.ends_with(".md")) {
        // Links are relative to the document's directory. Normalizing folds ".." textually, so
        // "docs/a/../b.md" becomes "docs/b.md" before the root prefixes are compared.
        const std::filesystem::path file =
            (doc_path.parent_path() / std::filesystem::path(std::string(base))).lexically_normal();
        if (!fs::exists(file)) {
            return std::nullopt;
        }
        std::optional<std::filesystem::path> relative =
            strip_prefix(file, source_markdown_root(package));
        // The source root is tried first; the test root is a fallback for files outside it.
        if (!relative) {
            relative = strip_prefix(file, test_markdown_root(package));
        }
        if (!relative) {
            return std::nullopt;
        }
        result = markdown_module_id(*relative);
    } else {
        return std::nullopt;
    }
    // A bare trailing "#" leaves the fragment empty and is dropped.
    if (!fragment.empty()) {
        result += "#";
        result += fragment;
    }
    return result;
}

std::string normalize_reference_value(const Package& package, const std::filesystem::path& doc_path,
                                      std::string_view value) {
    value = trim(value);
    std::string candidate;
    const std::vector<ParsedLink> links = parsed_links(value);
    // The link must span the whole value; a link with text around it is kept as plain text.
    if (links.size() == 1 && links.front().start == 0 && links.front().end == value.size()) {
        candidate = std::string(strip_angle_brackets(trim(links.front().target)));
    } else if (value.size() >= 4 && value.starts_with("[[") && value.ends_with("]]")) {
        // Cuts the two brackets on each side, then the label: "[[mod|Label]]" gives "mod".
        const std::string_view inner = value.substr(2, value.size() - 4);
        candidate = std::string(trim(inner.substr(0, inner.find('|'))));
    } else {
        candidate = std::string(value);
    }
    if (std::optional<std::string> canonical =
            canonical_module_target(package, doc_path, candidate)) {
        return *canonical;
    }
    return candidate;
}

std::vector<CoversEntry> covers_entries(const Package& package,
                                        const std::filesystem::path& doc_path,
                                        const SectionMap& sections) {
    std::vector<CoversEntry> covers;
    auto section = sections.find("Covers");
    if (section == sections.end()) {
        return covers;
    }
    std::size_t index = 0;
    for (std::string_view whole : text_lines(section->second)) {
        std::string_view line = trim(whole);
        while (!line.empty() && (line.front() == '-' || line.front() == '*')) {
            line.remove_prefix(1);
        }
        line = trim(line);
        if (!line.empty()) {
            // The trimmed line is still a view into whole, so the pointer difference is the byte
            // offset: "  - foo" gives 4, hence column 5.
            auto column = static_cast<unsigned>(line.data() - whole.data() + 1);
            covers.push_back({normalize_reference_value(package, doc_path, line), index, column});
        }
        // Blank lines count too, which keeps the index usable with DocumentPlaces::body_line.
        ++index;
    }
    return covers;
}

std::vector<std::string> covers_list(const Package& package, const std::filesystem::path& doc_path,
                                     const SectionMap& sections) {
    std::vector<std::string> covers;
    for (CoversEntry& entry : covers_entries(package, doc_path, sections)) {
        covers.push_back(std::move(entry.reference));
    }
    return covers;
}

bool named_alike(const ImplDoc& a, const ImplDoc& b) {
    // Compares the raw path strings, so "a//b" and "a/b" count as different.
    return a.path.native() == b.path.native() && a.lang == b.lang &&
           a.root_path.native() == b.root_path.native();
}

std::string logical_module_id_for_doc(const ImplDoc& doc) {
    // A language resolved from the path wins over the one stored in the document.
    const Lang lang = resolve_markdown_lang(doc.path).value_or(doc.lang);
    return markdown_module_id_for_lang(lang, doc.root_path);
}

} // namespace qel
