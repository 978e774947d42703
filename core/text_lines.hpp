#pragma once

// The lines of a text as `split_lines` gives them, found one at a time while a loop walks them,
// so that reading a document line by line allocates nothing.

#include <cstddef>
#include <iterator>
#include <string_view>

namespace qel {

class TextLines {
public:
    explicit TextLines(std::string_view text) : text_(text) {}

    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::string_view*;
        using reference = std::string_view;

        iterator() = default;
        iterator(std::string_view text, std::size_t start) : text_(text), start_(start) {
            find_line();
        }

        std::string_view operator*() const { return line_; }
        iterator& operator++() {
            start_ = next_;
            find_line();
            return *this;
        }
        iterator operator++(int) {
            iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const iterator& a, const iterator& b) {
            return a.start_ == b.start_;
        }

    private:
        // The line starting at `start_`, and where the next one starts; at the end of the text,
        // none.
        void find_line() {
            if (start_ >= text_.size()) {
                start_ = text_.size();
                line_ = {};
                return;
            }
            std::size_t nl = text_.find('\n', start_);
            if (nl == std::string_view::npos) {
                line_ = text_.substr(start_);
                next_ = text_.size();
                return;
            }
            std::size_t end = nl;
            if (end > start_ && text_[end - 1] == '\r') {
                --end;
            }
            line_ = text_.substr(start_, end - start_);
            next_ = nl + 1;
        }

        std::string_view text_;
        std::size_t start_ = 0;
        std::size_t next_ = 0;
        std::string_view line_;
    };

    iterator begin() const { return iterator(text_, 0); }
    iterator end() const { return iterator(text_, text_.size()); }

private:
    std::string_view text_;
};

// `split_lines(text)` without the list.
inline TextLines text_lines(std::string_view text) {
    return TextLines(text);
}

} // namespace qel
