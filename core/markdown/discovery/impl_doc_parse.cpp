#include "core/markdown/discovery/impl_doc_parse.hpp"

#include "core/fs.hpp"
#include "core/markdown/code_blocks.hpp"
#include "core/markdown/discovery/package_descriptor_root.hpp"
#include "core/markdown/doc_profile.hpp"
#include "core/markdown/generated_code.hpp"
#include "core/markdown/module_refs.hpp"
#include "core/markdown/rules/validate_doc.hpp"
#include "core/markdown/sections.hpp"
#include "core/markdown/unreadable_doc.hpp"
#include "core/paths.hpp"

namespace qel {

namespace stdfs = std::filesystem;

namespace {

std::optional<std::string_view> section_body(const SectionMap& sections, const std::string& title) {
    auto found = sections.find(title);
    if (found == sections.end()) {
        return std::nullopt;
    }
    return std::string_view(found->second);
}

// Taken out of the map rather than copied: the map is dropped once the code is made, and the
// code of the other sections never reads these two.
std::vector<CodeFenceBlock> take_section_blocks(BlockMap& blocks, const std::string& title) {
    auto found = blocks.find(title);
    return found == blocks.end() ? std::vector<CodeFenceBlock>{} : std::move(found->second);
}

// Where each line of a text starts, worked out when first asked.
class LineStarts {
public:
    explicit LineStarts(std::string_view text) : text_(text) {}

    // Of a 1-based line; none past the end.
    std::optional<std::size_t> of(std::size_t line) {
        if (starts_.empty()) {
            starts_.push_back(0);
            for (std::size_t nl = text_.find('\n'); nl != std::string_view::npos;
                 nl = text_.find('\n', nl + 1)) {
                starts_.push_back(nl + 1);
            }
        }
        if (line == 0 || line > starts_.size()) {
            return std::nullopt;
        }
        return starts_[line - 1];
    }

    std::string_view text() const { return text_; }

private:
    std::string_view text_;
    std::vector<std::size_t> starts_;
};

// The blocks as the record keeps them: a block whose code stands in the text as it is, from its
// first line on, is read from there.
std::vector<DocBlock> blocks_in_text(std::vector<CodeFenceBlock> blocks, LineStarts& starts) {
    std::vector<DocBlock> out;
    out.reserve(blocks.size());
    for (CodeFenceBlock& block : blocks) {
        std::optional<std::size_t> offset =
            block.code.empty() ? std::optional<std::size_t>(0) : starts.of(block.start_line);
        if (offset && starts.text().substr(*offset).starts_with(block.code)) {
            DocBlock& kept = out.emplace_back();
            kept.index = block.index;
            kept.start_line = block.start_line;
            kept.end_line = block.end_line;
            kept.code_offset = *offset;
            kept.code_size = block.code.size();
        } else {
            out.emplace_back(std::move(block));
        }
    }
    return out;
}

ImplDoc parse_in_package_root(const Package& package, bool is_test, const Lang& lang,
                              const stdfs::path& path, std::shared_ptr<const std::string> shared,
                              RunState& run_state, DocFindings findings) {
    std::string_view text = *shared;
    // The covers list the checks return is rebuilt below from the record's own section map.
    if (findings == DocFindings::Report) {
        validate_doc_text(package, is_test, lang, path, text, run_state);
    }

    const Config& config = package.config;
    SectionMap sections = sections_with_labels_for_doc(text, config.label_overrides, is_test);
    BlockMap blocks = code_fence_blocks_by_section_for_doc(text, config.label_overrides, is_test);

    ImplDoc doc;
    std::vector<CodeFenceBlock> source_blocks = take_section_blocks(blocks, "Source");
    std::vector<CodeFenceBlock> test_blocks = take_section_blocks(blocks, "Test");
    const std::vector<CodeFenceBlock>& own_blocks = is_test ? test_blocks : source_blocks;
    // With only its own section generated, a document with blocks there generates just those
    // blocks joined: the code is not put together only to be found equal to them.
    doc.code_is_blocks = config.implementation_section_only && !own_blocks.empty();
    if (!doc.code_is_blocks) {
        std::string& code = is_test ? doc.test_code : doc.source_code;
        code = generated_code_for_doc(is_test, section_body(sections, is_test ? "Test" : "Source"),
                                      own_blocks, blocks, config.implementation_section_only);
    }
    doc.covers = covers_list(package, path, sections);
    doc.profile = doc_profile(is_test, path, !source_blocks.empty(), doc.source_code);

    // A document outside its package (an editor may open any file) keeps its full path in both
    // relative fields rather than a misleading partial one.
    doc.package_path = strip_prefix(path, package.root).value_or(path);
    stdfs::path markdown_root =
        is_test ? test_markdown_root(package) : source_markdown_root(package);
    doc.root_path = strip_prefix(path, markdown_root).value_or(path);

    doc.lang = lang;
    doc.path = path;
    doc.is_test = is_test;
    // The record lives as long as the package is indexed, so it keeps each piece of the text
    // once. Code that is just the blocks joined is not kept beside them; the blocks' code is read
    // from the text where it stands there as it is; and texts grown by appending may hold up to
    // twice their length, which over a large package adds up to more than the files.
    std::string& code = is_test ? doc.test_code : doc.source_code;
    if (!doc.code_is_blocks && !own_blocks.empty() && fence_blocks_make_code(own_blocks, code)) {
        doc.code_is_blocks = true;
        code = std::string();
    }
    doc.source_code.shrink_to_fit();
    doc.test_code.shrink_to_fit();
    LineStarts starts(text);
    doc.source_blocks = blocks_in_text(std::move(source_blocks), starts);
    doc.test_blocks = blocks_in_text(std::move(test_blocks), starts);
    doc.text.value = std::move(shared);
    return doc;
}

} // namespace

ImplDoc parse_impl_doc_text(const Package& package, bool is_test, const Lang& lang,
                            const stdfs::path& path, std::shared_ptr<const std::string> text,
                            RunState& run_state, DocFindings findings) {
    if (!text) {
        text = std::make_shared<const std::string>();
    }
    return with_package_descriptor_root(package, [&] {
        return parse_in_package_root(package, is_test, lang, path, std::move(text), run_state,
                                     findings);
    });
}

ImplDoc parse_impl_doc_text(const Package& package, bool is_test, const Lang& lang,
                            const stdfs::path& path, std::string_view text, RunState& run_state,
                            DocFindings findings) {
    return parse_impl_doc_text(package, is_test, lang, path,
                               std::make_shared<const std::string>(text), run_state, findings);
}

std::optional<ImplDoc> parse_impl_doc(const Package& package, bool is_test, const Lang& lang,
                                      const stdfs::path& path, RunState& run_state,
                                      DocFindings findings) {
    fs::ReadResult read = fs::read_text(path);
    if (!read) {
        run_state.diagnostics.push_back(unreadable_implementation_md(path, read.error));
        return std::nullopt;
    }
    return parse_impl_doc_text(package, is_test, lang, path,
                               std::make_shared<const std::string>(std::move(*read.text)),
                               run_state, findings);
}

} // namespace qel
