// The same editing session, with the server's caches on and with QEL_LSP_CACHE=off, must give the
// same publications and the same answers. The session edits open documents (breaking and mending
// them), saves, and changes files, configuration and descriptors on disk behind the server, with
// and without telling it. The cached session runs twice: learning of disk changes from the
// kernel, and with no watches at all (QEL_LSP_WATCH_LIMIT=0), checking each file instead.

#include "support/lsp_process.hpp"
#include "support/temp_dir.hpp"

#include "rpc/uri.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

namespace qel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string greeting = "greeter/.qel/source/greeter/greeting.py.md";
const std::string names = "greeter/.qel/source/greeter/names.py.md";
const std::string greeting_test = "greeter/.qel/test/test_greeting.py.md";
const std::string overview = "greeter/.qel/source/overview.md";
const std::string length = "units/.qel/source/length.ts.md";
const std::string extra = "greeter/.qel/source/greeter/extra.py.md";
const std::string draft = "greeter/.qel/source/greeter/draft.py.md";
const std::string early = "greeter/.qel/source/greeter/early.py.md";

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string replace_first(std::string text, const std::string& from, const std::string& to) {
    std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Runs the scripted session and writes down, after every step, each document's newest
// publication, and every answer. Paths of the temporary copy are written as "<ws>".
enum class Mode { Uncached, Watched, Unwatched };

std::vector<std::pair<std::string, std::string>> environment_for(Mode mode) {
    switch (mode) {
    case Mode::Uncached:
        return {{"QEL_LSP_CACHE", "off"}};
    case Mode::Unwatched:
        return {{"QEL_LSP_WATCH_LIMIT", "0"}};
    case Mode::Watched:
        break;
    }
    return {};
}

class Session {
public:
    explicit Session(Mode mode) : server({}, environment_for(mode)) {
        const bool caches = mode != Mode::Uncached;
        fs::copy(fs::path(QEL_EXAMPLES_DIR) / "workspace", dir.path(), fs::copy_options::recursive);
        if (caches) {
            // Lets the copied files settle, so that reads are kept and later checked by the
            // files' identities rather than by their contents.
            std::this_thread::sleep_for(2500ms);
        }
        server.initialize({{"rootUri", uri("")}});
        settle("initialized");
    }

    std::string uri(const std::string& relative) const {
        return rpc::path_to_uri(dir.path() / relative).value();
    }
    std::string disk_text(const std::string& relative) const {
        std::ifstream in(dir.path() / relative);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    void write(const std::string& relative, const std::string& text) { dir.write(relative, text); }
    void remove(const std::string& relative) { fs::remove(dir.path() / relative); }
    void remove_all(const std::string& relative) { fs::remove_all(dir.path() / relative); }
    void rename(const std::string& from, const std::string& to) {
        fs::rename(dir.path() / from, dir.path() / to);
    }

    // Opens the document with its text on disk, or with `text` (a buffer not saved yet).
    void open(const std::string& relative, std::optional<std::string> text = std::nullopt) {
        texts[relative] = text ? *text : disk_text(relative);
        server.notify("textDocument/didOpen", {{"textDocument",
                                                {{"uri", uri(relative)},
                                                 {"languageId", "markdown"},
                                                 {"version", 1},
                                                 {"text", texts[relative]}}}});
    }
    void change(const std::string& relative, const std::string& text) {
        texts[relative] = text;
        server.notify("textDocument/didChange",
                      {{"textDocument", {{"uri", uri(relative)}, {"version", ++version}}},
                       {"contentChanges", Json::array({{{"text", text}}})}});
    }
    void save(const std::string& relative) {
        write(relative, texts[relative]);
        server.notify("textDocument/didSave",
                      {{"textDocument", {{"uri", uri(relative)}}}, {"text", texts[relative]}});
    }
    void close(const std::string& relative) {
        server.notify("textDocument/didClose", {{"textDocument", {{"uri", uri(relative)}}}});
    }
    void watched(const std::string& relative, int type) {
        server.notify("workspace/didChangeWatchedFiles",
                      {{"changes", Json::array({{{"uri", uri(relative)}, {"type", type}}})}});
    }

    // Waits until the server has been quiet for a while, then notes each document's newest
    // publication.
    void settle(const std::string& step) {
        auto take = [this](const Json& message) {
            if (message.value("method", "") == "textDocument/publishDiagnostics") {
                latest[message["params"]["uri"].get<std::string>()] =
                    message["params"]["diagnostics"];
            }
        };
        while (!server.notifications.empty()) {
            take(server.notifications.front());
            server.notifications.pop_front();
        }
        while (std::optional<Json> message = server.read_message(300ms)) {
            take(*message);
        }
        Json state = Json::object();
        for (const auto& [key, value] : latest) {
            state[key] = value;
        }
        note(step, state);
    }

    void ask(const std::string& what, const std::string& method, const Json& params) {
        int id = ++next_id;
        server.request(id, method, params);
        Json reply = server.wait_response(id);
        reply.erase("id");
        note(what, reply);
    }
    void ask_at(const std::string& method, const std::string& relative, int line, int character) {
        Json params = {{"textDocument", {{"uri", uri(relative)}}},
                       {"position", {{"line", line}, {"character", character}}}};
        if (method == "textDocument/references") {
            params["context"] = {{"includeDeclaration", true}};
        }
        ask(method + " " + relative + ":" + std::to_string(line) + ":" + std::to_string(character),
            method, params);
    }

    // Every feature, on the documents the session works on.
    void ask_everything(const std::string& step) {
        for (const auto& [line, character] : std::vector<std::pair<int, int>>{
                 {0, 3}, {11, 10}, {11, 40}, {20, 6}, {26, 10}, {34, 8}, {40, 5}}) {
            for (const char* method : {"textDocument/completion", "textDocument/hover",
                                       "textDocument/definition", "textDocument/references"}) {
                ask_at(method, greeting, line, character);
            }
        }
        ask_at("textDocument/references", names, 21, 8); // on an H5 heading
        ask_at("textDocument/definition", greeting_test, 4, 20);
        ask_at("textDocument/hover", length, 20, 10);
        for (const std::string& doc : {greeting, names, overview}) {
            ask("symbols " + doc, "textDocument/documentSymbol",
                {{"textDocument", {{"uri", uri(doc)}}}});
            ask("actions " + doc, "textDocument/codeAction",
                {{"textDocument", {{"uri", uri(doc)}}},
                 {"range",
                  {{"start", {{"line", 0}, {"character", 0}}},
                   {"end", {{"line", 40}, {"character", 0}}}}},
                 {"context", {{"diagnostics", Json::array()}}}});
        }
        for (const char* query : {"", "greet", "title", "Length"}) {
            ask(std::string("workspace symbols ") + query, "workspace/symbol", {{"query", query}});
        }
        ask("languages", "workspace/executeCommand",
            {{"command", "qel.resolvedLanguages"}, {"arguments", Json::array()}});
        for (int line : {28, 38, 46}) {
            ask("generated position " + std::to_string(line), "workspace/executeCommand",
                {{"command", "qel.resolveGeneratedPosition"},
                 {"arguments", Json::array({{{"markdown_uri", uri(greeting)},
                                             {"position", {{"line", line}, {"character", 2}}}}})}});
        }
        for (const char* generated :
             {"greeter/src/greeter/greeting.py", "greeter/src/greeter/greeting.pyx"}) {
            ask(std::string("remap ") + generated, "workspace/executeCommand",
                {{"command", "qel.remapGeneratedRange"},
                 {"arguments", Json::array({{{"uri", uri(generated)},
                                             {"range",
                                              {{"start", {{"line", 4}, {"character", 0}}},
                                               {"end", {{"line", 5}, {"character", 3}}}}}}})}});
        }
        note("asked after " + step, Json());
    }

    void note(const std::string& what, const Json& value) {
        std::string text = replace_all(value.dump(), dir.path().string(), "<ws>");
        transcript.push_back(what + " => " + text);
    }

    TempDir dir;
    LspProcess server;
    std::map<std::string, std::string> texts;
    std::map<std::string, Json> latest;
    std::vector<std::string> transcript;
    int version = 1;
    int next_id = 100;
};

std::vector<std::string> run_session(Mode mode) {
    Session s(mode);
    // Disk changes right after indexing, unannounced: what indexing read counts as confirmed
    // from its reading, and the first message after must see them all the same.
    const std::string format = "units/.qel/source/format.ts.md";
    s.write(format, replace_all(s.disk_text(format), "##### formatLength", "##### greetLength"));
    s.write(early, "# greeter.early\n\n## Purpose\n\nEarly.\n\n## Source\n\n##### greet_early\n\n"
                   "Early.\n\n```python\ndef greet_early():\n    pass\n```\n");
    for (const std::string& doc : {greeting, names, greeting_test, overview, length}) {
        s.open(doc);
    }
    s.settle("opened");
    s.ask_everything("opened");

    const std::string original = s.texts[greeting];
    s.change(greeting, replace_first(original, "## 概要", "## Intro"));
    s.settle("purpose heading broken");
    s.change(greeting, replace_first(original, "##### greet\n", "##### greeting\n"));
    s.settle("definition renamed");
    s.change(greeting, original);
    s.settle("mended");
    for (int i = 0; i < 12; ++i) {
        // Typing: each keystroke adds a character to the Purpose paragraph.
        s.change(greeting, replace_first(original, "Builds the greeting",
                                         "Builds the greeting" + std::string(i + 1, 'x')));
    }
    s.settle("typed");
    // Refreshes that overlap: a workspace refresh (nothing changed on disk) with a keystroke
    // right behind it, then a keystroke with a workspace refresh right behind it. Once quiet,
    // the index has each keystroke.
    s.watched("qel.config.toml", 2);
    s.change(greeting, original + "\n##### fresh_97\n\nNew.\n");
    s.settle("keystroke during a workspace refresh");
    s.ask_everything("keystroke during a workspace refresh");
    s.ask("workspace symbols fresh_97", "workspace/symbol", {{"query", "fresh_97"}});
    s.change(greeting, original + "\n##### fresh_98\n\nNew.\n");
    s.watched("greeter/qel.config.toml", 2);
    s.settle("workspace refresh during a keystroke");
    s.ask_everything("workspace refresh during a keystroke");
    s.ask("workspace symbols fresh_98", "workspace/symbol", {{"query", "fresh_98"}});
    s.change(greeting, original + "\nSee [[greeter.names#no_such]] and [names](names.py.md).\n");
    s.settle("links added");
    s.ask_everything("links added");

    // A document that exists only in the editor joins the index, between documents from disk.
    s.open(draft, "# greeter.draft\n\n## Purpose\n\nSee [[greeter.names#title_case]].\n\n"
                  "## Source\n\n##### sketch\n\n```python\ndef sketch():\n    pass\n```\n");
    s.settle("unsaved document opened");
    s.ask_everything("unsaved document opened");
    s.ask_at("textDocument/references", draft, 0, 4);
    s.close(draft);
    s.settle("unsaved document closed");

    s.change(names, replace_all(s.texts[names], "title_case", "title_cased"));
    s.settle("names renamed in the buffer");
    s.save(names);
    s.settle("names saved");
    s.ask_everything("names saved");

    s.write(extra, "# greeter.extra\n\n## Purpose\n\nMore of [[greeter.names#title_cased]].\n\n"
                   "## Contract\n\n- `shout` never fails.\n\n## Exports\n\n- `shout`: loud.\n\n"
                   "## Imports\n\nNone.\n\n## Source\n\n##### shout\n\nShouts.\n\n"
                   "```python\ndef shout(text: str) -> str:\n    return text.upper()\n```\n");
    s.watched(extra, 1);
    s.settle("document created on disk");
    s.write("units/.qel/source/format.ts.md", "# format\n\nBroken on disk.\n");
    s.watched("units/.qel/source/format.ts.md", 2);
    s.settle("document changed on disk");
    s.ask_everything("disk changes");
    // The same document again, its link gone: what was taken from its old text must go too.
    s.write(extra, replace_all(s.disk_text(extra), "More of [[greeter.names#title_cased]].",
                               "More of greeter.names, without a link."));
    s.watched(extra, 2);
    s.settle("link removed on disk");
    s.ask_at("textDocument/references", names, 21, 8);
    // The link back, and nobody tells: a search asked at once reads the file as it is now.
    s.write(extra, replace_all(s.disk_text(extra), "More of greeter.names, without a link.",
                               "More of [[greeter.names#title_cased]] again."));
    s.ask("references after an unannounced rewrite", "textDocument/references",
          {{"textDocument", {{"uri", s.uri(names)}}},
           {"position", {{"line", 21}, {"character", 8}}},
           {"context", {{"includeDeclaration", true}}}});

    s.remove(extra);
    s.watched(extra, 3);
    s.settle("document deleted on disk");
    s.write("greeter/qel.config.toml", s.disk_text("greeter/qel.config.toml") +
                                           "\n[authoring]\nlink_policy = \"markdown-only\"\n");
    s.watched("greeter/qel.config.toml", 2);
    s.settle("configuration changed");
    s.ask_everything("configuration changed");

    std::string python = s.disk_text(".qel/shared/descriptors/languages/python.toml");
    s.write("greeter/.qel/descriptors/languages/python.toml",
            replace_all(python, "extension = \"py\"", "extension = \"pyx\""));
    s.watched("greeter/.qel/descriptors/languages/python.toml", 1);
    s.settle("descriptor added");
    s.change(greeting, original);
    s.settle("edited after descriptor change");
    s.ask_everything("descriptor added");

    // Disk changes nobody announces: the next keystroke must see them all the same.
    const std::string sub = "greeter/.qel/source/greeter/sub";
    s.write(sub + "/deep.py.md", "# greeter.sub.deep\n\n## Purpose\n\nDeep.\n");
    s.change(greeting, original + "\nSee [[greeter.sub.deep]].\n");
    s.settle("directory created unannounced");
    s.ask_everything("directory created unannounced");
    s.rename(sub, "greeter/.qel/source/greeter/moved");
    s.change(greeting, original + "\nSee [[greeter.sub.deep]] and [[greeter.moved.deep]].\n");
    s.settle("directory moved unannounced");
    s.ask("workspace symbols deep", "workspace/symbol", {{"query", "deep"}});
    s.write("greeter/.qel/source/greeter/moved/deep.py.md",
            "# greeter.moved.deep\n\n## Purpose\n\nDeeper, and [[greeter.nowhere]].\n");
    s.change(greeting, original);
    s.settle("document rewritten unannounced");
    s.ask("workspace symbols deeper", "workspace/symbol", {{"query", "deep"}});
    s.remove_all("greeter/.qel/source/greeter/moved");
    s.change(greeting, original + "\nSee [[greeter.moved.deep]].\n");
    s.settle("directory deleted unannounced");
    s.ask_everything("directory deleted unannounced");

    // Findings of one open document that depend on a file nobody announces: a keystroke in
    // another document of the package publishes them again, and they must have changed.
    s.change(greeting, original);
    s.change(overview, s.texts[overview] + "\nSee [notes](../../docs/later.txt).\n");
    s.settle("link to a missing file");
    s.write("greeter/docs/later.txt", "Later.\n");
    s.change(greeting, original + "\n");
    s.settle("linked file created unannounced");

    // With the link checks off, a test document's findings still read the package's source
    // documents, through its Covers entries: a source document made on disk, nobody telling,
    // must reach them when a keystroke in a source document publishes both again.
    s.write("greeter/qel.config.toml",
            s.disk_text("greeter/qel.config.toml") + "\n[check]\nlinks = false\n");
    s.watched("greeter/qel.config.toml", 2);
    s.change(greeting_test, replace_first(s.texts[greeting_test], "- [[greeter.greeting]]\n",
                                          "- [[greeter.greeting]]\n- [[greeter.later]]\n"));
    s.settle("covers a document yet to come");
    s.change(greeting, original + "\n");
    s.settle("typed in a source document");
    s.write("greeter/.qel/source/greeter/later.py.md", "# greeter.later\n\n## Purpose\n\nLater.\n");
    s.change(greeting, original + "\n\n");
    s.settle("covered document created unannounced");

    s.close(greeting_test);
    s.change(names, s.disk_text(names) + "\n## Notes\n\nMore.\n");
    s.settle("closed and edited");
    s.close(names);
    s.settle("closed");
    s.ask_everything("closed");
    return s.transcript;
}

class CacheEquivalence : public ::testing::TestWithParam<Mode> {};

TEST_P(CacheEquivalence, CachedSessionAnswersExactlyAsTheUncachedOne) {
    std::vector<std::string> uncached = run_session(Mode::Uncached);
    std::vector<std::string> cached = run_session(GetParam());
    ASSERT_EQ(cached.size(), uncached.size());
    // The session has to exercise something: breaking a document changes its findings.
    auto step_in = [&](const std::vector<std::string>& transcript, const std::string& name) {
        for (const std::string& line : transcript) {
            if (line.starts_with(name + " => ")) {
                return line.substr(name.size());
            }
        }
        return std::string();
    };
    auto step = [&](const std::string& name) { return step_in(uncached, name); };
    EXPECT_NE(step("opened"), step("purpose heading broken"));
    EXPECT_NE(step("mended"), step("links added"));
    EXPECT_NE(step("directory created unannounced"), step("directory moved unannounced"));
    EXPECT_NE(step("directory moved unannounced"), step("document rewritten unannounced"));
    EXPECT_NE(step("link to a missing file"), step("linked file created unannounced"));
    EXPECT_NE(step("references after an unannounced rewrite").find("extra.py.md"),
              std::string::npos);
    for (const char* name : {"greet_early", "greetLength"}) {
        EXPECT_NE(step("workspace symbols greet").find(name), std::string::npos) << name;
    }
    // Equal answers could still be equally stale: the keystrokes that overlapped a workspace
    // refresh are in both sessions' indexes.
    for (const auto* transcript : {&uncached, &cached}) {
        for (const char* name : {"fresh_97", "fresh_98"}) {
            EXPECT_NE(step_in(*transcript, std::string("workspace symbols ") + name).find(name),
                      std::string::npos)
                << (transcript == &cached ? "cached " : "uncached ") << name;
        }
    }
    for (std::size_t i = 0; i < cached.size(); ++i) {
        EXPECT_EQ(cached[i], uncached[i]) << "step " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Watching, CacheEquivalence,
                         ::testing::Values(Mode::Watched, Mode::Unwatched),
                         [](const ::testing::TestParamInfo<Mode>& param_info) {
                             return param_info.param == Mode::Watched ? "Watched" : "Unwatched";
                         });

} // namespace
} // namespace qel::testing
