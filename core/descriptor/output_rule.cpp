/*
 * Decides the output path and root for one Markdown document. The language's special-file rules
 * are tried first, and the first match fixes the output path; otherwise the path is built from the
 * document's own name with the file rule's prefix, suffix and extension. The `test` flag selects
 * the file rule, the kind of special rule and the default root alike. Callers get three outcomes:
 * none for an unknown language, an error text for an unusable special root, or a rule.
 */
#include "core/descriptor/output_rule.hpp"

#include "core/descriptor/markdown_module_path.hpp"
#include "core/descriptor/registry.hpp"
#include "core/file_collection.hpp"
#include "core/text.hpp"

#include <algorithm>

namespace qel {

namespace stdfs = std::filesystem;

namespace {

OutputRoot own_root(bool test) {
    return test ? OutputRoot::Test : OutputRoot::Source;
}

// The root a special-file rule names; none for a value the rule format does not know.
std::optional<OutputRoot> special_root(std::string_view root, bool test) {
    if (root.empty()) {
        return own_root(test);
    }
    if (root == "package") {
        return OutputRoot::Package;
    }
    if (root == "source" || root == "source_out") {
        return OutputRoot::Source;
    }
    if (root == "test" || root == "test_out") {
        return OutputRoot::Test;
    }
    return std::nullopt;
}

// The first matching rule in the descriptor's order wins, so narrow patterns must precede broad
// ones. The glob sees the whole path with "/" separators and ".md" still on it. The result points
// into the descriptor and is valid only as long as that is.
const SpecialFileRule* matching_special_file(const Descriptor& descriptor,
                                             const std::string& path_text, bool test) {
    std::string_view wanted = test ? "test" : "source";
    for (const SpecialFileRule& rule : descriptor.special_files) {
        if (trim(rule.kind) == wanted && glob_match_bytes(rule.match, path_text)) {
            return &rule;
        }
    }
    return nullptr;
}

// Whether a stem kept whole already ends in one of the language's own suffixes: a language
// with several file extensions (`.pm`, `.pl`, `.t`) names the extension in the document's name.
bool ends_in_own_suffix(const Descriptor& descriptor, const std::string& stem_name) {
    auto ends_in = [&](const std::string& suffix) {
        // An empty suffix is skipped because it would leave just "." to compare and match a stem
        // that merely ends in a dot.
        return !suffix.empty() && stem_name.ends_with("." + suffix);
    };
    return std::any_of(descriptor.match_suffixes.begin(), descriptor.match_suffixes.end(),
                       ends_in) ||
           ends_in(descriptor.language.primary_ext);
}

// With `strip_lang_ext`, the prefix "test_" and the extension "py", "net/client.py.md" becomes
// "net/client" and then "net/test_client.py", provided "py" resolves to one language. Without
// stripping, "lib/Foo.pm.md" keeps "Foo.pm" if "pm" is one of the language's suffixes, and no
// extension is added.
ResolvedOutputRule default_rule(const Descriptor& descriptor, const FileRule& rule,
                                const stdfs::path& markdown_path, std::string module_path,
                                bool test) {
    stdfs::path stem = markdown_relative_without_md(markdown_path);
    bool keeps_own_suffix = false;
    if (rule.strip_lang_ext) {
        stem = strip_matched_markdown_suffix(stem);
    } else {
        // Judged on the bare stem, before the prefix and suffix are added around it.
        keeps_own_suffix = ends_in_own_suffix(descriptor, stem.filename().native());
    }
    std::string name = rule.prefix + stem.filename().native() + rule.suffix;
    // A language whose files have no extension must not get a bare trailing dot.
    if (!keeps_own_suffix && !rule.extension.empty() && !name.ends_with("." + rule.extension)) {
        name += "." + rule.extension;
    }
    stdfs::path parent = stem.parent_path();
    stdfs::path output = parent.empty() ? stdfs::path(name) : parent / name;
    return {std::move(module_path), rule.extension, std::move(output), false, own_root(test)};
}

} // namespace

std::optional<OutputRuleResolution>
resolve_output_rule_for_markdown(const Lang& lang, const stdfs::path& markdown_path, bool test) {
    std::shared_ptr<const DescriptorRegistry> registry = shared_registry();
    const Descriptor* descriptor = registry->find_descriptor(lang);
    if (descriptor == nullptr) {
        return std::nullopt;
    }
    std::string path_text = slash_path_text(markdown_path);
    std::string module_path = markdown_module_path(*descriptor, markdown_path);
    const FileRule& file_rule = test ? descriptor->files.test : descriptor->files.source;

    if (const SpecialFileRule* special = matching_special_file(*descriptor, path_text, test)) {
        // A missing root and a blank one both become empty text, which selects the document's own
        // root.
        std::string root_text(trim(special->root.value_or("")));
        std::optional<OutputRoot> root = special_root(root_text, test);
        if (!root) {
            // An unknown root is reported instead of falling back to the default rule, which would
            // put the file somewhere the descriptor did not ask for.
            return OutputRuleResolution{std::nullopt,
                                        "unsupported special file root `" + root_text + "`"};
        }
        // The special output path is taken as written, without prefix, suffix or extension; the
        // extension reported still comes from the ordinary file rule.
        return OutputRuleResolution{ResolvedOutputRule{std::move(module_path), file_rule.extension,
                                                       stdfs::path(special->output), true, *root},
                                    {}};
    }
    return OutputRuleResolution{
        default_rule(*descriptor, file_rule, markdown_path, std::move(module_path), test), {}};
}

} // namespace qel
