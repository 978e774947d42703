/*
 * Works out the diagnostics for one document's text and, for callers that publish them, converts
 * them to LSP JSON. The path decides the route: a configuration file is parsed and merged on its
 * own, a document that resolves to a package configuration is validated with it, and any other
 * file gets the descriptor problems filed against it. No lock is taken here, so a caller passing
 * shared state must keep it from changing during the call.
 */
#include "lsp/server/validation.hpp"

#include "core/config/layered_config.hpp"
#include "core/config/merge_config.hpp"
#include "core/fs.hpp"
#include "core/paths.hpp"
#include "core/toml_value.hpp"
#include "lsp/features/diagnostics.hpp"
#include "lsp/index/unavailable_languages.hpp"
#include "lsp/protocol/convert.hpp"
#include "lsp/workspace/resolution.hpp"
#include "rpc/message.hpp"

namespace qel::lsp {

namespace {

// The text must be the one the diagnostics were found in, because positions are converted against
// it. No findings give an empty array, not null; publishing that clears a document's earlier
// diagnostics.
rpc::Json convert_all(const std::filesystem::path& path, const std::vector<Diagnostic>& diagnostics,
                      std::string_view text, PositionEncoding encoding) {
    rpc::Json out = rpc::Json::array();
    for (const Diagnostic& d : diagnostics) {
        out.push_back(to_lsp_diagnostic(d, text, encoding, path));
    }
    return out;
}

} // namespace

std::vector<Diagnostic> config_text_diagnostics(const std::filesystem::path& path,
                                                const std::string& text) {
    // The size is in bytes, and a text of exactly the limit still goes on to the parser.
    if (text.size() > qel::fs::max_small_file_size) {
        return {Diagnostic::error(
            path, "failed to read config: " +
                      qel::fs::too_large_text(text.size(), qel::fs::max_small_file_size))};
    }
    // This parse serves to report a syntax error with its position; the merge below is given the
    // raw text again.
    toml::ParseResult parsed = toml::parse(text);
    if (!parsed) {
        Diagnostic error = Diagnostic::error(path, "TOML parse error: " + parsed.error);
        if (parsed.error_at.known()) {
            error.line = parsed.error_at.line;
            error.column = parsed.error_at.column;
        }
        return {std::move(error)};
    }
    // The merged configuration is dropped on return. Starting from a default one means the
    // findings come from this text alone, not from other configuration layers.
    Config config;
    RunState run_state;
    merge_config_text(config, path, text, run_state);
    // The move is needed because a member of a local variable is not moved implicitly on return;
    // without it the vector would be copied.
    return std::move(run_state.diagnostics);
}

// Filters the problems stored by reindex_workspace, so the result reflects that indexing and not
// the document's current text.
std::vector<Diagnostic> descriptor_file_diagnostics(const std::filesystem::path& path,
                                                    const WorkspaceState& state) {
    std::vector<Diagnostic> out;
    for (const Diagnostic& d : state.descriptor_problems) {
        if (paths_equal(d.path, path)) {
            out.push_back(d);
        }
    }
    return out;
}

std::vector<Diagnostic> document_text_diagnostics(const std::filesystem::path& path,
                                                  const std::string& text,
                                                  const WorkspaceState& state) {
    if (is_config_file(path)) {
        std::vector<Diagnostic> found = config_text_diagnostics(path, text);
        // What the package's configuration does to its generation plan.
        for (const PackageState& package : state.packages) {
            // Only a file directly in a package's root matches. A package listed under two
            // workspace roots matches twice, and both indexes are consulted.
            if (paths_equal(path.parent_path(), package.package.root)) {
                append_plan_problems(package.index, path, found);
            }
        }
        return found;
    }
    std::optional<Config> config = resolve_authoring_doc(path, state);
    if (!config) {
        return descriptor_file_diagnostics(path, state);
    }
    return authoring_document_diagnostics(path, text, state, *config);
}

std::vector<Diagnostic> authoring_document_diagnostics(const std::filesystem::path& path,
                                                       const std::string& text,
                                                       const WorkspaceState& state,
                                                       const Config& config) {
    // Checks against a language that is missing only repeat what its descriptor's findings say.
    if (std::vector<Diagnostic> unavailable = unavailable_language_findings(path, text, state);
        !unavailable.empty()) {
        // These findings replace the full validation instead of being added to it.
        return unavailable;
    }
    return validate_impl_md_text_with_state(path, text, config, &state);
}

// Takes no state, so unlike validate_document_text it leaves out the plan problems of the package.
rpc::Json validate_config_text(const std::filesystem::path& path, const std::string& text,
                               PositionEncoding encoding) {
    return convert_all(path, config_text_diagnostics(path, text), text, encoding);
}

rpc::Json validate_document_text(const std::filesystem::path& path, const std::string& text,
                                 const WorkspaceState& state, PositionEncoding encoding) {
    return convert_all(path, document_text_diagnostics(path, text, state), text, encoding);
}

} // namespace qel::lsp
