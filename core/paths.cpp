#include "core/paths.hpp"

#include "core/text.hpp"

#include <algorithm>
#include <string_view>

namespace qel {

namespace fs = std::filesystem;

namespace {

// A trailing separator shows up as an empty last component; it does not count.
bool is_empty_component(const fs::path& component) {
    return component.native().empty();
}

// The components of a path as its own iteration gives them here, walked on its text: the root
// ("/", or the whole path when it is made of separators alone), the names between separators,
// and an empty last one after trailing separators.
class ComponentWalk {
public:
    explicit ComponentWalk(std::string_view text) : text_(text) {}

    bool next(std::string_view& out) {
        if (trailing_empty_) {
            trailing_empty_ = false;
            done_ = true;
            out = {};
            return true;
        }
        if (done_) {
            return false;
        }
        if (!started_) {
            started_ = true;
            if (text_.starts_with('/')) {
                const std::size_t name = text_.find_first_not_of('/');
                if (name == std::string_view::npos) {
                    out = text_;
                    done_ = true;
                    return true;
                }
                out = text_.substr(0, 1);
                at_ = name;
                return true;
            }
        }
        if (at_ >= text_.size()) {
            done_ = true;
            return false;
        }
        const std::size_t end = std::min(text_.find('/', at_), text_.size());
        out = text_.substr(at_, end - at_);
        if (end == text_.size()) {
            at_ = end;
            return true;
        }
        const std::size_t after = text_.find_first_not_of('/', end);
        if (after == std::string_view::npos) {
            trailing_empty_ = true;
            at_ = text_.size();
        } else {
            at_ = after;
        }
        return true;
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
    bool started_ = false;
    bool done_ = false;
    bool trailing_empty_ = false;
};

} // namespace

bool paths_equal(const fs::path& a, const fs::path& b) {
    // Component by component, as the paths' own iteration splits them (separators collapse, a
    // trailing one adds nothing), but on the text: searches compare thousands of paths.
    std::string_view x = a.native();
    std::string_view y = b.native();
    if (x == y) {
        return true;
    }
    // A root of separators alone is one component, spelt as written.
    auto only_separators = [](std::string_view text) {
        return !text.empty() && text.find_first_not_of('/') == std::string_view::npos;
    };
    if (x.starts_with('/') != y.starts_with('/') || only_separators(x) || only_separators(y)) {
        return false;
    }
    std::size_t i = 0;
    std::size_t j = 0;
    for (;;) {
        while (i < x.size() && x[i] == '/') {
            ++i;
        }
        while (j < y.size() && y[j] == '/') {
            ++j;
        }
        if (i == x.size() || j == y.size()) {
            return i == x.size() && j == y.size();
        }
        std::size_t x_end = std::min(x.find('/', i), x.size());
        std::size_t y_end = std::min(y.find('/', j), y.size());
        if (x.substr(i, x_end - i) != y.substr(j, y_end - j)) {
            return false;
        }
        i = x_end;
        j = y_end;
    }
}

bool path_starts_with(const fs::path& path, const fs::path& dir) {
    auto pi = path.begin();
    auto di = dir.begin();
    for (; di != dir.end(); ++di) {
        if (is_empty_component(*di) && std::next(di) == dir.end()) {
            break;
        }
        if (pi == path.end() || pi->native() != di->native()) {
            return false;
        }
        ++pi;
    }
    return true;
}

std::optional<fs::path> strip_prefix(const fs::path& path, const fs::path& base) {
    auto pi = path.begin();
    auto bi = base.begin();
    for (; bi != base.end(); ++bi) {
        if (is_empty_component(*bi) && std::next(bi) == base.end()) {
            break;
        }
        if (pi == path.end() || pi->native() != bi->native()) {
            return std::nullopt;
        }
        ++pi;
    }
    fs::path rest;
    for (; pi != path.end(); ++pi) {
        if (!is_empty_component(*pi)) {
            rest /= *pi;
        }
    }
    return rest;
}

std::size_t component_count(const fs::path& path) {
    std::size_t n = 0;
    for (const auto& c : path) {
        if (!is_empty_component(c)) {
            ++n;
        }
    }
    return n;
}

std::string path_lossy(const fs::path& path) {
    return utf8_lossy(path.native());
}

std::optional<std::string> file_name_utf8(const fs::path& path) {
    fs::path name = path.filename();
    if (name.empty() || !is_valid_utf8(name.native())) {
        return std::nullopt;
    }
    return name.native();
}

bool path_less(const fs::path& a, const fs::path& b) {
    // Every lookup in a map of documents compares paths: walked on the text, not by making a
    // path of each component.
    const std::string_view text_a = a.native();
    const std::string_view text_b = b.native();
    if (text_a == text_b) {
        return false;
    }
    // Most pairs are told apart by the first byte where they differ, with the separator below
    // every other byte: there one component ends, or is shorter, or has the smaller byte. That
    // fails only next to a run of separators (which counts as one, or as the root) and at the
    // first byte (a root against a name); those pairs are walked.
    const std::size_t common = std::min(text_a.size(), text_b.size());
    const std::size_t i = static_cast<std::size_t>(
        std::mismatch(text_a.begin(), text_a.begin() + static_cast<std::ptrdiff_t>(common),
                      text_b.begin())
            .first -
        text_a.begin());
    const bool end_a = i == text_a.size();
    const bool end_b = i == text_b.size();
    const bool slash_a = !end_a && text_a[i] == '/';
    const bool slash_b = !end_b && text_b[i] == '/';
    if (i > 0 && !(text_a[i - 1] == '/' && (slash_a || slash_b || end_a || end_b))) {
        if (end_a || end_b) {
            return end_a;
        }
        if (slash_a || slash_b) {
            return slash_a;
        }
        return static_cast<unsigned char>(text_a[i]) < static_cast<unsigned char>(text_b[i]);
    }
    ComponentWalk x(text_a);
    ComponentWalk y(text_b);
    for (;;) {
        std::string_view in_a;
        std::string_view in_b;
        const bool more_a = x.next(in_a);
        const bool more_b = y.next(in_b);
        if (!more_b) {
            return false;
        }
        if (!more_a) {
            return true;
        }
        if (in_a != in_b) {
            return in_a < in_b;
        }
    }
}

} // namespace qel
