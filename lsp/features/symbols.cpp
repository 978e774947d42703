#include "lsp/features/symbols.hpp"

#include "core/text.hpp"
#include "core/text_lower_case.hpp"
#include "lsp/features/open_document.hpp"
#include "lsp/protocol/column_converter.hpp"
#include "lsp/protocol/decoding.hpp"
#include "lsp/protocol/to_json.hpp"
#include "rpc/uri.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

namespace qel::lsp {

namespace stdfs = std::filesystem;

namespace {

constexpr const char* shared_definitions_container = "shared definitions";

struct HeadingRule {
    std::string_view marker;
    SymbolKind kind;
    bool shared_definition;
};

// "## " cannot match an H3 or H5 line (its third byte is "#"), so at most one rule applies.
constexpr HeadingRule heading_rules[] = {
    {"## ", SymbolKind::Namespace, false},
    {"### ", SymbolKind::Field, false},
    {"##### ", SymbolKind::Function, true},
};

// The package's directory name, shown beside each of its symbols.
std::string container_for(const stdfs::path& root) {
    std::string name;
    for (const stdfs::path& component : root) {
        if (!component.native().empty()) {
            name = path_lossy(component);
        }
    }
    return name;
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-insensitive containment of a lower-case query. ASCII names are lowered byte by byte as
// they are searched; a name with any other character is lowered in full, since some of those
// lower to ASCII letters (the Kelvin sign to "k").
class NameMatch {
public:
    explicit NameMatch(std::string query) : query_(std::move(query)), ascii_(is_ascii(query_)) {}

    bool operator()(std::string_view name) const {
        if (query_.empty()) {
            return true;
        }
        if (ascii_) {
            std::optional<bool> found = search_ascii(name);
            if (found) {
                return *found;
            }
        }
        return unicode_lower(name).find(query_) != std::string::npos;
    }

private:
    // None when the name turns out not to be ASCII before a match is found.
    std::optional<bool> search_ascii(std::string_view name) const {
        const std::size_t n = name.size();
        const std::size_t m = query_.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (static_cast<unsigned char>(name[i]) >= 0x80) {
                return std::nullopt;
            }
            if (i + m > n || ascii_lower(name[i]) != query_[0]) {
                continue;
            }
            std::size_t k = 1;
            while (k < m && ascii_lower(name[i + k]) == query_[k]) {
                ++k;
            }
            if (k == m) {
                return true;
            }
        }
        return false;
    }

    std::string query_;
    bool ascii_;
};

// Module names repeat across their symbols: each is matched once per search.
class ModuleMatch {
public:
    explicit ModuleMatch(const NameMatch& match) : match_(match) {}

    bool operator()(const std::string& module) {
        if (!last_ || *last_ != module) {
            last_ = module;
            matched_ = match_(module);
        }
        return matched_;
    }

private:
    const NameMatch& match_;
    std::optional<std::string> last_;
    bool matched_ = false;
};

// One URI per document per search; documents hold many symbols.
class UriCache {
public:
    const std::optional<std::string>& operator()(const stdfs::path& doc) {
        auto it = uris_.find(&doc);
        if (it == uris_.end()) {
            it = uris_.emplace(&doc, rpc::path_to_uri(doc)).first;
        }
        return it->second;
    }

private:
    std::unordered_map<const stdfs::path*, std::optional<std::string>> uris_;
};

// The id links use for a module path: "/" written as ".". Symbols of one module come together,
// so the last answer is kept.
void module_id_of(const std::string& module_path, std::string& id) {
    if (id.size() == module_path.size() &&
        std::equal(id.begin(), id.end(), module_path.begin(),
                   [](char a, char b) { return a == (b == '/' ? '.' : b); })) {
        return;
    }
    id = module_path;
    std::replace(id.begin(), id.end(), '/', '.');
}

} // namespace

std::vector<SymbolInformation> document_symbols(std::string_view text) {
    std::vector<SymbolInformation> symbols;
    std::vector<std::string_view> lines = split_lines(text);
    for (std::size_t n = 0; n < lines.size() && n <= UINT32_MAX; ++n) {
        std::string_view line = lines[n];
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line.size() < 3) {
            continue;
        }
        for (const HeadingRule& rule : heading_rules) {
            if (!line.starts_with(rule.marker)) {
                continue;
            }
            std::string_view name = trim(line.substr(rule.marker.size()));
            if (!name.empty()) {
                SymbolInformation symbol;
                symbol.name = std::string(name);
                symbol.kind = rule.kind;
                symbol.location.uri = "file:///";
                symbol.location.range = whole_line_range(static_cast<std::uint32_t>(n), line);
                if (rule.shared_definition) {
                    symbol.container_name = shared_definitions_container;
                }
                symbols.push_back(std::move(symbol));
            }
            break;
        }
    }
    return symbols;
}

std::vector<SymbolInformation> workspace_symbols(std::string_view query,
                                                 const WorkspaceState& state) {
    std::vector<SymbolInformation> out;
    std::set<std::pair<std::string, SymbolKind>> emitted;
    const NameMatch matches{std::string(query)};
    UriCache uri_for;
    auto emit = [&](const std::string& name, SymbolKind kind, const stdfs::path& doc,
                    const std::string& container) {
        // A name already given is not worth a URI.
        if (emitted.count({name, kind}) != 0) {
            return;
        }
        const std::optional<std::string>& uri = uri_for(doc);
        if (!uri) {
            return;
        }
        emitted.emplace(name, kind);
        out.push_back({name, kind, Location{*uri, zero_range}, container});
    };
    for (const PackageState& package : state.packages) {
        const std::string container = container_for(package.package.root);
        // The modules index files each document under its module path and its id; only the id
        // is a link (an id has no "/", and a path without one is the id).
        for (const auto& [module, docs] : package.index.modules) {
            if (module.find('/') != std::string::npos || !matches(module)) {
                continue;
            }
            for (const stdfs::path& doc : docs) {
                emit(module, SymbolKind::Module, doc, container);
            }
        }
        ModuleMatch module_matches(matches);
        std::string id;
        for (const auto& [key, docs] : package.index.symbols) {
            const auto& [module, name] = key;
            module_id_of(module, id);
            if (!matches(name) && !module_matches(id)) {
                continue;
            }
            for (const stdfs::path& doc : docs) {
                emit(id + "#" + name, SymbolKind::Function, doc, container);
            }
        }
    }
    return out;
}

rpc::Reply handle_document_symbol(QelLanguageServer& server, const rpc::Json& json) {
    auto params = decode_params<TextDocumentParams>(json);
    std::optional<OpenDocumentRequest> request =
        open_document_request(server, params.text_document.uri);
    if (!request) {
        return rpc::Json(nullptr);
    }
    const std::string& text = request->text;
    // The outline belongs to the document asked about: a client follows each location, so the
    // placeholder URI of `document_symbols` would send the author to "/".
    rpc::Json out = rpc::Json::array();
    for (SymbolInformation& symbol : document_symbols(text)) {
        symbol.location.uri = request->uri;
        symbol.location.range = to_client(text, symbol.location.range, server.position_encoding());
        out.push_back(to_json(symbol));
    }
    return out;
}

rpc::Reply handle_workspace_symbol(QelLanguageServer& server, const rpc::Json& json) {
    std::string query = unicode_lower(decode_params<WorkspaceSymbolParams>(json).query);
    std::vector<SymbolInformation> symbols;
    {
        SharedState& shared = *server.shared_state();
        rpc::ReadGuard guard(shared.lock);
        symbols = workspace_symbols(query, shared.state);
    }
    // Every location is the start of a document, the same in any position encoding.
    return to_json(symbols);
}

} // namespace qel::lsp
