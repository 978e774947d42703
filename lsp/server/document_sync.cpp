// Document notifications. The open-file table changes on the reader thread, in the order the
// notifications arrived; refreshes, validations and publications follow on the worker pool.

#include "core/config/layered_config.hpp"
#include "core/fs.hpp"
#include "core/fs_deps.hpp"
#include "lsp/index/module_index.hpp"
#include "lsp/protocol/content_changes.hpp"
#include "lsp/protocol/decoding.hpp"
#include "lsp/server/server.hpp"
#include "lsp/server/validation.hpp"
#include "lsp/workspace/resolution.hpp"
#include "rpc/log.hpp"
#include "rpc/message.hpp"
#include "rpc/uri.hpp"

namespace qel::lsp {

namespace fs = std::filesystem;
using rpc::Json;

namespace {

std::shared_ptr<spdlog::logger> log() {
    return rpc::logger("qel_lsp");
}

} // namespace

// Reads the shared state without locking, so the caller must hold the guard. The config test comes
// first because a workspace refresh outranks the narrower classes.
QelLanguageServer::ChangeClass QelLanguageServer::change_class(const fs::path& path) const {
    const WorkspaceState& state = shared_->state;
    if (is_config_file(path)) {
        return ChangeClass::Workspace;
    }
    if (resolve_authoring_doc(path, state) ||
        is_workspace_authoring_doc_candidate_path(state, path)) {
        return ChangeClass::Package;
    }
    return ChangeClass::Document;
}

// Must be called with the lock released, since `validate_document` takes the read guard itself.
// `uri`, `text` and `generation` are used only for a Document change.
void QelLanguageServer::act_on_change(ChangeClass change, const std::string& uri,
                                      const fs::path& path, const std::string& text,
                                      std::uint64_t generation) {
    // The refresh and the validations after it look at each file once.
    qel::fs::SnapshotScope snapshot;
    switch (change) {
    case ChangeClass::Workspace:
        refresh_workspace();
        break;
    case ChangeClass::Package: {
        PackageInputs shared;
        // Each returned document is validated with its own text and generation, not with the ones
        // passed in; `shared` is handed to all of these validations.
        for (const OpenDocument& doc : refresh_package_for_path(path)) {
            validate_document(doc.uri, doc.text, doc.generation, &shared);
        }
        break;
    }
    case ChangeClass::Document:
        validate_document(uri, text, generation);
        break;
    }
    log_watch_mode();
}

rpc::FollowUp QelLanguageServer::after_text_change(std::string uri, fs::path path, std::string text,
                                                   std::uint64_t generation) {
    // The captures are copies or moved values because the work runs after the handler has
    // returned. The class is worked out then too, against the state of that moment.
    return
        [this, uri = std::move(uri), path = std::move(path), text = std::move(text), generation] {
            ChangeClass change;
            {
                // The guard ends with this block, before `act_on_change` locks again.
                rpc::ReadGuard guard(shared_->lock);
                change = change_class(path);
            }
            act_on_change(change, uri, path, text, generation);
        };
}

rpc::FollowUp QelLanguageServer::did_open(const Json& json) {
    TextDocumentItem doc = decode_params<DidOpenTextDocumentParams>(json).text_document;
    std::string uri = std::move(doc.uri);
    std::string text = std::move(doc.text);
    std::int32_t version = doc.version;
    std::optional<fs::path> path = rpc::uri_to_path(uri);
    // A URI that maps to no path is neither stored nor validated.
    if (!path) {
        return {};
    }
    std::optional<std::string> language = resolve_active_language_impl(*path, nullptr, nullptr);
    std::uint64_t generation = 0;
    {
        rpc::WriteGuard guard(shared_->lock);
        WorkspaceState& state = shared_->state;
        // One counter serves all documents, so each stored text gets a number of its own. If it
        // stood at 7, this document gets 8, and the next change to any open document gets 9.
        generation = ++state.text_generation;
        // Opening a URI that is already in the table replaces its entry. The text is copied here
        // because the follow-up takes the original.
        state.open_files[uri] = OpenFile{uri, *path, text, language, version, generation};
    }
    return after_text_change(uri, *path, std::move(text), generation);
}

rpc::FollowUp QelLanguageServer::did_change(const Json& json) {
    auto params = decode_params<DidChangeTextDocumentParams>(json);
    std::string uri = std::move(params.text_document.uri);
    if (params.content_changes.empty()) {
        return {};
    }
    std::int32_t version = params.text_document.version;
    PositionEncoding encoding = encoding_.load();
    std::string text;
    std::vector<std::string> problems;
    std::uint64_t generation = 0; // stays 0 for a document that was never opened
    bool known = true;
    {
        rpc::WriteGuard guard(shared_->lock);
        WorkspaceState& state = shared_->state;
        auto it = state.open_files.find(uri);
        if (it != state.open_files.end()) {
            generation = ++state.text_generation;
            // The changes are applied to the stored text in place, under the write guard, so a
            // validation cannot read a half-edited document.
            problems = apply_content_changes(it->second.text, params.content_changes, encoding);
            it->second.version = version;
            it->second.generation = generation;
            // The follow-up works on this copy, as the stored text may change again before it
            // runs.
            text = it->second.text;
        } else if (has_full_text_change(params.content_changes)) {
            // Not held, so not stored; the changes after the whole text still apply to it.
            problems = apply_content_changes(text, params.content_changes, encoding);
        } else {
            known = false;
        }
    }
    // Logged only after the guard is released, so that writing the log does not hold up other
    // threads.
    for (const std::string& problem : problems) {
        log()->warn("didChange {}: {}", uri, problem);
    }
    if (!known) {
        log()->warn("didChange {}: the document is not open and no change carries its whole "
                    "text; ignored",
                    uri);
        return {};
    }
    std::optional<fs::path> path = rpc::uri_to_path(uri);
    if (!path) {
        return {};
    }
    return after_text_change(uri, *path, std::move(text), generation);
}

rpc::FollowUp QelLanguageServer::did_save(const Json& json) {
    auto params = decode_params<DidSaveTextDocumentParams>(json);
    std::string uri = std::move(params.text_document.uri);
    std::optional<fs::path> path = rpc::uri_to_path(uri);
    if (!path) {
        return {};
    }
    std::optional<std::string> text = std::move(params.text);
    // `mutable` lets the body fill in `text` when the client sent none; the disk read then happens
    // on the worker, not on the reader thread.
    return [this, uri, path = *path, text = std::move(text)]() mutable {
        if (!text) {
            qel::fs::ReadResult read = qel::fs::read_text(path);
            // When the file cannot be read, nothing is refreshed or published.
            if (!read) {
                return;
            }
            text = std::move(read.text);
        }
        bool workspace = false;
        std::uint64_t generation = 0;
        {
            rpc::ReadGuard guard(shared_->lock);
            workspace = path_requires_workspace_refresh(shared_->state, path);
            if (const OpenFile* open = shared_->state.open_file_for_path(path)) {
                // A config file goes on even when the buffer differs, because the workspace
                // refresh does not use this text.
                if (open->text != *text) {
                    // The buffer has moved on since the save; its own validation covers it.
                    if (!workspace) {
                        return;
                    }
                }
                // For a document that is not open the generation stays 0, which turns off the
                // staleness check in `validate_document`.
                generation = open->generation;
            }
        }
        if (workspace) {
            refresh_workspace();
        } else {
            // The save changed a file the module references are read from.
            FreshModuleReferences fresh;
            validate_document(uri, *text, generation);
        }
    };
}

rpc::FollowUp QelLanguageServer::did_close(const Json& json) {
    std::string uri = decode_params<DidCloseTextDocumentParams>(json).text_document.uri;
    std::optional<fs::path> path = rpc::uri_to_path(uri);
    ChangeClass change = ChangeClass::Document;
    if (path) {
        // This guard ends with its block, before the write guard below is taken.
        rpc::ReadGuard guard(shared_->lock);
        change = change_class(*path);
    }
    std::uint64_t generation = 0;
    {
        rpc::WriteGuard guard(shared_->lock);
        shared_->state.open_files.erase(uri);
        // Counting the close as a change gives the empty list a higher generation than earlier
        // validations saw. If one that saw 8 finishes after a close numbered 9, the publisher
        // drops it and the markers stay cleared.
        generation = ++shared_->state.text_generation;
    }
    kept_findings_.forget(uri);
    // The editor drops the document's markers before anything else is looked at again.
    publisher_.publish(uri, Json::array(), generation);
    // Closing a plain document affects no other one, so there is nothing left to look at.
    if (!path || change == ChangeClass::Document) {
        return {};
    }
    // The empty text and generation 0 are placeholders: a Document change has returned above, and
    // the other classes do not read them.
    return [this, change, uri, path = *path] { act_on_change(change, uri, path, {}, 0); };
}

rpc::FollowUp QelLanguageServer::did_change_watched_files(const Json& json) {
    std::vector<fs::path> paths;
    for (const FileEvent& change : decode_params<DidChangeWatchedFilesParams>(json).changes) {
        if (auto path = rpc::uri_to_path(change.uri)) {
            paths.push_back(std::move(*path));
        }
    }
    // However many events arrive together, they cause at most one refresh, so the loop stops at
    // the first path that needs it. Other paths cause no work here.
    return [this, paths = std::move(paths)] {
        bool refresh = false;
        {
            rpc::ReadGuard guard(shared_->lock);
            for (const fs::path& path : paths) {
                if (path_requires_workspace_refresh(shared_->state, path)) {
                    refresh = true;
                    break;
                }
            }
        }
        if (refresh) {
            refresh_workspace();
        }
    };
}

// Checks that the text is still current, reuses kept findings or computes new ones, then
// publishes. The read guard is held from the check to the end of the validation, so `seen` matches
// the state the findings came from.
void QelLanguageServer::validate_document(const std::string& uri, const std::string& text,
                                          std::uint64_t text_generation, PackageInputs* shared) {
    std::optional<fs::path> path = rpc::uri_to_path(uri);
    if (!path) {
        return;
    }
    Json diagnostics;
    std::uint64_t seen = 0;
    {
        rpc::ReadGuard guard(shared_->lock);
        const WorkspaceState& state = shared_->state;
        // If the text was queued as generation 8 and the document has since moved to 9, this run
        // stops. Generation 0 marks a text that is not in the open-file table, so there is nothing
        // to compare.
        if (text_generation != 0) {
            const OpenFile* open = state.open_file_for_path(*path);
            if (open == nullptr || open->generation != text_generation) {
                return; // closed, or a newer text is on its way to its own validation
            }
        }
        // The workspace-wide counter, not the document's own: revalidating an unchanged document
        // after another one was edited must rank as newer in the publisher.
        seen = state.text_generation;
        PositionEncoding encoding = encoding_.load();
        // Without inputs the findings are neither looked up nor kept, and the validation runs
        // afresh.
        std::optional<FindingsInputs> inputs =
            findings_inputs(*path, text, state, encoding, shared);
        if (inputs) {
            if (std::optional<Json> kept = kept_findings_.find(uri, *inputs)) {
                diagnostics = std::move(*kept);
            }
        }
        // Still null means that no kept result was found.
        if (diagnostics.is_null()) {
            // Has to exist before the validation starts, because what it recorded is stored with
            // the findings.
            qel::fs::DependencyRecorder recorder;
            diagnostics = validate_document_text(*path, text, state, encoding);
            if (inputs) {
                // `diagnostics` is passed without a move because it is still published below.
                kept_findings_.keep(uri, std::move(*inputs), recorder.take_recorded(), diagnostics);
            }
        }
    }
    // Sent after the read guard is released, so a slow client does not hold up changes to the
    // state. Validations may therefore arrive here out of order; the publisher uses `seen` to drop
    // the older one.
    publisher_.publish(uri, std::move(diagnostics), seen);
}

} // namespace qel::lsp
