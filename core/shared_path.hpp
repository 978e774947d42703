#pragma once

// A path held once and shared by its copies. Copying a std::filesystem::path copies its text and
// its list of components; an index that names one document in many entries (every span of its
// source map, every name it exposes) keeps one such path and many handles to it instead.

#include <concepts>
#include <filesystem>
#include <memory>
#include <ostream>
#include <type_traits>
#include <utility>

namespace qel {

class SharedPath {
public:
    SharedPath() = default; // the empty path
    // NOLINTNEXTLINE(google-explicit-constructor): a shared path stands in for a path
    SharedPath(std::filesystem::path path)
        : path_(std::make_shared<const std::filesystem::path>(std::move(path))) {}
    // Whatever a path can be made from (text, in the first place).
    template <typename Source>
    requires(!std::same_as<std::remove_cvref_t<Source>, SharedPath> &&
             !std::same_as<std::remove_cvref_t<Source>, std::filesystem::path> &&
             std::constructible_from<std::filesystem::path, Source&&>)
        // NOLINTNEXTLINE(google-explicit-constructor)
        SharedPath(Source&& source)
        : SharedPath(std::filesystem::path(std::forward<Source>(source))) {}

    const std::filesystem::path& get() const { return path_ ? *path_ : empty(); }
    // NOLINTNEXTLINE(google-explicit-constructor): readers take it as the path it holds
    operator const std::filesystem::path&() const { return get(); }
    const std::filesystem::path& operator*() const { return get(); }
    const std::filesystem::path* operator->() const { return &get(); }

    // As paths compare: component by component.
    friend bool operator==(const SharedPath& a, const SharedPath& b) {
        return a.path_ == b.path_ || a.get() == b.get();
    }
    friend bool operator==(const SharedPath& a, const std::filesystem::path& b) {
        return a.get() == b;
    }
    template <typename Source>
    requires(!std::same_as<Source, SharedPath> && !std::same_as<Source, std::filesystem::path> &&
             std::constructible_from<std::filesystem::path, const Source&>) friend bool
    operator==(const SharedPath& a, const Source& b) {
        return a.get() == std::filesystem::path(b);
    }

    friend std::ostream& operator<<(std::ostream& out, const SharedPath& path) {
        return out << path.get();
    }

private:
    static const std::filesystem::path& empty() {
        static const std::filesystem::path none;
        return none;
    }

    std::shared_ptr<const std::filesystem::path> path_;
};

} // namespace qel
