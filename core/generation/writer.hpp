#pragma once

// Puts one package's generation plan on disk: the files that changed, the removal of what an
// earlier run generated and this plan no longer holds, and the manifest last. Used by
// `qel-lsp generate` only.

#include "core/generation/generated_file.hpp"
#include "core/model.hpp"
#include "core/output_kind.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace qel {

enum class FileAction {
    Create,    // absent, written
    Update,    // an earlier output, replaced
    Unchanged, // already holds the planned bytes; not touched
    Delete,    // an earlier output no longer planned, removed
    Refuse,    // planned, but what is there was not written by qel or was edited by hand
    Keep,      // no longer planned, but not removed: it changed since it was generated
    Fail,      // the system refused the write or the removal
};

struct FileOutcome {
    std::filesystem::path path; // absolute
    FileAction action = FileAction::Unchanged;
    OutputKind kind = OutputKind::Source;
    std::string message; // why, for Refuse, Keep and Fail
};

struct WriteOptions {
    bool dry_run = false; // decide everything, change nothing
    bool force = false;   // replace and remove files edited by hand
};

// The outcome of every planned file, in plan order, then of the earlier outputs no longer
// planned, then of the manifest. Files are replaced through a temporary sibling and a rename,
// so an interrupted run leaves each file old or new, and the manifest (written last) still
// describes the old ones; the next run then finishes the work. Nothing outside the package
// root is written or removed, neither by its path nor through a linked directory.
std::vector<FileOutcome> write_generation_plan(const Package& package, const GenerationPlan& plan,
                                               const WriteOptions& options);

} // namespace qel
