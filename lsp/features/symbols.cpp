#include "lsp/features/symbols.hpp"

#include "core/kept_values.hpp"
#include "core/text.hpp"
#include "core/text_lower_case.hpp"
#include "lsp/features/open_document.hpp"
#include "lsp/index/index_cache.hpp"
#include "lsp/protocol/column_converter.hpp"
#include "lsp/protocol/decoding.hpp"
#include "lsp/protocol/to_json.hpp"
#include "rpc/uri.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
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

// What a search looks at in one package's index, laid out flat in the order of the index's
// maps, with each document's URI made once: walking the maps themselves at every search cost
// more than matching the names.
struct PackageSymbols {
    struct Entry {
        std::string lowered;     // a module's id, or a symbol's name, in lower case
        std::uint32_t module_id; // a symbol's module's id, in `module_ids`, also matched
        std::string shown;       // the name given out
        std::vector<std::uint32_t> docs;
    };
    std::vector<Entry> modules;
    std::vector<Entry> symbols;
    std::vector<std::string> module_ids;          // in lower case
    std::vector<std::optional<std::string>> uris; // by the entries' document numbers
};

PackageSymbols package_symbols(const WorkspaceIndex& index) {
    PackageSymbols out;
    std::unordered_map<std::string, std::uint32_t> numbers;
    auto number_of = [&](const stdfs::path& doc) {
        auto [at, added] =
            numbers.try_emplace(doc.native(), static_cast<std::uint32_t>(out.uris.size()));
        if (added) {
            out.uris.push_back(rpc::path_to_uri(doc));
        }
        return at->second;
    };
    // The modules index files each document under its module path and its id; only the id is a
    // link (an id has no "/", and a path without one is the id).
    for (const auto& [module, docs] : index.modules) {
        if (module.find('/') != std::string::npos) {
            continue;
        }
        PackageSymbols::Entry entry{unicode_lower(module), 0, module, {}};
        for (const stdfs::path& doc : docs) {
            entry.docs.push_back(number_of(doc));
        }
        out.modules.push_back(std::move(entry));
    }
    std::string id;
    for (const auto& [key, docs] : index.symbols) {
        const auto& [module, name] = key;
        module_id_of(module, id);
        // Symbols of one module come together.
        std::string lowered_id = unicode_lower(id);
        if (out.module_ids.empty() || out.module_ids.back() != lowered_id) {
            out.module_ids.push_back(std::move(lowered_id));
        }
        PackageSymbols::Entry entry{unicode_lower(name),
                                    static_cast<std::uint32_t>(out.module_ids.size() - 1),
                                    id + "#" + name,
                                    {}};
        for (const stdfs::path& doc : docs) {
            entry.docs.push_back(number_of(doc));
        }
        out.symbols.push_back(std::move(entry));
    }
    return out;
}

// Kept while the parts the index was made of live: an index is what its parts make, and an
// index patched in place gets the parts it now stands for. An index without parts (caches off)
// is laid out afresh at each search.
std::shared_ptr<const PackageSymbols> symbols_of(const WorkspaceIndex& index) {
    static KeptValues<const IndexParts*, std::shared_ptr<const PackageSymbols>, 1> kept(256);
    auto make = [&] { return std::make_shared<const PackageSymbols>(package_symbols(index)); };
    if (!index.parts) {
        return make();
    }
    return kept.get(index.parts.get(), make, index.parts);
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
    // Names given, by kind; the tables they point into are kept until the search ends.
    std::vector<std::shared_ptr<const PackageSymbols>> tables;
    std::unordered_set<std::string_view> emitted_modules;
    std::unordered_set<std::string_view> emitted_symbols;
    // The names were lowered as the query was (in full, which for ASCII is byte by byte).
    auto matches = [&](const std::string& lowered) {
        return lowered.find(query) != std::string::npos;
    };
    for (const PackageState& package : state.packages) {
        const std::string container = container_for(package.package.root);
        const PackageSymbols& table = *tables.emplace_back(symbols_of(package.index));
        auto emit = [&](const PackageSymbols::Entry& entry, SymbolKind kind,
                        std::unordered_set<std::string_view>& emitted) {
            for (std::uint32_t doc : entry.docs) {
                // A name already given is not worth a URI.
                if (emitted.contains(entry.shown)) {
                    return;
                }
                const std::optional<std::string>& uri = table.uris[doc];
                if (!uri) {
                    continue;
                }
                emitted.insert(entry.shown);
                out.push_back({entry.shown, kind, Location{*uri, zero_range}, container});
            }
        };
        for (const PackageSymbols::Entry& module : table.modules) {
            if (matches(module.lowered)) {
                emit(module, SymbolKind::Module, emitted_modules);
            }
        }
        // Each module's id is matched once: its symbols come together.
        std::optional<std::uint32_t> module_seen;
        bool module_matched = false;
        for (const PackageSymbols::Entry& symbol : table.symbols) {
            if (module_seen != symbol.module_id) {
                module_seen = symbol.module_id;
                module_matched = matches(table.module_ids[symbol.module_id]);
            }
            if (module_matched || matches(symbol.lowered)) {
                emit(symbol, SymbolKind::Function, emitted_symbols);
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
