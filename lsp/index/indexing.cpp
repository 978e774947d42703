// Building package lists, and what every package index is made of: the open documents over
// the disk ones, and the entries each document adds.

#include "lsp/index/indexing.hpp"

#include "core/config/layered_config.hpp"
#include "core/descriptor/descriptor_diagnostics.hpp"
#include "core/descriptor/descriptor_root.hpp"
#include "core/descriptor/overview_paths.hpp"
#include "core/descriptor/parallel_frame.hpp"
#include "core/descriptor/registry.hpp"
#include "core/generation/plan.hpp"
#include "core/markdown/discovery/impl_doc_parse.hpp"
#include "core/markdown/discovery/load_docs.hpp"
#include "core/markdown/discovery/source_lang.hpp"
#include "core/package/package_discovery.hpp"
#include "core/package_manager/registry.hpp"
#include "core/package_manager/selection.hpp"
#include "lsp/index/descriptor_problems.hpp"
#include "lsp/index/package_index.hpp"
#include "lsp/index/parsed_buffers.hpp"
#include "lsp/workspace/resolution.hpp"
#include "rpc/log.hpp"

#include <algorithm>
#include <set>

namespace qel::lsp {

namespace fs = std::filesystem;

namespace {

std::shared_ptr<spdlog::logger> log() {
    return rpc::logger("qel_lsp");
}

} // namespace

// Tells generation which Markdown files below the source root are documents, not assets.
SourceDocProbe source_doc_probe(const Package& package) {
    return [&package](const fs::path& path, std::string_view text) {
        SourceLangInspection inspection = inspect_source_doc_lang_from_text(
            path, text, package.config.label_overrides, package.config.implementation_section_only);
        SourceDocProbeResult result;
        switch (inspection.kind) {
        case SourceLangInspectionKind::Found:
            result.verdict = SourceDocProbeResult::Verdict::Document;
            break;
        case SourceLangInspectionKind::Undetermined:
            result.verdict = SourceDocProbeResult::Verdict::NotDocument;
            break;
        case SourceLangInspectionKind::Rejected:
            result.verdict = SourceDocProbeResult::Verdict::Rejected;
            result.message = inspection.message;
            break;
        }
        return result;
    };
}

namespace {

// Notes where the descriptors of the current root come from, and reports each manifest whose
// `lang` names no language. Runs inside the root's frame, on the registries it already loaded.
void look_at_descriptor_files(std::set<fs::path, PathLess>& source_dirs) {
    std::shared_ptr<const DescriptorRegistry> languages = shared_registry();
    // A source named `../shared` from a package is the same directory as the workspace's own.
    for (const fs::path& dir : languages->source_dirs) {
        source_dirs.insert(dir.lexically_normal());
    }
    for (Diagnostic& d :
         manifest_language_problems(*shared_package_manager_registry(), *languages)) {
        push_descriptor_diagnostic(std::move(d));
    }
}

// An open file below the package's test Markdown root that its index does not hold.
bool open_test_document_left_out(const PackageState& package, const WorkspaceState& state) {
    fs::path test_root = test_markdown_root(package.package);
    return std::any_of(state.open_files.begin(), state.open_files.end(), [&](const auto& entry) {
        const fs::path& path = entry.second.path;
        return path.extension() == ".md" && path_starts_with(path, test_root) &&
               !package.index.docs.contains(path);
    });
}

} // namespace

std::vector<PackageState> rebuild_workspace_packages(const WorkspaceState& snapshot,
                                                     std::vector<Diagnostic>* problems,
                                                     DescriptorFileReport* descriptors) {
    auto report = [problems](const fs::path& path, const std::string& message) {
        log()->error(message);
        if (problems != nullptr) {
            problems->push_back(Diagnostic::error(path, message));
        }
    };
    DescriptorProblemCollector descriptor_problems;
    std::set<fs::path, PathLess> source_dirs;
    std::vector<Package> kept;
    for (const fs::path& root : snapshot.roots) {
        DiscoveryResult discovered = discover_package_roots(root, std::nullopt);
        if (!discovered.roots) {
            report(root,
                   "failed to discover packages in " + root.string() + ": " + discovered.error);
            continue;
        }
        for (const fs::path& package_root : *discovered.roots) {
            RunState scratch;
            fs::path package_file = config_file_in(package_root);
            // Files on disk only: an unsaved buffer of a configuration file counts in the
            // effective configuration below, not in which packages there are.
            LayeredConfig layered =
                layer_package_config(root, package_root, {}, MissingConfig::Fail, scratch);
            if (!layered.config) {
                report(package_file, "failed to load package config for " + package_root.string());
                // The line above names the package; these say what is wrong with its files.
                for (const Diagnostic& d : scratch.diagnostics) {
                    log()->error("{}: {}", d.path.string(), d.message);
                }
                continue;
            }
            PackageState provisional;
            provisional.package = Package{package_root, *layered.config, {}};
            Config effective = snapshot.effective_config_for_package(provisional);
            if (!effective.package_enabled) {
                continue;
            }
            std::optional<PackageManagerManifest> manager = with_workspace_descriptor_root(
                descriptor_root_for_path(package_root, &snapshot), [&] {
                    look_at_descriptor_files(source_dirs);
                    return detect_package_manager(package_root);
                });
            descriptor_problems.collect();
            if (!manager) {
                report(package_file, "enabled package requires a recognized package manager "
                                     "metadata file: " +
                                         package_root.string());
                continue;
            }
            kept.push_back(Package{package_root, std::move(effective), manager->id});
        }
    }
    WorkspaceState working = snapshot;
    working.packages.clear();
    for (const Package& p : kept) {
        working.packages.push_back(PackageState{p, {}, 0});
    }
    // Packages are built side by side: the steps of one package that run on one thread leave the
    // other core to the next package. Each keeps the descriptor problems it met, which are then
    // taken in package order, as one package after the other gave them.
    std::vector<PackageState> out(kept.size());
    std::vector<std::vector<Diagnostic>> met_by_package(kept.size());
    for_each_in_parallel_frame(kept.size(), [&](std::size_t i) {
        out[i] = PackageState{kept[i], build_workspace_index_with_state(kept[i], working), 0};
        met_by_package[i] = take_descriptor_diagnostics();
    });
    for (std::vector<Diagnostic>& met : met_by_package) {
        descriptor_problems.add(std::move(met));
    }
    // An open test document without a language suffix takes the language of the source documents
    // it covers, which it finds in its package's index: against the empty working indexes it
    // found none and was left out. Now that each package has its index, such packages are built
    // again.
    std::vector<std::size_t> again;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (open_test_document_left_out(out[i], snapshot)) {
            again.push_back(i);
        }
    }
    if (!again.empty()) {
        for (std::size_t i = 0; i < out.size(); ++i) {
            working.packages[i].index = out[i].index;
        }
        for (std::size_t i : again) {
            out[i].index = build_workspace_index_with_state(out[i].package, working);
            descriptor_problems.collect();
        }
    }
    std::vector<Diagnostic> met = descriptor_problems.take();
    // Sources may be named through `..`; the files are shown, and matched with the editor's
    // documents, by their plain paths.
    for (Diagnostic& d : met) {
        d.path = d.path.lexically_normal();
    }
    met = unique_diagnostics(std::move(met));
    log_descriptor_diagnostics(met);
    if (problems != nullptr) {
        problems->insert(problems->end(), met.begin(), met.end());
    }
    if (descriptors != nullptr) {
        descriptors->problems = std::move(met);
        descriptors->source_dirs.assign(source_dirs.begin(), source_dirs.end());
    }
    return out;
}

std::vector<std::pair<fs::path, DocRef>> open_document_overlays(const Package& package,
                                                                const WorkspaceState& state) {
    std::vector<std::pair<fs::path, DocRef>> overlays;
    fs::path source_root = source_markdown_root(package);
    fs::path test_root = test_markdown_root(package);
    const PackageState* effective_for = nullptr;
    std::optional<Package> effective;
    for (const auto& entry : state.open_files) {
        // A plain reference rather than a structured binding: lambdas below capture it, which
        // clang (the fuzzing compiler) accepts only for ordinary variables.
        const OpenFile& open = entry.second;
        const fs::path& path = open.path;
        if (!path_starts_with(path, package.root)) {
            continue;
        }
        bool in_source = path_starts_with(path, source_root);
        if (!in_source && !path_starts_with(path, test_root)) {
            continue;
        }
        // The package holding the document, with its effective configuration: the same for
        // every document of it, and costly to work out.
        const PackageState* holder = state.package_for_path(path);
        if (holder == nullptr) {
            overlays.emplace_back(path, nullptr);
            continue;
        }
        if (effective_for != holder) {
            effective_for = holder;
            effective = state.effective_package_for_path(path);
        }
        if (!effective || !is_authoring_doc_in(*effective, path, state)) {
            overlays.emplace_back(path, nullptr);
            continue;
        }
        std::optional<std::string> language;
        if (with_workspace_descriptor_root(descriptor_root_for_path(path, &state),
                                           [&] { return is_overview_markdown_path(path); })) {
            language = "md";
        } else {
            language = active_language_in(&*effective, path, &open.text, &state);
        }
        if (!language) {
            overlays.emplace_back(path, nullptr);
            continue;
        }
        overlays.emplace_back(path,
                              parse_open_buffer(package, !in_source, *language, path, open.text));
    }
    return overlays;
}

void overlay_open_documents(const Package& package, const WorkspaceState& state,
                            std::map<fs::path, DocRef, PathLess>& by_path) {
    for (auto& [path, doc] : open_document_overlays(package, state)) {
        if (doc) {
            by_path.insert_or_assign(path, std::move(doc));
        } else {
            by_path.erase(path);
        }
    }
}

void add_to_index(WorkspaceIndex& index, const SharedPath& doc, const std::string& module_path,
                  const std::string& module_id, const std::vector<std::string>& names) {
    add_exposures(index, doc, module_path, module_id, names);
    add_symbols(index, doc, module_path, names);
}

void add_symbols(WorkspaceIndex& index, const SharedPath& doc, const std::string& module_path,
                 const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        index.symbols[{module_path, name}].push_back(doc);
    }
}

void add_exposures(WorkspaceIndex& index, const SharedPath& doc, const std::string& module_path,
                   const std::string& module_id, const std::vector<std::string>& names) {
    std::vector<std::string> keys{module_path};
    if (module_id != module_path) {
        keys.push_back(module_id);
    }
    // Documents come in path order, so the document's own entry is (almost always) the last.
    std::vector<std::string>& exposed =
        index.exposed_by_doc.try_emplace(index.exposed_by_doc.end(), doc)->second;
    for (const std::string& key : keys) {
        index.modules[key].push_back(doc);
        index.exposes[key].push_back(doc);
        exposed.push_back(key);
    }
    for (const std::string& name : names) {
        index.exposes[name].push_back(doc);
        exposed.push_back(name);
    }
}

std::vector<std::string> exported_names_of_doc(const ImplDoc& doc) {
    // Read from the text as generation hashes it; most texts already are that, and are read
    // without a copy.
    std::string_view text = doc.text.view();
    if (is_normalized_text(text)) {
        return exported_names_from_text(text);
    }
    std::string normalized = normalized_input(std::filesystem::path(), text);
    return exported_names_from_text(std::string_view(normalized).substr(1));
}

std::map<fs::path, DocRef, PathLess> package_documents(const Package& package,
                                                       const WorkspaceState& state) {
    std::map<fs::path, DocRef, PathLess> by_path;
    {
        RunState scratch;
        // The wiki-link findings of the load would be dropped with the scratch state.
        if (LoadDocsResult docs = load_workspace_index_docs(package, scratch, DocFindings::Skip);
            docs.docs) {
            for (ImplDoc& doc : *docs.docs) {
                fs::path key = doc.path;
                by_path.insert_or_assign(std::move(key),
                                         std::make_shared<const ImplDoc>(std::move(doc)));
            }
        } else {
            // The package is served without its documents on disk; say why.
            log()->warn("documents of package {} not loaded: {}", package.root.string(),
                        docs.error);
        }
    }
    overlay_open_documents(package, state, by_path);
    return by_path;
}

GenerationPlan package_generation_plan(const Package& package,
                                       const std::map<fs::path, DocRef, PathLess>& documents,
                                       RunState& run_state) {
    // The map holds them in component-wise path order, the order of the plan.
    std::vector<ImplDoc> docs;
    docs.reserve(documents.size());
    for (const auto& [path, doc] : documents) {
        docs.push_back(*doc);
    }
    return with_workspace_descriptor_root(package.root, [&] {
        return plan_generation_with_source_map(package, docs, run_state, source_doc_probe(package));
    });
}

GenerationPlan package_generation_plan(const Package& package, const WorkspaceState& state,
                                       RunState& run_state) {
    return package_generation_plan(package, package_documents(package, state), run_state);
}

} // namespace qel::lsp
