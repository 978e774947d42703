#pragma once

// The languages each package knows, for editor extensions that set up per-language features.

#include "lsp/protocol/results.hpp"
#include "lsp/workspace/state.hpp"

#include <vector>

namespace qel::lsp::bridge {

// Every package's languages, by package root and then id (as bytes), each pair once.
std::vector<ResolvedLanguageInfo> resolved_languages(const WorkspaceState& state);

} // namespace qel::lsp::bridge
