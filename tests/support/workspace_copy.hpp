#pragma once

// A private copy of a workspace directory, so a test can never touch the checked-in files, and
// the parameters that open one of its documents.

#include "rpc/message.hpp"
#include "rpc/uri.hpp"
#include "support/temp_dir.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qel::testing {

struct WorkspaceCopy {
    TempDir dir;

    explicit WorkspaceCopy(const std::filesystem::path& source) {
        std::filesystem::copy(source, dir.path(), std::filesystem::copy_options::recursive);
    }
    std::filesystem::path path(const std::string& relative) const { return dir.path() / relative; }
    std::string uri(const std::string& relative) const {
        return rpc::path_to_uri(path(relative)).value();
    }
    std::string text(const std::string& relative) const {
        std::ifstream in(path(relative));
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

inline rpc::Json open_params(const std::string& uri, const std::string& text) {
    return {{"textDocument",
             {{"uri", uri}, {"languageId", "markdown"}, {"version", 1}, {"text", text}}}};
}

} // namespace qel::testing
