#pragma once

// A thin view of a YAML document. The YAML library is used in exactly one place
// (yaml_value.cpp). Nodes are shared, not copied: an alias refers to the node it names, and
// rendering writes a shared node once and refers to it by alias after that.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel::yaml {

enum class Kind { Null, Scalar, Sequence, Mapping };

class Node {
public:
    struct Impl;
    explicit Node(std::shared_ptr<const Impl> impl);

    Kind kind() const;

    // The text of a scalar that reads as a string: quoted or block scalars, scalars tagged as
    // strings, and plain scalars that are not null, a boolean or a number. Tags of other kinds
    // are looked through (the scalar is then read as if it were plain).
    std::optional<std::string> as_string() const;

    // The entries of a mapping in document order; empty for other kinds.
    std::vector<std::pair<Node, Node>> entries() const;
    // The items of a sequence; empty for other kinds.
    std::vector<Node> items() const;

    // The value of the last entry whose key is the string `key`.
    std::optional<Node> get(std::string_view key) const;

    // The node as YAML text, with the node's own tag looked through; none when the text cannot
    // be produced. Shared nodes are written once and referred to by alias.
    std::optional<std::string> render() const;

private:
    std::shared_ptr<const Impl> impl_;
};

struct ParseResult {
    std::optional<Node> document;
    std::string error; // what went wrong, with line and column where known

    explicit operator bool() const { return document.has_value(); }
};

// Parses text that must hold exactly one YAML document; none, or several, is an error. Never
// throws. Nesting deeper than the reader allows, and aliases that would make the document's
// tree many times larger than its text, are errors rather than a crash or a memory blow-up.
ParseResult parse_single_document(std::string_view text);

} // namespace qel::yaml
