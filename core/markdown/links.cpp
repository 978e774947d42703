/*
 * Finds wiki and Markdown links in a text with one forward scan and classifies their targets. The
 * scan steps over inline code spans and leans on two helpers that remember earlier searches, which
 * keeps it linear even on text full of unmatched brackets or backticks. The same scan also answers
 * whether an offset lies in code, so both answers follow the same rules. The remaining functions
 * work on target strings alone and decide whether a target is external, names a module, or matches
 * another reference.
 */
#include "core/markdown/links.hpp"

#include "core/text.hpp"

#include <algorithm>
#include <unordered_map>

namespace qel {
namespace {

// The first occurrence of a needle at or after a position. The scanner only moves forward, so
// an answer stays valid for every later start up to the occurrence itself; remembering it keeps
// a line full of unclosed "[" from searching the same tail again and again.
class ForwardFinder {
public:
    // Both views are kept, not copied, so the text must outlive the finder.
    ForwardFinder(std::string_view text, std::string_view needle) : text_(text), needle_(needle) {}

    std::size_t find(std::size_t from) {
        // In `[a [b ] c`, a search for "]" from 1 finds 6. A later search from 4 reuses that
        // answer, since nothing lies between; one from 7 has passed it and must search again. A
        // remembered `npos` holds for every later start.
        const bool reusable = known_ && from >= searched_from_ &&
                              (found_at_ == std::string_view::npos || from <= found_at_);
        if (!reusable) {
            searched_from_ = from;
            found_at_ = text_.find(needle_, from);
            known_ = true;
        }
        return found_at_;
    }

private:
    std::string_view text_;
    std::string_view needle_;
    bool known_ = false;
    std::size_t searched_from_ = 0;
    std::size_t found_at_ = std::string_view::npos;
};

// Maximal backtick runs grouped by length, so that "the next run of exactly this length" is
// answered without rescanning the text for every opening run.
class BacktickRuns {
public:
    explicit BacktickRuns(std::string_view text) {
        std::size_t i = 0;
        while (i < text.size()) {
            if (text[i] != '`') {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < text.size() && text[end] == '`') {
                ++end;
            }
            // Runs are met from left to right, so each list of starts is sorted; the binary search
            // and the cursor in `next` both depend on that. For ``` ``a` ``` the result is length
            // 2 at offset 0 and length 1 at offset 3.
            runs_[end - i].starts.push_back(i);
            i = end;
        }
    }

    // Start of the first run of exactly `length` backticks beginning at or after `from`.
    std::optional<std::size_t> next(std::size_t length, std::size_t from) {
        auto it = runs_.find(length);
        if (it == runs_.end()) {
            return std::nullopt;
        }
        Runs& runs = it->second;
        if (runs.cursor > 0 && runs.starts[runs.cursor - 1] >= from) {
            // Never happens while scanning forward; stay correct anyway.
            runs.cursor = static_cast<std::size_t>(
                std::lower_bound(runs.starts.begin(), runs.starts.end(), from) -
                runs.starts.begin());
        }
        // The cursor keeps its place between calls, so over a forward scan each run is passed once
        // instead of being walked again for each opening run.
        while (runs.cursor < runs.starts.size() && runs.starts[runs.cursor] < from) {
            ++runs.cursor;
        }
        if (runs.cursor == runs.starts.size()) {
            return std::nullopt;
        }
        return runs.starts[runs.cursor];
    }

private:
    struct Runs {
        std::vector<std::size_t> starts;
        // Index into `starts` of the first run not yet passed.
        std::size_t cursor = 0;
    };
    std::unordered_map<std::size_t, Runs> runs_;
};

std::string_view before_hash(std::string_view text) {
    return text.substr(0, text.find('#'));
}

std::string dots_to_slashes(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '.', '/');
    return out;
}

} // namespace

namespace {

// The link scan. With `stop_at` inside the text, the scan ends when it reaches that offset and
// tells whether it lies in an inline code span.
struct LinkScan {
    std::vector<ParsedLink> links;
    bool stop_in_code = false;
};

// Every branch either moves `pos` forward or leaves the loop, so the scan ends. After a link or a
// code span it resumes just past the end, which keeps links in order and free of overlap.
LinkScan scan_links(std::string_view text, std::size_t stop_at) {
    LinkScan scan;
    std::vector<ParsedLink>& links = scan.links;
    BacktickRuns backtick_runs(text);
    ForwardFinder wiki_close(text, "]]");
    ForwardFinder bracket_close(text, "]");
    ForwardFinder paren_close(text, ")");
    const std::size_t n = text.size();
    std::size_t pos = 0;
    while (pos < n && pos < stop_at) {
        const char c = text[pos];
        if (c == '`') {
            std::size_t run_end = pos;
            while (run_end < n && text[run_end] == '`') {
                ++run_end;
            }
            // A run that reaches the end of the text has nothing after it that could close a span,
            // or hold a link.
            if (run_end >= n) {
                break;
            }
            const std::size_t length = run_end - pos;
            // Only a run of the same length closes a span. In ``` ``a`b`` ``` the run at 0 has
            // length 2, the single backtick at 3 is passed over, the run at 5 closes, and the scan
            // goes on at 7.
            if (std::optional<std::size_t> closing = backtick_runs.next(length, run_end)) {
                pos = *closing + length;
                // The span began before `stop_at` and ends after it, so the offset is inside. For
                // a text of four bytes, two letters between single backticks, this holds for
                // offsets 1 to 3, while 4 is already outside.
                if (stop_at < pos) {
                    scan.stop_in_code = true;
                    break;
                }
            } else {
                // Without a partner the backticks are plain text. The whole run is skipped, so its
                // tail is not tried as a shorter opening run.
                pos = run_end;
            }
            continue;
        }
        if (c != '[') {
            ++pos;
            continue;
        }
        if (pos + 1 < n && text[pos + 1] == '[') {
            const std::size_t close = wiki_close.find(pos + 2);
            if (close == std::string_view::npos) {
                break;
            }
            const std::string_view inner = text.substr(pos + 2, close - pos - 2);
            // Only the first bar separates: `[[pkg.mod|the module]]` gives target `pkg.mod` and
            // label `the module`. Without a bar the whole inner text is the target.
            const std::size_t bar = inner.find('|');
            ParsedLink link;
            link.kind = LinkKind::Wiki;
            link.target = std::string(trim(inner.substr(0, bar)));
            if (bar != std::string_view::npos) {
                const std::string_view label = trim(inner.substr(bar + 1));
                if (!label.empty()) {
                    link.label = std::string(label);
                }
            }
            link.start = pos;
            link.end = close + 2;
            link.raw = std::string(text.substr(pos, link.end - pos));
            links.push_back(std::move(link));
            pos = close + 2;
            continue;
        }
        if (pos > 0 && text[pos - 1] == '!') {
            ++pos;
            continue;
        }
        const std::size_t bracket = bracket_close.find(pos + 1);
        if (bracket == std::string_view::npos) {
            break;
        }
        if (bracket + 1 >= n || text[bracket + 1] != '(') {
            // Moving one byte, not past the "]", keeps links that start inside the brackets: in
            // `[note [[pkg.mod]]` the first "[" leads nowhere, but the wiki link after it is still
            // found.
            ++pos;
            continue;
        }
        const std::size_t paren = paren_close.find(bracket + 2);
        if (paren == std::string_view::npos) {
            break;
        }
        ParsedLink link;
        link.kind = LinkKind::Markdown;
        link.label = std::string(trim(text.substr(pos + 1, bracket - pos - 1)));
        link.target = std::string(trim(text.substr(bracket + 2, paren - bracket - 2)));
        link.start = pos;
        link.end = paren + 1;
        link.raw = std::string(text.substr(pos, link.end - pos));
        links.push_back(std::move(link));
        pos = paren + 1;
    }
    return scan;
}

} // namespace

std::vector<ParsedLink> parsed_links(std::string_view text) {
    return scan_links(text, std::string_view::npos).links;
}

bool in_inline_code(std::string_view text, std::size_t offset) {
    // A backtick inside a link does not count, because the scan jumps over the link as a whole.
    // Each call indexes the backticks of the entire text, even for a small offset.
    return scan_links(text, offset).stop_in_code;
}

bool is_external_or_fragment_target(std::string_view target) {
    // The comparison is case-sensitive and starts at the first byte, so leading spaces must be
    // trimmed beforehand.
    return target.starts_with("#") || target.starts_with("http://") ||
           target.starts_with("https://") || target.starts_with("mailto:");
}

std::string_view strip_angle_brackets(std::string_view text) {
    while (!text.empty() && (text.front() == '<' || text.front() == '>')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == '<' || text.back() == '>')) {
        text.remove_suffix(1);
    }
    return text;
}

bool should_validate_module_link(std::string_view target) {
    target = trim(target);
    if (target.empty() || is_external_or_fragment_target(target)) {
        return false;
    }
    // Only the part before "#" decides: `pkg.mod#a/b` counts as a module reference, while `docs/a`
    // and `guide.md#setup` do not.
    const std::string_view base = before_hash(target);
    return base.find('/') == std::string_view::npos && !base.ends_with(".md");
}

bool cover_targets_module(std::string_view a, std::string_view b) {
    const std::string_view left = trim(before_hash(a));
    const std::string_view right = trim(before_hash(b));
    // Converting one side at a time covers either order: `pkg.mod#A` and `pkg/mod#B` match
    // whichever comes first.
    return left == right || dots_to_slashes(left) == right || dots_to_slashes(right) == left;
}

} // namespace qel
