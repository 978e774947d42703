#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// A line that may open or close a backtick fence.
struct BacktickFence {
    std::size_t backticks = 0;
    std::string info; // the rest of the line after the backticks, untrimmed

    bool operator==(const BacktickFence&) const = default;
};

// Leading white space of any width, then at least three backticks. Tildes never fence.
std::optional<BacktickFence> backtick_fence(std::string_view line);

enum class FenceLineKind {
    Outside, // ordinary text outside any fence
    Open,    // opening fence line
    Content, // inside a fence, fence-looking lines included
    Close,   // closing fence line
};

struct FenceLine {
    FenceLineKind kind = FenceLineKind::Outside;
    std::string_view info; // the opening fence's info string, untrimmed; empty otherwise
};

// The one fence rule every scanner follows, so that all of them agree on what is code. Feed it
// the lines of a text in order.
class FenceTracker {
public:
    FenceLine classify(std::string_view line);
    // Whether the lines so far leave a fence open.
    bool is_open() const { return open_backticks_.has_value(); }

private:
    std::optional<std::size_t> open_backticks_;
};

// Each label in backticks, joined with ", ".
std::string format_fence_labels(const std::vector<std::string>& labels);

} // namespace qel
