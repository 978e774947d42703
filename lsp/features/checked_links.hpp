#pragma once

// What the link checks make of the links in a package's documents, for the editor features:
// completion offers only what they resolve, definition follows only what they accept, and
// references count only the links they would resolve to the document asked about. The module
// ids, their documents and their symbols come from the same module reference index the checks
// use (lsp/index/module_index.hpp).

#include "core/markdown/links.hpp"
#include "core/markdown/module_reference_index.hpp"
#include "lsp/index/module_index.hpp"
#include "lsp/workspace/state.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::lsp {

// Where an accepted link leads.
struct LinkDestination {
    std::filesystem::path file;
    // A module link: the module id. None for a link to a file that is no document of the package.
    std::optional<std::string> module;
    // The symbol after "#" of a module link, or the anchor of a file link.
    std::optional<std::string> fragment;
};

class CheckedLinks {
public:
    // Call with the state's read lock held, in the descriptor frame validation uses for
    // documents of the package.
    CheckedLinks(const PackageState& package, const WorkspaceState& state);

    // Module ids exactly one document has: the ids a link may name without being reported.
    // Sorted byte by byte.
    std::vector<std::string> module_ids() const;

    // The one document with the id, if exactly one has it.
    std::optional<std::filesystem::path> document_of(std::string_view id) const;

    // Whether the module documents the symbol, as the checks read it (the name or its slug).
    bool documents_symbol(std::string_view id, std::string_view symbol) const;

    // What the module's document documents, read as the checks read it. Empty for an id that
    // does not resolve.
    std::vector<DocumentedName> documented_names_of(std::string_view id) const;

    // Where a link written in `document` leads, when the checks accept it (a module that exactly
    // one document has, a symbol that module documents, a file that exists); none for a link they
    // report, and for one that leads nowhere. A symbol the checks do not look at (their policy
    // for unresolved symbols allows it, or module links are not checked) leads to its module.
    std::optional<LinkDestination> resolve(const std::filesystem::path& document,
                                           std::string_view target, LinkKind kind) const;

    // The module id a link target stands for in the checks' eyes: the canonical reference
    // without its symbol. None for targets that are no module reference.
    std::optional<std::string> module_reference(const std::filesystem::path& document,
                                                std::string_view target) const;

    const Package& package() const { return *package_; }

private:
    const Package* package_; // the state's, which the read lock keeps
    std::shared_ptr<const ModuleReferenceSnapshot> references_;
    const WorkspaceState* state_;
};

} // namespace qel::lsp
