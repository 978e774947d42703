/*
 * Keeps the last parse of each open buffer by path and hands the same object out while its inputs
 * are unchanged. A lookup takes the registry of the package's descriptor frame, compares the kept
 * inputs with the given ones, and parses again on any difference. The mutex covers only the map,
 * so comparing and parsing run outside it.
 */
#include "lsp/index/parsed_buffers.hpp"

#include "core/cache_switch.hpp"
#include "core/descriptor/descriptor_root.hpp"
#include "core/descriptor/registry.hpp"
#include "core/markdown/discovery/impl_doc_parse.hpp"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace qel::lsp {

namespace {

// One parse result with the inputs it came from. An entry is not changed once it is in the map; a
// new parse replaces it whole.
struct Parsed {
    Package package;
    // Weak, so that a kept entry does not keep a replaced registry alive.
    std::weak_ptr<const DescriptorRegistry> registry;
    const DescriptorRegistry* registry_address = nullptr;
    bool is_test = false;
    Lang language;
    DocRef doc; // holds the text it was parsed from
};

class ParsedBuffers {
public:
    DocRef get(const Package& package, bool is_test, const Lang& language,
               const std::filesystem::path& path, const std::string& text) {
        std::shared_ptr<const DescriptorRegistry> registry =
            with_workspace_descriptor_root(package.root, [] { return shared_registry(); });
        // This copy keeps the entry alive after the lock is released, even if another thread
        // replaces it or clears the map.
        std::shared_ptr<const Parsed> kept;
        {
            std::lock_guard lock(mutex_);
            if (auto found = entries_.find(path.native()); found != entries_.end()) {
                kept = found->second;
            }
        }
        // The path alone is the key, so everything else the parse depends on is compared here.
        // Should a new registry lie at the address of an expired one, the addresses match but
        // `lock()` gives null, and the buffer is parsed again.
        if (kept && kept->registry_address == registry.get() && kept->registry.lock() == registry &&
            kept->is_test == is_test && kept->language == language &&
            kept->doc->text.view() == text && kept->package.root == package.root &&
            kept->package.package_manager == package.package_manager &&
            kept->package.config == package.config) {
            return kept->doc;
        }
        auto fresh = std::make_shared<Parsed>();
        fresh->package = package;
        fresh->registry = registry;
        fresh->registry_address = registry.get();
        fresh->is_test = is_test;
        fresh->language = language;
        fresh->doc = parse(package, is_test, language, path, text);
        std::lock_guard lock(mutex_);
        // One entry per open document; closed documents' entries go when there are too many.
        if (entries_.size() >= max_entries && !entries_.contains(path.native())) {
            entries_.clear();
        }
        entries_.insert_or_assign(path.native(), fresh);
        return fresh->doc;
    }

    static DocRef parse(const Package& package, bool is_test, const Lang& language,
                        const std::filesystem::path& path, const std::string& text) {
        // Whatever the parse records in the run state is dropped with it.
        RunState scratch;
        return std::make_shared<const ImplDoc>(with_workspace_descriptor_root(package.root, [&] {
            return parse_impl_doc_text(package, is_test, language, path,
                                       std::make_shared<const std::string>(text), scratch,
                                       DocFindings::Skip);
        }));
    }

private:
    static constexpr std::size_t max_entries = 1024;
    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const Parsed>> entries_;
};

} // namespace

DocRef parse_open_buffer(const Package& package, bool is_test, const Lang& language,
                         const std::filesystem::path& path, const std::string& text) {
    if (!caching_enabled()) {
        return ParsedBuffers::parse(package, is_test, language, path, text);
    }
    static ParsedBuffers buffers;
    return buffers.get(package, is_test, language, path, text);
}

} // namespace qel::lsp
