#pragma once

// The diagnostics last worked out for each open document, with everything they were worked out
// from. A keystroke in one document makes every open document of its package published again;
// the others almost never read anything the keystroke changed, so their diagnostics are handed
// out again instead of being recomputed, as long as
// - their own text and the position encoding are the same,
// - the package list is the one they were worked out against, and so are the open buffers of
//   configuration files,
// - the document's entry in its package index, the package's module references, the table of
//   its coverable source documents (for a document that reads it: not a source document) and
//   the registries of its descriptor root are the very objects they were, and the plan
//   problems filed against the document are equal,
// - and every file the validation read still reads the same.

#include "core/diagnostics.hpp"
#include "core/fs_deps.hpp"
#include "lsp/protocol/position_encoding.hpp"
#include "lsp/workspace/state.hpp"
#include "rpc/json_fwd.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qel::lsp {

// An object an input was read from, watched without being kept alive: a new object at a dead
// one's address is another object.
struct InputObject {
    std::weak_ptr<const void> object;
    const void* address = nullptr;

    InputObject() = default;
    template <class T>
    explicit InputObject(const std::shared_ptr<T>& from) : object(from), address(from.get()) {}

    bool is(const InputObject& now) const {
        return address == now.address && (address == nullptr || object.lock().get() == address);
    }
};

struct FindingsInputs {
    std::string text;
    PositionEncoding encoding = PositionEncoding::Utf16;
    std::uint64_t packages_version = 0;
    std::vector<std::pair<std::string, std::uint64_t>> config_buffers; // path, text generation
    InputObject doc;
    InputObject references;
    InputObject coverable;
    InputObject registry;
    InputObject package_managers;
    std::vector<Diagnostic> plan_problems;

    bool same_as(const FindingsInputs& now) const;
};

// The inputs every document of a package reads alike (its module references, its coverable
// sources, the registries of its descriptor root), worked out once for all the documents one
// action revalidates instead of once per document. Use it only within one `fs::SnapshotScope`,
// which answers each question about a file once: it is what makes the answers the same for every
// document. It is asked again when the package, its index, the open texts or the package list
// differ from those it was worked out for.
class PackageInputs {
public:
    PackageInputs() = default;
    PackageInputs(const PackageInputs&) = delete;
    PackageInputs& operator=(const PackageInputs&) = delete;

private:
    friend std::optional<FindingsInputs> findings_inputs(const std::filesystem::path&,
                                                         const std::string&, const WorkspaceState&,
                                                         PositionEncoding, PackageInputs*);
    struct Key {
        const PackageState* package = nullptr;
        // Held, so that another index cannot come to the same address.
        std::shared_ptr<const void> index;
        std::uint64_t text_generation = 0;
        std::uint64_t packages_version = 0;
        std::optional<std::filesystem::path> descriptor_root;

        bool operator==(const Key&) const = default;
    };
    std::optional<Key> key_;
    Package package_; // with the configuration as the open buffers make it
    InputObject references_;
    std::optional<InputObject> coverable_; // once a document that reads it asked
    InputObject registry_;
    InputObject package_managers_;
};

// What validating the document at `path` with `text` reads from the state, for an authoring
// document of a package; none for any other file, whose findings are always worked out afresh.
// Called with the read lock held. `shared`, when given, serves what the package's documents
// read alike.
std::optional<FindingsInputs> findings_inputs(const std::filesystem::path& path,
                                              const std::string& text, const WorkspaceState& state,
                                              PositionEncoding encoding,
                                              PackageInputs* shared = nullptr);

class KeptFindings {
public:
    // The diagnostics kept for `uri` if they were worked out from the same inputs and the files
    // they read are unchanged. With caches off, never.
    std::optional<rpc::Json> find(const std::string& uri, const FindingsInputs& now);

    void keep(const std::string& uri, FindingsInputs inputs, fs::Dependencies read,
              const rpc::Json& diagnostics);

    // The document was closed.
    void forget(const std::string& uri);

private:
    static constexpr std::size_t max_entries = 4096;
    struct Entry;
    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const Entry>> entries_;
};

} // namespace qel::lsp
