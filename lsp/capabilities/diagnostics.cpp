#include "lsp/capabilities/diagnostics.hpp"

namespace qel::lsp {

std::vector<Diagnostic> validate_impl_md_text_with_state(const std::filesystem::path&,
                                                         const std::string&, const Config&,
                                                         const WorkspaceState*) {
    // Filled in once the document rules are wired up.
    return {};
}

} // namespace qel::lsp
