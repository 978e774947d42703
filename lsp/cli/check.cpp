#include "lsp/cli/check.hpp"

#include "core/config/layered_config.hpp"
#include "core/descriptor/descriptor_diagnostics.hpp"
#include "core/file_collection.hpp"
#include "core/fs.hpp"
#include "core/fs_deps.hpp"
#include "core/model.hpp"
#include "core/package/package_discovery.hpp"
#include "core/paths.hpp"
#include "lsp/index/descriptor_problems.hpp"
#include "lsp/index/indexing.hpp"
#include "lsp/server/validation.hpp"
#include "lsp/workspace/resolution.hpp"
#include "lsp/workspace/state.hpp"
#include "rpc/message.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <set>
#include <thread>

namespace qel::lsp {

namespace fs = std::filesystem;

namespace {

std::optional<CheckRoot> make_root(const fs::path& given, std::string& error) {
    fs::path absolute = given;
    if (absolute.is_relative()) {
        std::optional<fs::path> cwd = qel::fs::current_dir();
        if (!cwd) {
            error = "cannot determine the current directory";
            return std::nullopt;
        }
        absolute = *cwd / absolute;
    }
    absolute = absolute.lexically_normal();
    if (!absolute.has_filename() && absolute.has_parent_path() &&
        absolute != absolute.root_path()) {
        absolute = absolute.parent_path();
    }
    if (!qel::fs::is_dir(absolute)) {
        error = "cannot read directory `" + given.string() + "`: not a directory";
        return std::nullopt;
    }
    return CheckRoot{given, absolute};
}

// The workspace root of a directory, found as the editor integrations find it: the outermost
// directory at or above it that holds a `qel.config.toml`. None when there is no such directory.
std::optional<fs::path> workspace_root_of(const fs::path& dir) {
    std::optional<fs::path> found;
    for (fs::path at = dir;; at = at.parent_path()) {
        if (qel::fs::is_file(config_file_in(at))) {
            found = at;
        }
        if (!at.has_relative_path()) {
            return found;
        }
    }
}

bool lies_in_or_holds(const fs::path& package_root, const fs::path& dir) {
    return path_starts_with(package_root, dir) || path_starts_with(dir, package_root);
}

// Every file an editor could open as a document of the package: what the index holds, and every
// Markdown file below the two Markdown roots (documents whose language is rejected or whose
// Covers do not resolve never reach the index, yet the editor shows their findings).
std::set<fs::path, PathLess> candidate_documents(const PackageState& package) {
    std::set<fs::path, PathLess> out;
    for (const auto& [path, doc] : package.index.docs) {
        out.insert(path);
    }
    for (const fs::path& dir :
         {source_markdown_root(package.package), test_markdown_root(package.package)}) {
        if (!qel::fs::is_dir(dir)) {
            continue;
        }
        CollectResult files = collect_files(dir, false);
        if (!files) {
            continue;
        }
        for (const fs::path& file : *files.files) {
            if (file.extension() == ".md") {
                out.insert(file);
            }
        }
    }
    return out;
}

void check_file(const fs::path& path, const WorkspaceState& state, std::vector<Diagnostic>& out) {
    qel::fs::ReadResult text = qel::fs::read_text(path);
    if (!text) {
        out.push_back(Diagnostic::error(path, "failed to read file: " + text.error));
        return;
    }
    std::vector<Diagnostic> found = document_text_diagnostics(path, *text.text, state);
    out.insert(out.end(), found.begin(), found.end());
}

// What one candidate turned out to be and, for a document, what checking it found, with the
// descriptor problems its thread met while deciding and while checking: they are merged in the
// order one thread would have met them.
struct CandidateFindings {
    bool document = false;
    std::vector<Diagnostic> found;
    std::vector<Diagnostic> deciding_problems;
    std::vector<Diagnostic> checking_problems;
};

void check_candidate(const fs::path& path, const WorkspaceState& state, CandidateFindings& out) {
    std::optional<Config> config = resolve_authoring_doc(path, state);
    out.deciding_problems = take_descriptor_diagnostics();
    if (!config) {
        return;
    }
    out.document = true;
    qel::fs::ReadResult text = qel::fs::read_text(path);
    if (!text) {
        out.found.push_back(Diagnostic::error(path, "failed to read file: " + text.error));
    } else {
        out.found = authoring_document_diagnostics(path, *text.text, state, *config);
    }
    out.checking_problems = take_descriptor_diagnostics();
}

// Candidates are independent of each other once the index is built, so they are shared out
// among threads; each thread has its own descriptor root and its own list of descriptor
// problems, which is why those are taken after every step.
std::vector<CandidateFindings> check_candidates(const std::vector<fs::path>& paths,
                                                const WorkspaceState& state, unsigned threads) {
    std::vector<CandidateFindings> results(paths.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&](std::exception_ptr& error) {
        try {
            // One run sees each file as it first found it: a document's links name the same
            // few files over and over, and each would otherwise be looked up again every time.
            qel::fs::SnapshotScope snapshot;
            take_descriptor_diagnostics(); // what earlier work on this thread left behind
            for (std::size_t i = next++; i < paths.size() && !failed; i = next++) {
                check_candidate(paths[i], state, results[i]);
            }
        } catch (...) {
            error = std::current_exception();
            failed = true;
        }
    };
    threads = std::clamp<unsigned>(threads, 1,
                                   static_cast<unsigned>(std::max<std::size_t>(paths.size(), 1)));
    std::vector<std::exception_ptr> errors(threads);
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t) {
        helpers.emplace_back(work, std::ref(errors[t]));
    }
    work(errors[0]);
    for (std::thread& helper : helpers) {
        helper.join();
    }
    for (std::exception_ptr& error : errors) {
        if (error) {
            std::rethrow_exception(error);
        }
    }
    return results;
}

std::string plural(std::size_t n, const std::string& word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

const char* severity_name(Severity severity) {
    return severity == Severity::Error ? "error" : "warning";
}

} // namespace

// Paths are shown under the directory as the user spelled it, so that `check examples/x`
// prints `examples/x/...`; a file above it (the package's configuration, seen from inside the
// package) is shown with "..".
fs::path display_path(const fs::path& path, const std::vector<CheckRoot>& roots) {
    const CheckRoot* best = nullptr;
    for (const CheckRoot& root : roots) {
        if (path_starts_with(path, root.absolute) &&
            (best == nullptr || component_count(root.absolute) > component_count(best->absolute))) {
            best = &root;
        }
    }
    fs::path shown;
    if (best != nullptr) {
        shown = (best->given / *strip_prefix(path, best->absolute)).lexically_normal();
    } else if (!roots.empty() && path.is_absolute()) {
        shown = (roots.front().given / path.lexically_relative(roots.front().absolute))
                    .lexically_normal();
    } else {
        return path;
    }
    if (!shown.has_filename() && shown.has_parent_path() && shown != shown.root_path()) {
        shown = shown.parent_path();
    }
    return shown.empty() ? fs::path(".") : shown;
}

unsigned default_check_threads() {
    // Both cores of a small CI machine; more rarely pays, since the index is built first.
    return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
}

CheckedWorkspace check_workspace(const std::vector<fs::path>& dirs, unsigned threads) {
    qel::fs::SnapshotScope snapshot;
    CheckedWorkspace result;
    std::vector<CheckRoot>& roots = result.roots;
    std::vector<fs::path> workspace_roots;
    std::set<fs::path, PathLess> config_files;
    std::vector<fs::path> asked;  // the package roots the directories ask about
    std::vector<fs::path> others; // the workspace's other package roots
    for (const fs::path& dir : dirs) {
        std::string error;
        std::optional<CheckRoot> root = make_root(dir, error);
        if (!root) {
            result.root_error = error;
            return result;
        }
        // Inside a package or its Markdown roots, the workspace's own configuration applies
        // just as it does in the editor, so the verdict is the same.
        fs::path workspace = workspace_root_of(root->absolute).value_or(root->absolute);
        DiscoveryResult discovered = discover_package_roots(workspace, std::nullopt);
        if (!discovered) {
            result.root_error = "cannot read directory `" + dir.string() + "`: " + discovered.error;
            return result;
        }
        bool any = false;
        for (const fs::path& package_root : *discovered.roots) {
            if (lies_in_or_holds(package_root, root->absolute)) {
                config_files.insert(config_file_in(package_root));
                result.config_dirs.insert(package_root);
                asked.push_back(package_root);
                any = true;
            } else {
                others.push_back(package_root);
            }
        }
        if (!any) {
            result.root_error = "no qel package in `" + dir.string() +
                                "`: no qel.config.toml in it, above it or below it";
            return result;
        }
        if (std::none_of(workspace_roots.begin(), workspace_roots.end(),
                         [&](const fs::path& w) { return paths_equal(w, workspace); })) {
            workspace_roots.push_back(workspace);
        }
        bool repeated = std::any_of(roots.begin(), roots.end(), [&](const CheckRoot& r) {
            return paths_equal(r.absolute, root->absolute);
        });
        if (!repeated) {
            roots.push_back(std::move(*root));
        }
    }

    WorkspaceState& state = result.state;
    state.roots = workspace_roots;
    std::vector<Diagnostic> found;
    state.packages = rebuild_workspace_packages(state, &found);
    // Only the packages the directories ask about: those in them, or holding them.
    std::erase_if(state.packages, [&](const PackageState& package) {
        return std::none_of(roots.begin(), roots.end(), [&](const CheckRoot& root) {
            return lies_in_or_holds(package.package.root, root.absolute);
        });
    });
    DescriptorProblemCollector descriptor_problems;

    // Every package's candidates are decided, and the documents among them checked, on several
    // threads; the descriptor problems are then taken in the order of a single pass that decides
    // each package's candidates in turn and checks the documents in path order afterwards.
    std::vector<std::vector<fs::path>> candidates_by_package;
    std::set<fs::path, PathLess> unique_candidates;
    for (const PackageState& package : state.packages) {
        std::vector<fs::path>& candidates = candidates_by_package.emplace_back();
        for (const fs::path& path : candidate_documents(package)) {
            if (!config_files.count(path)) {
                candidates.push_back(path);
                unique_candidates.insert(path);
            }
        }
        descriptor_problems.collect();
    }
    std::vector<fs::path> candidates(unique_candidates.begin(), unique_candidates.end());
    std::vector<CandidateFindings> checked = check_candidates(candidates, state, threads);
    auto findings_of = [&](const fs::path& path) -> CandidateFindings& {
        auto at = std::lower_bound(candidates.begin(), candidates.end(), path, PathLess{});
        return checked[static_cast<std::size_t>(at - candidates.begin())];
    };
    for (const std::vector<fs::path>& package_candidates : candidates_by_package) {
        for (const fs::path& path : package_candidates) {
            descriptor_problems.add(findings_of(path).deciding_problems);
        }
    }
    std::set<fs::path, PathLess> documents;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        CandidateFindings& candidate = checked[i];
        if (!candidate.document) {
            continue;
        }
        documents.insert(documents.end(), candidates[i]);
        found.insert(found.end(), std::make_move_iterator(candidate.found.begin()),
                     std::make_move_iterator(candidate.found.end()));
        descriptor_problems.add(std::move(candidate.checking_problems));
    }
    // Plan problems of files no editor validates (an asset that cannot be read) count too; a
    // document or configuration file got its own with its checks, as the editor shows them.
    for (const PackageState& package : state.packages) {
        for (const Diagnostic& d : package.index.plan_problems) {
            if (!documents.count(d.path) && !config_files.count(d.path)) {
                found.push_back(d);
            }
        }
    }
    for (const fs::path& path : config_files) {
        check_file(path, state, found);
        descriptor_problems.collect();
    }
    result.documents = documents.size();
    result.config_files = config_files.size();

    std::vector<Diagnostic> met = descriptor_problems.take();
    found.insert(found.end(), met.begin(), met.end());
    // A descriptor named through `..` by one package is the same file for all of them.
    for (Diagnostic& d : found) {
        d.path = d.path.lexically_normal();
    }
    // What the workspace's other packages have to say is for a check of them.
    auto deepest = [](const std::vector<fs::path>& list, const fs::path& path) {
        std::size_t depth = 0;
        for (const fs::path& root : list) {
            if (path_starts_with(path, root)) {
                depth = std::max(depth, component_count(root));
            }
        }
        return depth;
    };
    std::erase_if(found, [&](const Diagnostic& d) {
        return deepest(others, d.path) > deepest(asked, d.path);
    });
    result.diagnostics = unique_diagnostics(std::move(found));
    return result;
}

void sort_diagnostics(std::vector<Diagnostic>& found) {
    std::stable_sort(found.begin(), found.end(), [](const Diagnostic& a, const Diagnostic& b) {
        if (!paths_equal(a.path, b.path)) {
            return path_less(a.path, b.path);
        }
        if (a.line.value_or(0) != b.line.value_or(0)) {
            return a.line.value_or(0) < b.line.value_or(0);
        }
        return a.column.value_or(0) < b.column.value_or(0);
    });
}

CheckResult run_check(const std::vector<fs::path>& dirs, unsigned threads) {
    CheckedWorkspace checked = check_workspace(dirs, threads);
    CheckResult result;
    result.root_error = checked.root_error;
    if (result.root_error) {
        return result;
    }
    result.packages = checked.state.packages.size();
    result.documents = checked.documents;
    result.config_files = checked.config_files;
    result.diagnostics = std::move(checked.diagnostics);
    for (Diagnostic& d : result.diagnostics) {
        d.path = display_path(d.path, checked.roots);
    }
    sort_diagnostics(result.diagnostics);
    return result;
}

std::string format_check_text(const CheckResult& result) {
    std::string out;
    std::size_t errors = 0;
    std::size_t warnings = 0;
    for (const Diagnostic& d : result.diagnostics) {
        (d.severity == Severity::Error ? errors : warnings) += 1;
        out += path_lossy(d.path) + ":" + std::to_string(d.line.value_or(1)) + ":" +
               std::to_string(d.column.value_or(1)) + ": " + severity_name(d.severity) + ": " +
               d.message + "\n";
    }
    out += "checked " + plural(result.documents, "document") + " and " +
           plural(result.config_files, "config file") + " in " +
           plural(result.packages, "package") + ": " + plural(errors, "error") + ", " +
           plural(warnings, "warning") + "\n";
    return out;
}

std::string format_check_json(const CheckResult& result) {
    rpc::Json out = rpc::Json::array();
    for (const Diagnostic& d : result.diagnostics) {
        rpc::Json record;
        record["path"] = path_lossy(d.path);
        record["line"] = d.line ? rpc::Json(*d.line) : rpc::Json(nullptr);
        record["column"] = d.column ? rpc::Json(*d.column) : rpc::Json(nullptr);
        record["severity"] = severity_name(d.severity);
        record["message"] = d.message;
        out.push_back(std::move(record));
    }
    return out.dump(2, ' ', false, rpc::Json::error_handler_t::replace) + "\n";
}

int check_exit_status(const CheckResult& result) {
    if (result.root_error) {
        return 2;
    }
    bool any_error = std::any_of(result.diagnostics.begin(), result.diagnostics.end(),
                                 [](const Diagnostic& d) { return d.severity == Severity::Error; });
    return any_error ? 1 : 0;
}

} // namespace qel::lsp
