/*
 * Runs the authoring rules over one document in three stages. The first works on the raw text, the
 * second on the section and block maps parsed from it, and the third on the profile, which depends
 * on the source blocks and the generated source. Findings reach the run state in the order the
 * checks run, and a finding does not stop the later checks. The covers list is worked out whatever
 * the switches say.
 */
#include "core/markdown/rules/validate_doc.hpp"

#include "core/descriptor/overview_paths.hpp"
#include "core/descriptor/registry.hpp"
#include "core/markdown/code_blocks.hpp"
#include "core/markdown/doc_profile.hpp"
#include "core/markdown/generated_code.hpp"
#include "core/markdown/link_validation.hpp"
#include "core/markdown/module_refs.hpp"
#include "core/markdown/rules/continued_blocks.hpp"
#include "core/markdown/rules/documented_interface.hpp"
#include "core/markdown/rules/duplicate_sections.hpp"
#include "core/markdown/rules/fence_integrity.hpp"
#include "core/markdown/rules/legacy_tables.hpp"
#include "core/markdown/rules/required_sections.hpp"
#include "core/markdown/rules/source_test_split.hpp"
#include "core/markdown/sections.hpp"

#include <optional>

namespace qel {

namespace {

std::vector<std::string> merge_prefixes_for_lang(const Lang& lang) {
    const Descriptor* descriptor = shared_registry()->find_descriptor(lang);
    // A language without a descriptor has no merge prefixes; the continued-block check still runs,
    // with an empty list.
    if (descriptor == nullptr) {
        return {};
    }
    return descriptor->syntax.code_block_merge_prefixes;
}

} // namespace

std::vector<std::string> validate_doc_text(const Package& package, bool is_test, const Lang& lang,
                                           const std::filesystem::path& path, std::string_view text,
                                           RunState& run_state) {
    const Config& config = package.config;
    const LabelOverrides& overrides = config.label_overrides;

    if (config.code_fence_integrity) {
        check_code_fence_integrity(path, text, run_state);
    }
    // Needs the text itself: the section map built below keeps just the last of several sections
    // with the same title, so a repeat can't be seen there.
    if (config.duplicate_sections) {
        check_duplicate_sections(path, text, overrides, is_test, run_state);
    }
    if (config.markdown_links) {
        validate_markdown_links(path, text, run_state);
    }
    check_continued_code_blocks(path, text, merge_prefixes_for_lang(lang), run_state);

    SectionMap sections = sections_with_labels_for_doc(text, overrides, is_test);
    BlockMap blocks = code_fence_blocks_by_section_for_doc(text, overrides, is_test);

    check_legacy_tables(path, sections, config.legacy_tables, run_state);
    if (config.split_source_and_test) {
        check_source_test_split(path, is_test, sections, blocks, run_state);
    }

    // `source_blocks` refers either to this list or into `blocks`, so `blocks` must not change
    // while it is in use.
    static const std::vector<CodeFenceBlock> no_blocks;
    auto source_blocks_it = blocks.find("Source");
    const std::vector<CodeFenceBlock>& source_blocks =
        source_blocks_it == blocks.end() ? no_blocks : source_blocks_it->second;
    std::string generated_source;
    // For a test document `generated_source` stays empty, and the profile is computed from that.
    if (!is_test) {
        std::optional<std::string_view> source_body;
        if (auto it = sections.find("Source"); it != sections.end()) {
            source_body = it->second;
        }
        generated_source = generated_code_for_doc(false, source_body, source_blocks, blocks,
                                                  config.implementation_section_only);
    }
    std::vector<std::string> covers = covers_list(package, path, sections);
    // Taken from the whole text, so fenced code before the first H2 heading counts too, although
    // it belongs to no section.
    std::string all_code = extract_all_code_blocks(text);
    DocProfile profile = doc_profile(is_test, path, !source_blocks.empty(), generated_source);

    if (config.documented_sections) {
        check_required_sections(path, profile, sections, run_state);
    }
    if (config.documented_exports) {
        // An overview, or a document without an `Exports` section, gets no export check here. The
        // import check below runs for every profile.
        if (profile != DocProfile::Overview && sections.count("Exports") != 0) {
            // Only asked when it matters: the answer needs the descriptors.
            bool is_root_module = profile != DocProfile::Test && is_root_module_markdown_path(path);
            check_documented_exports(path, text, profile, is_root_module, sections, run_state);
        }
        check_documented_imports(path, sections, run_state);
    }
    if (config.code_block_required) {
        check_code_required(path, profile, all_code, run_state);
    }
    return covers;
}

} // namespace qel
