// The bridge with real tools: a fault put into a Markdown code block is generated, found by the
// language's own compiler or checker in the generated file, and each finding's line and column
// go through `qel.remapGeneratedRange` back to the Markdown line and column of the fault.
//
// Registered in CTest on its own (it needs the TypeScript example's npm packages); the path of
// their node_modules comes in QEL_EXAMPLE_NODE_MODULES.

#include "support/lsp_process.hpp"
#include "support/run_command.hpp"
#include "support/workspace_copy.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>

namespace qel::testing {
namespace {

namespace fs = std::filesystem;

struct ToolOutput {
    int status = -1;
    std::string text;
};

// Runs a shell command in `dir`, standard error folded into the output.
ToolOutput run_tool(const fs::path& dir, const std::string& command) {
    std::string line = "cd '" + dir.string() + "' && " + command + " 2>&1";
    ToolOutput out;
    FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
        out.text.append(buffer, n);
    }
    out.status = ::pclose(pipe);
    return out;
}

struct Finding {
    fs::path file;
    int line = 0;   // 1-based
    int column = 0; // 1-based
};

// The tool's findings, from its output lines; `pattern` captures file, line and column.
std::vector<Finding> findings(const std::string& output, const fs::path& dir,
                              const std::regex& pattern) {
    std::vector<Finding> out;
    for (std::sregex_iterator it(output.begin(), output.end(), pattern), end; it != end; ++it) {
        fs::path file = (*it)[1].str();
        out.push_back({file.is_absolute() ? file : dir / file, std::stoi((*it)[2].str()),
                       std::stoi((*it)[3].str())});
    }
    return out;
}

struct Fault {
    std::string name;
    std::string document; // relative to the workspace
    std::string after;    // the fault goes on a new line after the line holding this text
    std::string line;     // the faulty line
    std::string token;    // where on the faulty line the tool must point
    std::string package;  // where the tool runs
    std::string command;  // the tool, on the generated file
    std::regex pattern;   // file, line and column of each finding in its output
};

// The 1-based line of the document that holds `text`.
int line_of(const std::string& document, const std::string& text) {
    std::size_t at = document.find(text);
    if (at == std::string::npos) {
        return 0;
    }
    return 1 + static_cast<int>(std::count(document.begin(), document.begin() + at, '\n'));
}

TEST(RealToolBridge, CompilerFindingsLandOnTheMarkdownLineOfTheFault) {
    const char* node_modules = std::getenv("QEL_EXAMPLE_NODE_MODULES");
    ASSERT_NE(node_modules, nullptr) << "QEL_EXAMPLE_NODE_MODULES names the TypeScript tools";

    WorkspaceCopy ws(fs::path(QEL_EXAMPLES_DIR) / "workspace");
    const std::vector<Fault> faults = {
        {"C++ type error", "shapes/.qel/source/polygon.hpp.md", "    double twice = 0;",
         "    int* fault = twice;", "twice;", "shapes",
         "g++ -std=c++20 -fsyntax-only -x c++ include/shapes/polygon.hpp",
         std::regex(R"(([^\s:]+\.hpp):(\d+):(\d+): error:)")},
        {"TypeScript type error", "units/.qel/source/length.ts.md",
         "  const match = ", "  const fault: number = text;", "fault", "units",
         "node_modules/.bin/tsc --noEmit --pretty false -p .",
         std::regex(R"(([^\s(]+\.ts)\((\d+),(\d+)\): error TS)")},
        {"Python syntax error", "greeter/.qel/source/greeter/names.py.md",
         "def title_case(name: str) -> str:", "    if name = \"\": return name",
         "name = ", "greeter",
         "python3 -c 'import ast, sys\n"
         "f = \"src/greeter/names.py\"\n"
         "try:\n"
         "    ast.parse(open(f).read(), f)\n"
         "except SyntaxError as e:\n"
         "    print(f\"{e.filename}:{e.lineno}:{e.offset}: error: {e.msg}\")'",
         std::regex(R"(([^\s:]+\.py):(\d+):(\d+): error:)")},
    };
    std::map<std::string, int> fault_lines;
    for (const Fault& fault : faults) {
        std::string text = ws.text(fault.document);
        std::size_t at = text.find(fault.after);
        ASSERT_NE(at, std::string::npos) << fault.name;
        std::size_t end = text.find('\n', at);
        text.insert(end + 1, fault.line + "\n");
        std::ofstream(ws.path(fault.document), std::ios::binary) << text;
        fault_lines[fault.name] = line_of(text, fault.line + "\n");
    }
    fs::create_directory_symlink(node_modules, ws.path("units/node_modules"));

    CommandResult generated = run_server_command({"generate", "."}, ws.dir.path());
    ASSERT_EQ(generated.status, 0) << generated.out << generated.err;

    LspProcess server;
    server.initialize({{"rootUri", ws.uri("")}});
    int id = 1;
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        fs::path dir = ws.path(fault.package);
        ToolOutput tool = run_tool(dir, fault.command);
        std::vector<Finding> found = findings(tool.text, dir, fault.pattern);
        ASSERT_FALSE(found.empty()) << "the tool found nothing:\n" << tool.text;

        std::string markdown = ws.text(fault.document);
        int fault_line = fault_lines[fault.name];
        int token_column = 1 + static_cast<int>(fault.line.find(fault.token));
        for (const Finding& finding : found) {
            Json position = {{"line", finding.line - 1}, {"character", finding.column - 1}};
            server.request(
                id, "workspace/executeCommand",
                {{"command", "qel.remapGeneratedRange"},
                 {"arguments",
                  {{{"uri", rpc::path_to_uri(fs::weakly_canonical(finding.file)).value()},
                    {"range", {{"start", position}, {"end", position}}}}}}});
            Json answer = server.wait_response(id++);
            ASSERT_TRUE(answer.contains("result")) << answer.dump();
            ASSERT_TRUE(answer["result"].is_object())
                << "no Markdown place for " << finding.file << ":" << finding.line << ":"
                << finding.column << "\n"
                << tool.text;
            EXPECT_EQ(answer["result"]["uri"], ws.uri(fault.document));
            EXPECT_EQ(answer["result"]["range"]["start"]["line"], fault_line - 1) << tool.text;
            EXPECT_EQ(answer["result"]["range"]["start"]["character"], token_column - 1)
                << tool.text;
        }
    }
}

} // namespace
} // namespace qel::testing
