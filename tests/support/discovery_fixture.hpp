#pragma once

// A package in a temporary directory with a few language descriptors, for document discovery
// tests.

#include "core/model.hpp"

#include "support/descriptor_fixture.hpp"
#include "support/temp_dir.hpp"

#include <filesystem>
#include <string>

namespace qel::testing {

// Languages: python (suffix and label "py", alias "python3"), typescript ("ts"), ruby ("rb"),
// and c and cpp, which both claim the suffix "h".
class DiscoveryPackage {
public:
    DiscoveryPackage() {
        write_lang(lang("python", {"py"}, {"python3"}, "py"));
        write_lang(lang("typescript", {"ts"}, {}, "ts"));
        write_lang(lang("ruby", {"rb"}, {}, "rb"));
        write_lang(lang("c", {"c", "h"}, {}, "c"));
        write_lang(lang("cpp", {"cpp", "h"}, {}, "cpp"));
        package.root = dir.path();
    }

    std::filesystem::path source(const std::string& relative, const std::string& text) const {
        return dir.write(".qel/source/" + relative, text);
    }
    std::filesystem::path test(const std::string& relative, const std::string& text) const {
        return dir.write(".qel/test/" + relative, text);
    }
    std::filesystem::path source_path(const std::string& relative) const {
        return dir.path() / ".qel/source" / relative;
    }
    std::filesystem::path test_path(const std::string& relative) const {
        return dir.path() / ".qel/test" / relative;
    }

    TempDir dir;
    Package package;

private:
    void write_lang(const LangSpec& spec) const {
        dir.write(".qel/descriptors/languages/" + spec.id + ".toml", descriptor_toml(spec));
    }
};

// A text whose `Source` section holds one fenced block with the given info string.
inline std::string source_doc(const std::string& label, const std::string& code = "x = 1") {
    return "## Contract\n\nDoes one thing.\n\n## Source\n\n```" + label + "\n" + code + "\n```\n";
}

} // namespace qel::testing
