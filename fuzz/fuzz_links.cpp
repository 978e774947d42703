// Link scanning and module-reference normalisation on arbitrary text: every link found is
// classified and normalised against a small package, the text's Covers list is read, and the
// text doubles as a Markdown path for the module-path helpers.

#include "core/descriptor/descriptor_root.hpp"
#include "core/descriptor/markdown_module_path.hpp"
#include "core/markdown/link_validation.hpp"
#include "core/markdown/links.hpp"
#include "core/markdown/module_refs.hpp"
#include "core/markdown/sections.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qel::fuzz::quiet_log();
    qel::fuzz::fixture_root();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qel;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path& root = fuzz::fixture_root();
    Package package;
    package.root = root;
    std::filesystem::path doc_path = root / ".qel/test/app/main.py.md";

    with_workspace_descriptor_root(root, [&] {
        std::string previous = "app.main";
        for (const ParsedLink& link : parsed_links(text)) {
            (void)is_external_or_fragment_target(link.target);
            (void)strip_angle_brackets(link.target);
            (void)should_validate_module_link(link.target);
            (void)cover_targets_module(link.target, previous);
            (void)canonical_module_target(package, doc_path, link.target);
            previous = normalize_reference_value(package, doc_path, link.raw);
        }
        (void)normalize_reference_value(package, doc_path, text);
        (void)covers_list(package, doc_path, sections_with_labels(text, {}));
        RunState run_state;
        validate_markdown_links(doc_path, text, run_state);

        std::filesystem::path as_path(text);
        (void)markdown_module_path(as_path);
        (void)markdown_module_id(as_path);
        (void)markdown_module_id_for_lang("python", as_path);
        (void)strip_matched_markdown_suffix(as_path);
    });
    return 0;
}
