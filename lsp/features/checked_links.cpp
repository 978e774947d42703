/*
 * Finds where a link in a Markdown document leads, following the rules of the link checks so that
 * a link they would refuse gets no destination. A target is cleaned and tested as a path, then
 * read as a module reference, which is looked up in the module references obtained at
 * construction. An id normally has to belong to exactly one document; links from test documents to
 * modules they cover are the exception. The lookups by id share that rule, and the contents of
 * documents are read from disk.
 */
#include "lsp/features/checked_links.hpp"

#include "core/fs.hpp"
#include "core/markdown/h5.hpp"
#include "core/markdown/module_refs.hpp"
#include "core/nul_path.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <system_error>

namespace qel::lsp {

namespace stdfs = std::filesystem;

namespace {

// `fragment` tells a missing '#' from an empty one: "a.md" has none, while "a.md#" has an empty
// view. Both views point into the text that was split, which must outlive them.
struct SplitTarget {
    std::string_view base;
    std::optional<std::string_view> fragment;
};

SplitTarget split_target(std::string_view target) {
    std::size_t hash = target.find('#');
    if (hash == std::string_view::npos) {
        return {trim(target), std::nullopt};
    }
    return {trim(target.substr(0, hash)), trim(target.substr(hash + 1))};
}

// A test document may name a covered module without the module check (see the link policy).
bool covered_by(const ImplDoc& doc, std::string_view reference) {
    // A reference with a symbol does not qualify, even if its module is covered.
    if (!doc.is_test || reference.find('#') != std::string_view::npos) {
        return false;
    }
    return std::any_of(doc.covers.begin(), doc.covers.end(), [&](const std::string& entry) {
        return cover_targets_module(entry, reference);
    });
}

// With links resolved, so that neither ".." nor a symbolic link leads out of the package.
bool stays_inside(const stdfs::path& file, const stdfs::path& root) {
    if (holds_nul_byte(file) || holds_nul_byte(root)) {
        return false; // the system would resolve the name before the NUL
    }
    std::error_code ec;
    // `canonical` fails for a path that does not exist, so a missing root or file counts as
    // outside.
    stdfs::path resolved_root = stdfs::canonical(root, ec);
    if (ec) {
        return false;
    }
    stdfs::path resolved = stdfs::canonical(file, ec);
    return !ec && path_starts_with(resolved, resolved_root);
}

} // namespace

// Pointers to the package and the state are kept, so both must outlive this object.
CheckedLinks::CheckedLinks(const PackageState& package, const WorkspaceState& state)
    : package_(&package.package),
      references_(module_references_for(package.index, package.package, state)), state_(&state) {}

// Ids shared by several documents are left out, because `document_of` could not resolve them.
// Sorting makes the order independent of the container's.
std::vector<std::string> CheckedLinks::module_ids() const {
    std::vector<std::string> ids;
    for (const auto& [id, documents] : references_->documents) {
        if (documents.size() == 1) {
            ids.push_back(id);
        }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::optional<stdfs::path> CheckedLinks::document_of(std::string_view id) const {
    auto found = references_->documents.find(std::string(id));
    if (found == references_->documents.end() || found->second.size() != 1) {
        return std::nullopt;
    }
    return found->second.front();
}

// The symbol matches as written or in its slug form, so a link may quote a heading's text or its
// slug. An id with several index entries documents nothing here, as there is no telling which one
// is meant.
bool CheckedLinks::documents_symbol(std::string_view id, std::string_view symbol) const {
    auto found = references_->index.find(std::string(id));
    if (found == references_->index.end() || found->second.size() != 1) {
        return false;
    }
    const std::set<std::string>& symbols = found->second.front().symbols();
    return symbols.count(std::string(symbol)) > 0 || symbols.count(slugify_heading(symbol)) > 0;
}

std::vector<DocumentedName> CheckedLinks::documented_names_of(std::string_view id) const {
    std::optional<stdfs::path> document = document_of(id);
    if (!document) {
        return {};
    }
    // The checks read documents from disk, not from the editor's buffers.
    fs::SharedReadResult read = fs::read_text_shared(*document);
    // An unreadable document looks the same to the caller as an unknown id: no names.
    if (!read) {
        return {};
    }
    return documented_names(*read.text, package_->config.label_overrides);
}

std::optional<std::string> CheckedLinks::module_reference(const stdfs::path& document,
                                                          std::string_view target) const {
    std::optional<std::string> canonical = canonical_module_target(*package_, document, target);
    if (!canonical || !should_validate_module_link(*canonical)) {
        return std::nullopt;
    }
    // Without a '#', `find` gives `npos` and the whole reference is kept; "a#b" becomes "a".
    return canonical->substr(0, canonical->find('#'));
}

// The outcome is decided in this order: external and fragment-only targets give none; a path must
// exist; a Markdown link that is no checked module reference leads to a plain file; what is left
// is a module, with or without a symbol. Other link kinds reach the module step with the target as
// written.
std::optional<LinkDestination> CheckedLinks::resolve(const stdfs::path& document,
                                                     std::string_view target, LinkKind kind) const {
    const std::string_view written = strip_angle_brackets(trim(target));
    if (written.empty() || is_external_or_fragment_target(written)) {
        return std::nullopt;
    }
    const SplitTarget split = split_target(written);
    // Cutting at the '#' first keeps a slash in the fragment from making the target a path:
    // "core#a/b" is tested as "core".
    const std::string_view raw_base = written.substr(0, written.find('#'));

    // A path to a file: it has to exist beside the document.
    std::optional<stdfs::path> file;
    if (raw_base.ends_with(".md") || raw_base.find('/') != std::string_view::npos) {
        const std::string_view name = strip_angle_brackets(trim(raw_base));
        if (name.empty()) {
            return std::nullopt;
        }
        // A document given as a bare file name has an empty parent, which stands for the current
        // directory.
        stdfs::path dir = document.parent_path();
        stdfs::path joined =
            (dir.empty() ? stdfs::path(".") : dir) / stdfs::path(std::string(name));
        // A missing file ends the search here, even if the target could also be read as a module
        // reference.
        if (!fs::exists(joined)) {
            return std::nullopt;
        }
        file = joined.lexically_normal();
    }

    std::optional<std::string> canonical = canonical_module_target(*package_, document, written);
    std::string reference;
    if (canonical && should_validate_module_link(*canonical)) {
        reference = *canonical;
    } else if (kind == LinkKind::Markdown) {
        // A link to a file that is no module: only its existence is checked. It is followed
        // within the package only.
        if (!file || !fs::is_file(*file) || !stays_inside(*file, package_->root)) {
            return std::nullopt;
        }
        // `module` is not filled in for a plain file, and the fragment is passed on without a
        // check that it exists.
        LinkDestination out;
        out.file = *file;
        if (split.fragment) {
            out.fragment = std::string(*split.fragment);
        }
        return out;
    } else {
        reference = std::string(written);
    }

    const std::size_t hash = reference.find('#');
    const std::string module = reference.substr(0, hash);
    LinkDestination out;
    out.module = module;
    if (hash != std::string::npos) {
        const std::string_view symbol = trim(std::string_view(reference).substr(hash + 1));
        // A symbol needs the one document of its module, so a shared id gives none here; the rule
        // for covered modules further down is not reached.
        std::optional<stdfs::path> target_document = document_of(module);
        if (!target_document) {
            return std::nullopt;
        }
        out.file = *target_document;
        out.fragment = std::string(symbol);
        // When the configuration turns link checks off or allows unresolved symbols, the link
        // still leads to the document, with the symbol as its fragment, even if nothing there
        // documents it.
        const bool symbols_unchecked =
            !package_->config.markdown_links ||
            package_->config.unresolved_module_symbols == DiagnosticPolicy::Allow;
        if (!symbols_unchecked && !documents_symbol(module, symbol)) {
            return std::nullopt;
        }
        return out;
    }
    if (std::optional<stdfs::path> target_document = document_of(module)) {
        out.file = *target_document;
        return out;
    }
    // A test document names the modules it covers without the module check; when the module's id
    // is shared (a test named like its module), the link means the other document.
    const PackageState* package = state_->package_for_path(document);
    if (package == nullptr) {
        return std::nullopt;
    }
    auto linking = package->index.docs.find(document);
    auto documents = references_->documents.find(module);
    // Both iterators are compared with their ends before `linking->second` is dereferenced, so the
    // order of these conditions matters.
    if (linking == package->index.docs.end() || documents == references_->documents.end() ||
        !covered_by(*linking->second, reference)) {
        return std::nullopt;
    }
    const stdfs::path source_root = source_markdown_root(*package_);
    std::optional<stdfs::path> chosen;
    // The linking document itself is skipped. The first other candidate is chosen and gives way
    // only to one under the source root when it lies outside that root: with root "src", the list
    // "tests/a.md", "src/a.md", "src/b.md" yields "src/a.md".
    for (const stdfs::path& candidate : documents->second) {
        if (paths_equal(candidate, document)) {
            continue;
        }
        if (!chosen ||
            (path_starts_with(candidate, source_root) && !path_starts_with(*chosen, source_root))) {
            chosen = candidate;
        }
    }
    // This happens when the linking document is the only one listed for the id.
    if (!chosen) {
        return std::nullopt;
    }
    out.file = *chosen;
    return out;
}

} // namespace qel::lsp
