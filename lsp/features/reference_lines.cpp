#include "lsp/features/reference_lines.hpp"

#include "core/cache_switch.hpp"
#include "core/markdown/links.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <mutex>
#include <unordered_map>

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

namespace {

struct Kept {
    std::weak_ptr<const std::string> text; // the text object the lines were scanned from
    std::shared_ptr<const ReferenceLines> lines;
};

struct KeptLines {
    std::mutex mutex;
    std::unordered_map<std::string, Kept> by_path;
    std::size_t sweep_at = 1024;
};

KeptLines& kept_lines() {
    static KeptLines kept;
    return kept;
}

// Drops the entries whose text is gone, once the table has doubled since the last sweep.
void sweep(KeptLines& kept) {
    if (kept.by_path.size() < kept.sweep_at) {
        return;
    }
    std::erase_if(kept.by_path, [](const auto& entry) { return entry.second.text.expired(); });
    kept.sweep_at = std::max<std::size_t>(1024, kept.by_path.size() * 2);
}

} // namespace

std::shared_ptr<const ReferenceLines>
reference_lines_for(const stdfs::path& document, const std::shared_ptr<const std::string>& text) {
    if (!caching_enabled()) {
        return std::make_shared<const ReferenceLines>(scan_reference_lines(document, *text));
    }
    KeptLines& kept = kept_lines();
    {
        std::lock_guard lock(kept.mutex);
        auto it = kept.by_path.find(document.native());
        // A live weak pointer to this very object: the text cannot have changed.
        if (it != kept.by_path.end() && it->second.text.lock() == text) {
            return it->second.lines;
        }
    }
    auto lines = std::make_shared<const ReferenceLines>(scan_reference_lines(document, *text));
    std::lock_guard lock(kept.mutex);
    sweep(kept);
    kept.by_path[document.native()] = Kept{text, lines};
    return lines;
}

} // namespace qel::lsp
