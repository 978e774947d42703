#pragma once

// Module paths of authoring documents: the Markdown path without ".md" and without the
// language suffix, written with "/" ('net/client.py.md' -> 'net/client'). Module ids are module
// paths with "/" replaced by ".". Functions without a descriptor argument use the registry of
// this thread's descriptor root.

#include "core/descriptor/descriptor.hpp"
#include "core/lang.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace qel {

// The path with a trailing ".md" removed from its last component; the other components stay.
std::filesystem::path markdown_relative_without_md(const std::filesystem::path& path);

// Without ".md" and without the longest of the descriptor's Markdown suffixes the file name
// ends with. Needs no registry.
std::filesystem::path normalized_markdown_module_path(const Descriptor& descriptor,
                                                      const std::filesystem::path& path);
std::string markdown_module_path(const Descriptor& descriptor, const std::filesystem::path& path);

// Whether `name` is one of the descriptor's root-module names: an entry equal to the name, or
// an entry without ".md" equal to the file name of the name's module path.
bool is_root_module_markdown_name(const Descriptor& descriptor, std::string_view name);

// For a path already without ".md": removes the suffix its file name resolves to. A name that
// matches no language, or several, is left as it is.
std::filesystem::path strip_matched_markdown_suffix(const std::filesystem::path& path);

std::string markdown_module_path(const std::filesystem::path& path);
std::string markdown_module_id(const std::filesystem::path& path);

// With the language's own suffixes when it is known, else as `markdown_module_path(path)`.
std::string markdown_module_path_for_lang(const Lang& lang, const std::filesystem::path& path);
std::string markdown_module_id_for_lang(const Lang& lang, const std::filesystem::path& path);

// Path text with "\" turned into "/", invalid UTF-8 replaced.
std::string slash_path_text(const std::filesystem::path& path);

} // namespace qel
