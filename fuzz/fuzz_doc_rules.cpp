// Arbitrary text through the document structure scanners (sections, fences, blocks, tables,
// fifth-level headings) and the whole per-document rule set, as a source and as a test
// document.

#include "core/config/merge_config.hpp"
#include "core/descriptor/descriptor_root.hpp"
#include "core/markdown/code_blocks.hpp"
#include "core/markdown/doc_profile.hpp"
#include "core/markdown/fences.hpp"
#include "core/markdown/h5.hpp"
#include "core/markdown/rules/validate_doc.hpp"
#include "core/markdown/sections.hpp"
#include "core/markdown/tables.hpp"
#include "core/text.hpp"
#include "fuzz_support.hpp"

// The initializer silences the log and builds the on-disk fixture package, which every later input
// reuses. Each input goes whole to the scanners, then line by line to the heading, fence and table
// helpers, and last through validation. Results are thrown away, so only a crash, hang or
// sanitizer report counts.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qel::fuzz::quiet_log();
    qel::fuzz::fixture_root();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qel;
    // A view of the fuzzer's buffer, not a copy: it has no terminating zero and must not outlive
    // this call.
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path& root = fuzz::fixture_root();

    LabelOverrides overrides{{"purpose", "Why"}, {"source", "Code"}};
    (void)sections_with_labels(text, overrides);
    (void)code_fence_blocks_by_section_for_doc(text, overrides, false);
    (void)code_fence_labels_by_section_for_doc(text, overrides, true);
    (void)extract_all_code_blocks(text);
    (void)text_without_code_blocks(text);
    (void)table_rows(text);
    (void)h5_sections_by_slug(text);
    (void)slugify_heading(text);
    (void)normalized_input("app/main.py.md", text);
    // Lives outside the loop so that one tracker sees the lines in order.
    FenceTracker tracker;
    for (std::string_view line : split_lines(text)) {
        (void)tracker.classify(line);
        (void)h2_heading_title(line);
        (void)h5_heading_title(line);
        (void)table_cells(line);
    }

    Package package;
    package.root = root;
    package.package_manager = "npm";
    // Both paths exist in the fixture, but the text passed is the input. A fresh RunState per pass
    // keeps the two apart.
    with_workspace_descriptor_root(root, [&] {
        for (bool is_test : {false, true}) {
            RunState run_state;
            std::filesystem::path path =
                root / (is_test ? ".qel/test/app/main.py.md" : ".qel/source/app/main.py.md");
            (void)validate_doc_text(package, is_test, "python", path, text, run_state);
        }
    });
    return 0;
}
