/*
 * Checks the workspace, plans the output of each package found there, writes the plans of packages
 * without errors, and turns the outcome into text, JSON or an exit status. run_generate does the
 * work in a fixed order: check, plan, match findings to packages, then write, so an error found
 * anywhere is known before the first file is touched. What it learns goes into a GenerateResult,
 * which the two formatters and the exit status only read. The formatters do not look at
 * root_error, so a caller has to test it first.
 */
#include "lsp/cli/generate.hpp"

#include "core/generation/writer.hpp"
#include "core/paths.hpp"
#include "lsp/cli/check.hpp"
#include "lsp/index/descriptor_problems.hpp"
#include "lsp/index/indexing.hpp"
#include "rpc/message.hpp"

#include <algorithm>

namespace qel::lsp {

namespace fs = std::filesystem;

namespace {

// The packages a finding stands in the way of: the served package whose directory holds the
// file, or, for a file of the workspace around packages (a root qel.config.toml, shared
// descriptors), every package below that directory, since their settings and languages come
// from it.
std::vector<std::size_t> packages_concerned(const Diagnostic& finding,
                                            const CheckedWorkspace& checked) {
    // The deepest configured directory that contains the file wins. With config directories /w and
    // /w/a and packages /w/a and /w/b, a finding in /w/a/x.md has the owner /w/a and concerns that
    // package alone, while one in /w/qel.config.toml has the owner /w, which is no package root,
    // and so concerns both.
    const fs::path* owner = nullptr;
    for (const fs::path& dir : checked.config_dirs) {
        // Containment alone is not enough, since nested directories all contain the file; the
        // larger component count picks the innermost. On equal depth the first one stays.
        if (path_starts_with(finding.path, dir) &&
            (owner == nullptr || component_count(dir) > component_count(*owner))) {
            owner = &dir;
        }
    }
    const std::vector<PackageState>& packages = checked.state.packages;
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < packages.size(); ++i) {
        // An owner that is itself a package root ends the search here, so packages nested below it
        // are not drawn in by its findings.
        if (owner != nullptr && paths_equal(packages[i].package.root, *owner)) {
            return {i};
        }
    }
    for (std::size_t i = 0; i < packages.size(); ++i) {
        // Without an owner the finding cannot be tied to a directory, so it concerns every
        // package. The result is empty only when no package lies below the owner, or there are no
        // packages.
        if (owner == nullptr || path_starts_with(packages[i].package.root, *owner)) {
            out.push_back(i);
        }
    }
    return out;
}

// The severity that blocks a package; warnings alone do not.
bool is_error(const Diagnostic& d) {
    return d.severity == Severity::Error;
}

std::size_t count_action(const GenerateResult& result, FileAction action) {
    return static_cast<std::size_t>(
        std::count_if(result.files.begin(), result.files.end(),
                      [action](const FileOutcome& f) { return f.action == action; }));
}

std::string plural(std::size_t n, const std::string& word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

const char* severity_name(Severity severity) {
    return severity == Severity::Error ? "error" : "warning";
}

const char* action_name(FileAction action) {
    switch (action) {
    case FileAction::Create:
        return "create";
    case FileAction::Update:
        return "update";
    case FileAction::Unchanged:
        return "unchanged";
    case FileAction::Delete:
        return "delete";
    case FileAction::Refuse:
        return "refuse";
    case FileAction::Keep:
        return "keep";
    case FileAction::Fail:
        return "fail";
    }
    return "unchanged";
}

const char* kind_name(OutputKind kind) {
    switch (kind) {
    case OutputKind::Source:
        return "source";
    case OutputKind::Test:
        return "test";
    case OutputKind::Asset:
        return "asset";
    case OutputKind::Manifest:
        return "manifest";
    }
    return "source";
}

// Tells problems from ordinary actions: an outcome with a severity is printed with its own
// message, one without is printed through done_text. Keep is only a warning and does not change
// the exit status.
std::optional<Severity> outcome_severity(const FileOutcome& file) {
    switch (file.action) {
    case FileAction::Refuse:
    case FileAction::Fail:
        return Severity::Error;
    case FileAction::Keep:
        return Severity::Warning;
    default:
        return std::nullopt;
    }
}

// "created" after a run, "would create" for --check.
std::string done_text(FileAction action, bool check_only) {
    // Whatever is neither Create nor Update reads as a deletion here, so callers must have dealt
    // with Unchanged, Refuse, Fail and Keep before.
    const char* done = action == FileAction::Create   ? "created"
                       : action == FileAction::Update ? "updated"
                                                      : "deleted";
    const char* planned = action == FileAction::Create   ? "would create"
                          : action == FileAction::Update ? "would update"
                                                         : "would delete";
    return check_only ? planned : done;
}

} // namespace

GenerateResult run_generate(const std::vector<fs::path>& dirs, const GenerateOptions& options) {
    GenerateResult result;
    result.check_only = options.check_only;
    CheckedWorkspace checked = check_workspace(dirs);
    // A directory that could not be read ends the run before anything is planned or written, even
    // if other directories were fine.
    if (checked.root_error) {
        result.root_error = checked.root_error;
        return result;
    }
    const std::vector<PackageState>& packages = checked.state.packages;

    // Planning problems are findings too (a plan that left an output out is no plan to write),
    // and the check has them already: the index planned the same documents and kept what it
    // met, so the plan's own problems are not added a second time.
    std::vector<Diagnostic> findings = unique_diagnostics(std::move(checked.diagnostics));
    // Runs parallel to packages: plans[i] belongs to packages[i], and blocked below uses the same
    // index. Blocked packages get a plan too, which keeps the indexes aligned.
    std::vector<GenerationPlan> plans;
    plans.reserve(packages.size());
    for (const PackageState& package : packages) {
        RunState reported_by_the_check;
        // The index holds the package's documents as they were just read and checked; with no
        // open documents that is what the server plans from.
        plans.push_back(
            package_generation_plan(package.package, package.index.docs, reported_by_the_check));
    }

    // Filled from all findings before any is selected for display, because a warning may come
    // before the error that blocks its package.
    std::vector<bool> blocked(packages.size(), false);
    std::vector<std::vector<std::size_t>> concerned;
    concerned.reserve(findings.size());
    for (const Diagnostic& finding : findings) {
        // Uses the finding's path as the check gave it. Paths are rewritten for display only
        // further down, on a copy, since a rewritten path might no longer match the package
        // directories.
        concerned.push_back(packages_concerned(finding, checked));
        if (is_error(finding)) {
            for (std::size_t i : concerned.back()) {
                blocked[i] = true;
            }
        }
    }
    // Shown: what keeps a package from being written, with the warnings beside it, and errors
    // that concern no package that is served (a package without package manager metadata).
    for (std::size_t f = 0; f < findings.size(); ++f) {
        const std::vector<std::size_t>& of = concerned[f];
        // A warning in a shared file that concerns packages a and b is shown when an error blocks
        // either of them. A warning that concerns only an unblocked package is left out.
        bool shown = std::any_of(of.begin(), of.end(), [&](std::size_t i) { return blocked[i]; }) ||
                     (of.empty() && is_error(findings[f]));
        if (shown) {
            Diagnostic d = findings[f];
            d.path = display_path(d.path, checked.roots);
            result.findings.push_back(std::move(d));
        }
    }
    // Sorted after the paths were rewritten, so the order follows the paths the user sees.
    sort_diagnostics(result.findings);

    // A --check run takes the same path as a real one up to this point; the difference between
    // them is handed to the writer here.
    WriteOptions write_options{options.check_only, options.force};
    for (std::size_t i = 0; i < packages.size(); ++i) {
        if (blocked[i]) {
            ++result.packages_refused;
            continue;
        }
        // Counts packages handed to the writer, also under --check and also when the writer then
        // refuses some of their files.
        ++result.packages_generated;
        for (FileOutcome& outcome :
             write_generation_plan(packages[i].package, plans[i], write_options)) {
            outcome.path = display_path(outcome.path, checked.roots);
            result.files.push_back(std::move(outcome));
        }
    }
    return result;
}

std::string format_generate_text(const GenerateResult& result) {
    std::string out;
    for (const Diagnostic& d : result.findings) {
        // A finding without a position is printed at 1:1, which keeps the path:line:column form
        // intact. The JSON output gives null instead.
        out += path_lossy(d.path) + ":" + std::to_string(d.line.value_or(1)) + ":" +
               std::to_string(d.column.value_or(1)) + ": " + severity_name(d.severity) + ": " +
               d.message + "\n";
    }
    for (const FileOutcome& file : result.files) {
        if (file.action == FileAction::Unchanged) {
            continue;
        }
        out += path_lossy(file.path) + ": ";
        if (std::optional<Severity> severity = outcome_severity(file)) {
            out += std::string(severity_name(*severity)) + ": " + file.message + "\n";
        } else {
            out += done_text(file.action, result.check_only) + "\n";
        }
    }
    std::size_t created = count_action(result, FileAction::Create);
    std::size_t updated = count_action(result, FileAction::Update);
    std::size_t deleted = count_action(result, FileAction::Delete);
    std::size_t unchanged = count_action(result, FileAction::Unchanged);
    std::size_t refused =
        count_action(result, FileAction::Refuse) + count_action(result, FileAction::Fail);
    std::size_t kept = count_action(result, FileAction::Keep);
    // The total covers files that are in place after the run, so deleted, refused and kept ones
    // are not in it: 2 created, 1 updated, 4 deleted and 5 unchanged make "8 files".
    std::string files = plural(created + updated + unchanged, "file");
    std::string packages = plural(result.packages_generated, "package");
    if (result.check_only) {
        out += "would generate " + files + " in " + packages + ": " + std::to_string(created) +
               " to create, " + std::to_string(updated) + " to update, " + std::to_string(deleted) +
               " to delete, " + std::to_string(unchanged) + " unchanged";
    } else {
        out += "generated " + files + " in " + packages + ": " + std::to_string(created) +
               " created, " + std::to_string(updated) + " updated, " + std::to_string(deleted) +
               " deleted, " + std::to_string(unchanged) + " unchanged";
    }
    // The three parts from here on appear only when their count is not zero, so a run without
    // problems ends after "unchanged".
    if (refused > 0) {
        out += ", " + std::to_string(refused) + " refused";
    }
    if (kept > 0) {
        out += ", " + std::to_string(kept) + " kept";
    }
    if (result.packages_refused > 0) {
        out += "; " + plural(result.packages_refused, "package") + " not generated because of " +
               "errors";
    }
    out += "\n";
    return out;
}

std::string format_generate_json(const GenerateResult& result) {
    // Starts as an array so that a result with no records prints [] and not null.
    rpc::Json out = rpc::Json::array();
    for (const Diagnostic& d : result.findings) {
        rpc::Json record;
        record["path"] = path_lossy(d.path);
        record["line"] = d.line ? rpc::Json(*d.line) : rpc::Json(nullptr);
        record["column"] = d.column ? rpc::Json(*d.column) : rpc::Json(nullptr);
        record["action"] = "finding";
        record["kind"] = nullptr;
        record["severity"] = severity_name(d.severity);
        record["message"] = d.message;
        out.push_back(std::move(record));
    }
    for (const FileOutcome& file : result.files) {
        rpc::Json record;
        record["path"] = path_lossy(file.path);
        // Outcomes concern whole files. The position keys are still written, as null, so that
        // findings and files share one set of keys.
        record["line"] = nullptr;
        record["column"] = nullptr;
        record["action"] = action_name(file.action);
        record["kind"] = kind_name(file.kind);
        std::optional<Severity> severity = outcome_severity(file);
        record["severity"] = severity ? rpc::Json(severity_name(*severity)) : rpc::Json(nullptr);
        record["message"] = file.message.empty() ? rpc::Json(nullptr) : rpc::Json(file.message);
        out.push_back(std::move(record));
    }
    // Paths and messages can carry bytes that are not valid UTF-8. With the replace handler they
    // become replacement characters; the default handler would throw and lose the whole output.
    return out.dump(2, ' ', false, rpc::Json::error_handler_t::replace) + "\n";
}

int generate_exit_status(const GenerateResult& result) {
    if (result.root_error) {
        return 2;
    }
    // Packages that were not generated need no test of their own: the error that blocked each of
    // them was put into the findings.
    bool failed = std::any_of(result.findings.begin(), result.findings.end(), is_error) ||
                  std::any_of(result.files.begin(), result.files.end(), [](const FileOutcome& f) {
                      return f.action == FileAction::Refuse || f.action == FileAction::Fail;
                  });
    // Pending changes count only under --check. A real run that created files has done its job and
    // returns 0.
    bool out_of_date =
        result.check_only &&
        std::any_of(result.files.begin(), result.files.end(), [](const FileOutcome& f) {
            return f.action == FileAction::Create || f.action == FileAction::Update ||
                   f.action == FileAction::Delete;
        });
    return failed || out_of_date ? 1 : 0;
}

} // namespace qel::lsp
