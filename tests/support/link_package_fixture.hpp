#pragma once

// A package on disk with a "python" language descriptor (suffix "py"), for the link and module
// reference tests. Run descriptor-dependent calls inside `scope()`.

#include "core/descriptor/descriptor_root.hpp"
#include "core/markdown/impl_doc.hpp"
#include "core/model.hpp"
#include "support/descriptor_fixture.hpp"
#include "support/temp_dir.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qel::testing {

class LinkPackageFixture {
public:
    LinkPackageFixture() {
        dir_.write(".qel/descriptors/languages/python.toml",
                   descriptor_toml({.id = "python", .match_suffixes = {"py"}}));
        dir_.write("qel.config.toml", "");
        package_.root = dir_.path();
    }

    const std::filesystem::path& root() const { return dir_.path(); }
    Package& package() { return package_; }

    // Writes a document under the source (or test) Markdown root and describes it.
    ImplDoc doc(const std::filesystem::path& root_path, std::string_view text,
                bool is_test = false) {
        ImplDoc doc;
        doc.lang = "python";
        doc.root_path = root_path;
        doc.is_test = is_test;
        const std::filesystem::path markdown_root =
            is_test ? package_.config.roots.test_md : package_.config.roots.source_md;
        doc.package_path = markdown_root / root_path;
        doc.path = dir_.write(doc.package_path, text);
        return doc;
    }

    std::filesystem::path write(const std::filesystem::path& relative, std::string_view text) {
        return dir_.write(relative, text);
    }

    // Sets the package root as this thread's descriptor root while the scope lives.
    DescriptorRootScope scope() const { return DescriptorRootScope(dir_.path()); }

private:
    TempDir dir_;
    Package package_;
};

} // namespace qel::testing
