#include "lsp/features/reference_lines.hpp"

#include "core/kept_values.hpp"
#include "core/markdown/links.hpp"
#include "core/text.hpp"

namespace qel::lsp {

namespace stdfs = std::filesystem;

ReferenceLines scan_reference_lines(const stdfs::path& document, std::string_view text) {
    ReferenceLines out;
    bool in_fence = false;
    std::vector<std::string_view> lines = split_lines(text);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        std::string_view line = lines[n];
        std::string_view start = trim_start(line);
        if (start.starts_with("```")) {
            in_fence = !in_fence;
            continue;
        }
        if (in_fence) {
            continue;
        }
        ReferenceLine entry;
        entry.table_row = start.starts_with('|');
        // Every link starts with "[".
        if (line.find('[') != std::string_view::npos) {
            for (const ParsedLink& link : parsed_links(line)) {
                if (std::optional<CompiledLinkTarget> target =
                        compile_link_target(document, link.target)) {
                    entry.links.push_back(std::move(*target));
                }
            }
        }
        if (!entry.table_row && entry.links.empty()) {
            continue;
        }
        entry.number = n;
        entry.offset = static_cast<std::size_t>(line.data() - text.data());
        entry.length = line.size();
        out.push_back(std::move(entry));
    }
    return out;
}

std::shared_ptr<const ReferenceLines>
reference_lines_for(const stdfs::path& document, const std::shared_ptr<const std::string>& text) {
    // Relative links make the lines depend on the path as well as on the text.
    static KeptValues<std::string, std::shared_ptr<const ReferenceLines>, 1> kept(32768);
    return kept.get(
        document.native(),
        [&] {
            return std::make_shared<const ReferenceLines>(scan_reference_lines(document, *text));
        },
        text);
}

} // namespace qel::lsp
