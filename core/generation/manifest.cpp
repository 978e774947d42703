/*
 * Renders the manifest from documents and planned files, hashing the content held in memory and
 * reading nothing from disk. Documents come first in the order given, each followed by its source
 * and test outputs; assets follow in plan order. Outputs are tied to a document by path, so a
 * generated file is listed only when its `source` matches that document's `package_path`.
 */
#include "core/generation/manifest.hpp"

#include "core/hash.hpp"
#include "core/paths.hpp"

#include <map>

namespace qel {

namespace stdfs = std::filesystem;

// The path /a/b/ has the components "/", "a", "b" and an empty one, and comes out as /a/b.
std::string toml_path(const stdfs::path& path) {
    std::string out;
    bool first = true;
    for (const stdfs::path& component : path) {
        // A trailing separator shows up as an empty last component; it names nothing.
        if (component.native().empty()) {
            continue;
        }
        // The root directory is its own separator.
        if (component == component.root_directory()) {
            // `first` stays true here, so the name after the root gets no second slash.
            out += '/';
            continue;
        }
        if (!first) {
            out += '/';
        }
        out += path_lossy(component);
        first = false;
    }
    return out;
}

namespace {

std::string relative_to_root(const stdfs::path& root, const stdfs::path& path) {
    std::optional<stdfs::path> relative = strip_prefix(path, root);
    // A path that is not below the root is written whole.
    return toml_path(relative ? *relative : path);
}

// Values go between quotes as they are: the generator never escapes them.
void append_entry(std::string& out, std::string_view key, std::string_view value) {
    out += key;
    out += " = \"";
    out += value;
    out += "\"\n";
}

} // namespace

std::string manifest_text(const stdfs::path& package_root, const std::vector<ImplDoc>& docs,
                          const std::vector<GeneratedFile>& files) {
    // Each document's outputs in plan order, found once rather than by a pass over all files
    // per document.
    std::map<stdfs::path, std::vector<const GeneratedFile*>, PathLess> outputs_by_source;
    for (const GeneratedFile& file : files) {
        bool generated = file.kind == OutputKind::Source || file.kind == OutputKind::Test;
        if (generated && file.source) {
            // The map holds pointers into `files`, which must not change while the map is in use.
            outputs_by_source[*file.source].push_back(&file);
        }
    }
    // An lvalue for documents without outputs, so the choice in the loop below refers to a vector
    // and copies neither. Such a document still gets its [[sources]] table.
    static const std::vector<const GeneratedFile*> none;
    std::string out;
    for (const ImplDoc& doc : docs) {
        out += "[[sources]]\n";
        append_entry(out, "path", toml_path(doc.package_path));
        append_entry(out, "adapter", doc.lang);
        // Hashes the normalized input, not the raw file, so a comparison with this value must
        // normalize in the same way.
        append_entry(out, "hash", sha256(normalized_input(doc)));
        auto found = outputs_by_source.find(doc.package_path);
        for (const GeneratedFile* output :
             found == outputs_by_source.end() ? none : found->second) {
            const GeneratedFile& file = *output;
            out += "[[sources.outputs]]\n";
            // The map holds only Source and Test files, so whatever is not a source is a test.
            append_entry(out, "kind", file.kind == OutputKind::Source ? "source" : "test");
            append_entry(out, "path", relative_to_root(package_root, file.path));
            append_entry(out, "hash", sha256(file.content));
        }
        // The empty line also ends the last table for the reader in manifest_outputs.cpp, which
        // stops a block there.
        out += '\n';
    }
    for (const GeneratedFile& file : files) {
        if (file.kind != OutputKind::Asset || !file.source) {
            continue;
        }
        // An asset is copied unchanged, so one hash stands for both the input and the output.
        std::string hash = sha256(file.content);
        out += "[[assets]]\n";
        append_entry(out, "path", toml_path(*file.source));
        append_entry(out, "hash", hash);
        out += "[[assets.outputs]]\n";
        append_entry(out, "path", relative_to_root(package_root, file.path));
        append_entry(out, "hash", hash);
        out += '\n';
    }
    return out;
}

GeneratedFile plan_manifest(const Package& package, const std::vector<ImplDoc>& docs,
                            const std::vector<GeneratedFile>& files) {
    GeneratedFile manifest;
    manifest.path = package.root / ".qel" / "manifest.toml";
    // The manifest is not among `files` and so does not list itself. It has to be planned after
    // the files it records, since later ones would be missing.
    manifest.content = manifest_text(package.root, docs, files);
    manifest.source = std::nullopt;
    manifest.kind = OutputKind::Manifest;
    return manifest;
}

} // namespace qel
