#include "core/markdown/fences.hpp"

#include "core/text.hpp"

namespace qel {

namespace {

struct FenceView {
    std::size_t backticks;
    std::string_view info;
};

std::optional<FenceView> fence_view(std::string_view line) {
    // Most lines start with a character that is neither white space nor a backtick.
    if (!line.empty() && line.front() != '`' && line.front() != ' ' &&
        static_cast<unsigned char>(line.front()) > ' ' &&
        static_cast<unsigned char>(line.front()) < 0x80) {
        return std::nullopt;
    }
    std::string_view rest = trim_start(line);
    std::size_t count = rest.find_first_not_of('`');
    if (count == std::string_view::npos) {
        count = rest.size();
    }
    if (count < 3) {
        return std::nullopt;
    }
    return FenceView{count, rest.substr(count)};
}

} // namespace

std::optional<BacktickFence> backtick_fence(std::string_view line) {
    auto fence = fence_view(line);
    if (!fence) {
        return std::nullopt;
    }
    return BacktickFence{fence->backticks, std::string(fence->info)};
}

FenceLine FenceTracker::classify(std::string_view line) {
    auto fence = fence_view(line);
    if (!open_backticks_) {
        if (!fence) {
            return {FenceLineKind::Outside, {}};
        }
        open_backticks_ = fence->backticks;
        return {FenceLineKind::Open, fence->info};
    }
    // An info string marks the line as the start of another block quoted inside this one, so
    // only a bare fence at least as long as the opening one closes it.
    if (fence && fence->backticks >= *open_backticks_ && is_blank(fence->info)) {
        open_backticks_.reset();
        return {FenceLineKind::Close, {}};
    }
    return {FenceLineKind::Content, {}};
}

std::string format_fence_labels(const std::vector<std::string>& labels) {
    std::string out;
    for (const auto& label : labels) {
        if (!out.empty()) {
            out += ", ";
        }
        out += '`';
        out += label;
        out += '`';
    }
    return out;
}

} // namespace qel
