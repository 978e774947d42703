#include "core/yaml_value.hpp"

#include <exception>
#include <sstream>
#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

namespace qel::yaml {

struct Node::Impl {
    YAML::Node node;
};

namespace {

constexpr std::string_view str_tag = "tag:yaml.org,2002:str";

bool all_of(std::string_view text, bool (*pred)(char)) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (!pred(c)) {
            return false;
        }
    }
    return true;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_octal(char c) {
    return c >= '0' && c <= '7';
}
bool is_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string_view drop_sign(std::string_view text) {
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        text.remove_prefix(1);
    }
    return text;
}

bool is_core_int(std::string_view text) {
    if (text.size() > 2 && text[0] == '0' && text[1] == 'o') {
        return all_of(text.substr(2), is_octal);
    }
    if (text.size() > 2 && text[0] == '0' && text[1] == 'x') {
        return all_of(text.substr(2), is_hex);
    }
    return all_of(drop_sign(text), is_digit);
}

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?, and the infinities and NaN.
bool is_core_float(std::string_view text) {
    if (text == ".nan" || text == ".NaN" || text == ".NAN") {
        return true;
    }
    std::string_view body = drop_sign(text);
    if (body == ".inf" || body == ".Inf" || body == ".INF") {
        return true;
    }
    std::size_t i = 0;
    std::size_t int_digits = 0;
    while (i < body.size() && is_digit(body[i])) {
        ++i;
        ++int_digits;
    }
    std::size_t frac_digits = 0;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && is_digit(body[i])) {
            ++i;
            ++frac_digits;
        }
    }
    if (int_digits == 0 && frac_digits == 0) {
        return false;
    }
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '-' || body[i] == '+')) {
            ++i;
        }
        std::size_t exp_digits = 0;
        while (i < body.size() && is_digit(body[i])) {
            ++i;
            ++exp_digits;
        }
        if (exp_digits == 0) {
            return false;
        }
    }
    return i == body.size();
}

// How a plain scalar reads under the YAML 1.2 core schema: only what is not null, a boolean or
// a number is a string.
bool plain_scalar_is_string(std::string_view text) {
    if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") {
        return false;
    }
    if (text == "true" || text == "True" || text == "TRUE" || text == "false" || text == "False" ||
        text == "FALSE") {
        return false;
    }
    return !is_core_int(text) && !is_core_float(text);
}

bool has_own_tag(const YAML::Node& node) {
    const std::string& tag = node.Tag();
    return !tag.empty() && tag != "?" && tag != "!";
}

// Aliases let a short text name one large node many times, and every reader walks a document
// as a tree, paying for each repetition. A document whose tree would be this much larger than
// its text is refused, as a "billion laughs" file must be; ordinary use of anchors stays far
// below it.
std::size_t expansion_budget(std::size_t text_size) {
    return 16 * text_size + 1024 * 1024;
}

// Walks the document as a tree, aliases expanded, until the budget runs out. Each node costs
// one, plus the length of its tag and of its scalar text.
bool expands_within(const YAML::Node& root, std::size_t budget) {
    std::vector<YAML::Node> pending{root};
    std::size_t cost = 1;
    while (!pending.empty()) {
        const YAML::Node node = pending.back();
        pending.pop_back();
        cost += node.Tag().size();
        if (node.IsScalar()) {
            cost += node.Scalar().size();
        } else if (node.IsSequence()) {
            for (auto it = node.begin(); it != node.end() && cost <= budget; ++it) {
                pending.push_back(*it);
                cost += 1;
            }
        } else if (node.IsMap()) {
            for (auto it = node.begin(); it != node.end() && cost <= budget; ++it) {
                pending.push_back(it->first);
                pending.push_back(it->second);
                cost += 2;
            }
        }
        if (cost > budget) {
            return false;
        }
    }
    return true;
}

Node wrap(const YAML::Node& node) {
    return Node(std::make_shared<Node::Impl>(Node::Impl{node}));
}

std::string describe(const YAML::Exception& err, std::string_view what) {
    std::string out(what);
    if (!err.mark.is_null()) {
        out += " at line " + std::to_string(err.mark.line + 1) + ", column " +
               std::to_string(err.mark.column + 1);
    }
    return out;
}

// Walks the documents of a stream without building them. The reader cannot get past a stray
// "," after a top-level flow collection or quoted scalar ('[a], b'): it reports an empty
// document there again and again without consuming anything, so a plain load never ends and
// fills memory. A document that starts where the previous one started is that case.
class DocumentWalker : public YAML::EventHandler {
public:
    void OnDocumentStart(const YAML::Mark& mark) override {
        if (started_ && mark.pos == last_start_.pos) {
            throw YAML::ParserException(mark, "unexpected text after the end of a document");
        }
        started_ = true;
        last_start_ = mark;
    }
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
    void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
    void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t,
                  const std::string&) override {}
    void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                         YAML::EmitterStyle::value) override {}
    void OnSequenceEnd() override {}
    void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                    YAML::EmitterStyle::value) override {}
    void OnMapEnd() override {}

private:
    bool started_ = false;
    YAML::Mark last_start_;
};

void check_documents_advance(const std::string& text) {
    std::istringstream in(text);
    YAML::Parser parser(in);
    DocumentWalker walker;
    while (parser.HandleNextDocument(walker)) {
    }
}

} // namespace

Node::Node(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}

Kind Node::kind() const {
    switch (impl_->node.Type()) {
    case YAML::NodeType::Scalar:
        return Kind::Scalar;
    case YAML::NodeType::Sequence:
        return Kind::Sequence;
    case YAML::NodeType::Map:
        return Kind::Mapping;
    default:
        return Kind::Null;
    }
}

std::optional<std::string> Node::as_string() const {
    const YAML::Node& node = impl_->node;
    if (!node.IsScalar()) {
        return std::nullopt;
    }
    const std::string& tag = node.Tag();
    if (tag == "!" || tag == str_tag) {
        return node.Scalar();
    }
    if (tag.rfind("tag:yaml.org,2002:", 0) == 0) {
        return std::nullopt; // explicitly some other core type
    }
    if (!plain_scalar_is_string(node.Scalar())) {
        return std::nullopt;
    }
    return node.Scalar();
}

std::vector<std::pair<Node, Node>> Node::entries() const {
    std::vector<std::pair<Node, Node>> out;
    const YAML::Node& node = impl_->node;
    if (!node.IsMap()) {
        return out;
    }
    for (auto it = node.begin(); it != node.end(); ++it) {
        out.emplace_back(wrap(it->first), wrap(it->second));
    }
    return out;
}

std::vector<Node> Node::items() const {
    std::vector<Node> out;
    const YAML::Node& node = impl_->node;
    if (!node.IsSequence()) {
        return out;
    }
    for (auto it = node.begin(); it != node.end(); ++it) {
        out.push_back(wrap(*it));
    }
    return out;
}

std::optional<Node> Node::get(std::string_view key) const {
    std::optional<Node> found;
    for (auto& [k, v] : entries()) {
        std::optional<std::string> text = k.as_string();
        if (text && *text == key) {
            found = v;
        }
    }
    return found;
}

std::optional<std::string> Node::render() const {
    const YAML::Node& node = impl_->node;
    try {
        YAML::Emitter out;
        out.SetNullFormat(YAML::LowerNull);
        if (node.IsNull()) {
            return std::string("null");
        }
        if (!has_own_tag(node)) {
            out << node;
        } else if (node.IsScalar()) {
            out << node.Scalar();
        } else if (node.IsSequence()) {
            // Writing the items one by one drops the sequence's own tag.
            out << YAML::BeginSeq;
            for (auto it = node.begin(); it != node.end(); ++it) {
                out << *it;
            }
            out << YAML::EndSeq;
        } else {
            out << YAML::BeginMap;
            for (auto it = node.begin(); it != node.end(); ++it) {
                out << YAML::Key << it->first << YAML::Value << it->second;
            }
            out << YAML::EndMap;
        }
        if (!out.good()) {
            return std::nullopt;
        }
        return std::string(out.c_str(), out.size());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

ParseResult parse_single_document(std::string_view text) {
    std::vector<YAML::Node> documents;
    try {
        std::string owned(text);
        check_documents_advance(owned);
        documents = YAML::LoadAll(owned);
    } catch (const YAML::DeepRecursion& err) {
        return {std::nullopt, describe(err, "nesting too deep")};
    } catch (const YAML::Exception& err) {
        return {std::nullopt, describe(err, err.msg)};
    } catch (const std::exception& err) {
        return {std::nullopt, err.what()};
    }
    if (documents.empty()) {
        return {std::nullopt, "no YAML document"};
    }
    if (documents.size() > 1) {
        return {std::nullopt,
                std::to_string(documents.size()) + " YAML documents where one is expected"};
    }
    if (!expands_within(documents.front(), expansion_budget(text.size()))) {
        return {std::nullopt, "aliases expand the document too much"};
    }
    return {wrap(documents.front()), {}};
}

} // namespace qel::yaml
