/*
 * Derives module paths and ids from Markdown paths in two steps: ".md" comes off the file name
 * first, then the language suffix. The functions given a descriptor strip only that language's
 * suffixes, while those without one ask the shared registry and strip only when exactly one
 * language matches. Text conversion to "/" or "." comes last, so the earlier steps work on real
 * path components.
 */
#include "core/descriptor/markdown_module_path.hpp"

#include "core/descriptor/lang_resolution.hpp"
#include "core/descriptor/registry.hpp"
#include "core/paths.hpp"

#include <algorithm>

namespace qel {

namespace stdfs = std::filesystem;

namespace {

stdfs::path with_file_name(const stdfs::path& path, const std::string& name) {
    stdfs::path parent = path.parent_path();
    return parent.empty() ? stdfs::path(name) : parent / name;
}

// Dots already in a name stay, so "a.b/c" and "a/b/c" both give "a.b.c"; an id cannot be turned
// back into a path reliably.
std::string dotted(std::string text) {
    std::replace(text.begin(), text.end(), '/', '.');
    return text;
}

} // namespace

std::string slash_path_text(const stdfs::path& path) {
    std::string text = path_lossy(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

stdfs::path markdown_relative_without_md(const stdfs::path& path) {
    std::string name = path.filename().native();
    if (!name.ends_with(".md")) {
        return path;
    }
    name.resize(name.size() - 3);
    return with_file_name(path, name);
}

stdfs::path normalized_markdown_module_path(const Descriptor& descriptor, const stdfs::path& path) {
    stdfs::path stem = markdown_relative_without_md(path);
    std::optional<std::string> name = file_name_utf8(stem);
    if (!name) {
        return stem;
    }
    const std::vector<std::string> primary_only{descriptor.language.primary_ext};
    // The primary extension counts only when `match_suffixes` is empty. The fallback is a named
    // const vector so that the reference binds to either list without a copy, and `longest` can
    // point into it.
    const std::vector<std::string>& suffixes =
        descriptor.match_suffixes.empty() ? primary_only : descriptor.match_suffixes;
    const std::string* longest = nullptr;
    for (const std::string& suffix : suffixes) {
        if (has_dot_suffix(*name, suffix) &&
            (longest == nullptr || suffix.size() > longest->size())) {
            longest = &suffix;
        }
    }
    if (longest == nullptr) {
        return stem;
    }
    // Cuts the suffix and its dot: "client.py" with "py" shrinks to 9 - 2 - 1 = 6 characters,
    // "client". The match above guarantees that the name is long enough.
    name->resize(name->size() - longest->size() - 1);
    return with_file_name(stem, *name);
}

std::string markdown_module_path(const Descriptor& descriptor, const stdfs::path& path) {
    return slash_path_text(normalized_markdown_module_path(descriptor, path));
}

bool is_root_module_markdown_name(const Descriptor& descriptor, std::string_view name) {
    std::string module_name =
        path_lossy(normalized_markdown_module_path(descriptor, stdfs::path(name)).filename());
    for (const std::string& entry : descriptor.language.root_module_markdown_names) {
        if (entry == name) {
            return true;
        }
        // An entry "mod" accepts "mod.md" and, for a language with the suffix "rs", "mod.rs.md".
        // An entry written with ".md" has to equal the whole name.
        if (!entry.ends_with(".md") && entry == module_name) {
            return true;
        }
    }
    return false;
}

stdfs::path strip_matched_markdown_suffix(const stdfs::path& path) {
    std::optional<std::string> name = file_name_utf8(path);
    if (!name) {
        return path;
    }
    // The resolver only accepts names ending in ".md", so the ending is put back for the lookup
    // alone; `name` itself stays without it.
    MarkdownPathLangResolution resolution =
        resolve_markdown_name(*shared_registry(), *name + ".md");
    if (resolution.kind != LangResolutionKind::Resolved ||
        !has_dot_suffix(*name, resolution.suffix)) {
        return path;
    }
    name->resize(name->size() - resolution.suffix.size() - 1);
    return with_file_name(path, *name);
}

std::string markdown_module_path(const stdfs::path& path) {
    return slash_path_text(strip_matched_markdown_suffix(markdown_relative_without_md(path)));
}

std::string markdown_module_id(const stdfs::path& path) {
    return dotted(markdown_module_path(path));
}

// The registry stays in a local while the descriptor pointer into it is used.
std::string markdown_module_path_for_lang(const Lang& lang, const stdfs::path& path) {
    std::shared_ptr<const DescriptorRegistry> registry = shared_registry();
    if (const Descriptor* descriptor = registry->find_descriptor(lang)) {
        return markdown_module_path(*descriptor, path);
    }
    return markdown_module_path(path);
}

std::string markdown_module_id_for_lang(const Lang& lang, const stdfs::path& path) {
    return dotted(markdown_module_path_for_lang(lang, path));
}

} // namespace qel
