// The scanners that run over every document on every refresh: line splitting, H2 sections, code
// fences, links, the symbols a document documents, SHA-256 and the whole document parse.
//
// The document is the file named by QEL_BENCH_DOC (scripts/bench.sh passes one of a generated
// workspace), or else a built-in one of the same shape.

#include "core/diagnostics.hpp"
#include "core/fs.hpp"
#include "core/hash.hpp"
#include "core/markdown/code_blocks.hpp"
#include "core/markdown/discovery/impl_doc_parse.hpp"
#include "core/markdown/links.hpp"
#include "core/markdown/module_reference_index.hpp"
#include "core/markdown/sections.hpp"
#include "core/model.hpp"
#include "core/text.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

// About 300 lines: prose with wiki and Markdown links, bullet lists, and H5 definitions whose
// code blocks make up most of the text, as in a real source document.
std::string builtin_document() {
    std::string text = "# app.g00.mod_0001\n\n## Purpose\n\n";
    for (int i = 0; i < 6; ++i) {
        text += "It leans on [[app.g01.mod_0074]] for the shared parts, and every value it "
                "returns stays stable across calls so callers may share one instance.\n";
    }
    text += "\n## Contract\n\n";
    for (int i = 0; i < 6; ++i) {
        text += "- `scan_entry` never touches global state; a missing field counts as empty.\n";
    }
    text += "\n## Exports\n\n- `scan_entry`: entries in order.\n- `merge_rows`: rows merged.\n"
            "- `RecordSet`: a set of records.\n\n## Imports\n\n"
            "- [[app.g01.mod_0092#collect_row]] to gather rows.\n"
            "- [collect_row](mod_0002.py.md#collect_row) as the Markdown link.\n\n"
            "## Source\n\n```python\nfrom app.g01.mod_0092 import collect_row\n```\n";
    // Three definitions with 80 step lines each give 240 lines of code, which is what makes the
    // code blocks outweigh the prose around them.
    for (const char* name : {"scan_entry", "merge_rows", "RecordSet"}) {
        text += std::string("\n##### ") + name +
                "\n\nReads each entry once, in order.\n\n"
                "```python\ndef " +
                name + "(items: list[dict], limit: int = 100) -> list:\n";
        for (int i = 0; i < 80; ++i) {
            // The multiplier runs from 3 to 82, so no two step lines of one block are alike, while
            // the three blocks share the same body.
            text += "    total = (total * " + std::to_string(i + 3) + ") % 99991  # step\n";
        }
        text += "    return items[:limit]\n```\n";
    }
    return text;
}

// The text is chosen once, on the first call, and handed out by reference after that, so a call
// inside a timed loop copies nothing. `main` makes that first call before any benchmark runs,
// which keeps the file read out of the measurements.
const std::string& document() {
    static const std::string text = [] {
        if (const char* path = std::getenv("QEL_BENCH_DOC")) {
            qel::fs::ReadResult read = qel::fs::read_text(path);
            // A file that cannot be read is not an error here: control falls through to the
            // built-in text.
            if (read) {
                return std::move(*read.text);
            }
        }
        return builtin_document();
    }();
    return text;
}

// Called after the timing loop, when `state.iterations()` holds the final count. For example,
// 1,000 iterations over a 20,000-byte document report 20,000,000 bytes, from which the library
// derives the throughput.
void bytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(document().size()));
}

void split_lines(benchmark::State& state) {
    for (auto _ : state) {
        // `DoNotOptimize` makes the result count as used; without it the compiler could drop the
        // call and the loop would time nothing. The result is a temporary, so cleaning it up is
        // part of the measured time.
        benchmark::DoNotOptimize(qel::split_lines(document()));
    }
    bytes(state);
}
// Registers the function during static initialization, so it is already known when `main` starts
// the run.
BENCHMARK(split_lines);

void h2_sections(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(qel::sections_with_labels_for_doc(document(), {}, false));
    }
    bytes(state);
}
BENCHMARK(h2_sections);

void code_fence_blocks(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(qel::code_fence_blocks_by_section_for_doc(document(), {}, false));
    }
    bytes(state);
}
BENCHMARK(code_fence_blocks);

void parsed_links(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(qel::parsed_links(document()));
    }
    bytes(state);
}
BENCHMARK(parsed_links);

void document_symbols(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(qel::document_symbols(document(), {}));
    }
    bytes(state);
}
BENCHMARK(document_symbols);

void sha256(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(qel::sha256(document()));
    }
    bytes(state);
}
BENCHMARK(sha256);

void impl_doc_parse(benchmark::State& state) {
    // The package and the path are the same for each iteration, so they are built outside the loop
    // and stay out of the timing.
    qel::Package package;
    package.root = "/bench/app";
    const std::filesystem::path path = "/bench/app/.qel/source/app/g00/mod_0001.py.md";
    for (auto _ : state) {
        // A fresh state per iteration keeps findings of one parse from piling up into the next,
        // which would make later iterations do different work. Its construction and destruction
        // are timed with the parse.
        qel::RunState run_state;
        benchmark::DoNotOptimize(
            qel::parse_impl_doc_text(package, false, "py", path, document(), run_state));
    }
    bytes(state);
}
BENCHMARK(impl_doc_parse);

} // namespace

int main(int argc, char** argv) {
    // Takes the flags it knows out of `argc` and `argv`, so whatever is left for the next check is
    // unrecognized.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // The context is printed ahead of the results, so it has to be added before the run starts.
    benchmark::AddCustomContext("document_bytes", std::to_string(document().size()));
    benchmark::AddCustomContext("document",
                                std::getenv("QEL_BENCH_DOC") ? "generated" : "built-in");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
