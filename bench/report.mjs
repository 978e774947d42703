// Renders docs/performance.md from the results of each size (bench/results/<size>.json) and of
// the micro-benchmarks (bench/results/micro.json).

import { SIZES as SHAPES } from "./generate.mjs";

const SIZES = Object.keys(SHAPES);

const ms = (x) => {
  if (x === undefined || x === null || Number.isNaN(x)) return "–";
  if (x >= 10000) return `${(x / 1000).toFixed(1)} s`;
  if (x >= 100) return `${x.toFixed(0)} ms`;
  if (x >= 10) return `${x.toFixed(1)} ms`;
  return `${x.toFixed(2)} ms`;
};
const mib = (kib) => (kib === undefined || Number.isNaN(kib) ? "–" : `${(kib / 1024).toFixed(0)} MiB`);
const times = (x) => {
  if (x === undefined || !Number.isFinite(x)) return "–";
  const digits = x >= 10 ? 0 : x >= 1 ? 1 : x >= 0.1 ? 2 : 3;
  return `${x.toFixed(digits)}×`;
};
const p3 = (s) => (s ? `${ms(s.p50)} / ${ms(s.p95)} / ${ms(s.p99)}` : "–");
const p2 = (s) => (s ? `${ms(s.p50)} / ${ms(s.p99)}` : "–");
const n = (s) => (s ? ` (n=${s.n})` : "");

function table(header, rows) {
  const out = [`| ${header.join(" | ")} |`, `| ${header.map(() => "---").join(" | ")} |`];
  for (const row of rows) out.push(`| ${row.join(" | ")} |`);
  return out.join("\n");
}

function row(label, results, cell, target = null) {
  const cells = SIZES.map((size) => (results[size] ? cell(results[size]) : "not run"));
  return target === null ? [label, ...cells] : [label, ...cells, target];
}

function machine_section(results) {
  const any = SIZES.map((s) => results[s]).filter(Boolean);
  if (any.length === 0) return "No results yet.";
  const m = any[0].machine;
  const rows = [
    ["CPU", m.cpu],
    ["Cores (nproc)", String(m.nproc)],
    ["Memory", `${m.memoryGiB.toFixed(1)} GiB`],
    ["Kernel", m.kernel],
    ["Node (drivers, peer)", m.node],
  ];
  for (const r of any) {
    rows.push([`Run of ${r.size}`, `${r.machine.date}, commit ${r.machine.commit}, load average ${r.machine.loadAverage.join(" ")}`]);
    if (r.generateMachine) {
      const g = r.generateMachine;
      rows.push([`\`check\` and \`generate\` of ${r.size}`, `measured alone, side by side: ${g.date}, commit ${g.commit}, load average ${g.loadAverage.join(" ")}`]);
    }
  }
  return table(["Machine", ""], rows);
}

function qel_section(results) {
  const q = (f) => (r) => (r.qel ? f(r.qel) : "–");
  const req = (name, fmt = p2) => q((x) => fmt(x.requests?.[name]) + n(x.requests?.[name]));
  const rows = [
    row("`initialized` until \"indexed\"", results, q((x) => ms(x.indexMs)), "≤ 1.0 s"),
    row("CPU seconds until \"indexed\"", results, q((x) => (x.afterIndex ? `${x.afterIndex.cpuSeconds.toFixed(2)} s` : "–")), ""),
    row("keystroke to diagnostics, 1 open (p50 / p95 / p99)", results, q((x) => p3(x.keystroke1) + n(x.keystroke1)), ""),
    row("keystroke to diagnostics, 10 open (p50 / p95 / p99)", results, q((x) => p3(x.keystroke10) + n(x.keystroke10)), "p50 ≤ 30 ms, p99 ≤ 100 ms"),
    row("completion (p50 / p99)", results, req("completion"), "p99 ≤ 10 ms"),
    row("hover (p50 / p99)", results, req("hover"), "p99 ≤ 10 ms"),
    row("definition, wiki link (p50 / p99)", results, req("definition"), "p99 ≤ 10 ms"),
    row("definition, Markdown link (p50 / p99)", results, req("definitionMarkdownLink"), "p99 ≤ 10 ms"),
    row("references to a heading (p50 / p99)", results, req("references"), "p99 ≤ 50 ms"),
    row("workspace symbols (p50 / p99)", results, req("workspaceSymbols"), "p99 ≤ 50 ms"),
    row("open to first diagnostics (p50 / p99)", results, q((x) => p2(x.openToDiagnostics) + n(x.openToDiagnostics)), ""),
    row("peak RSS (VmHWM)", results, q((x) => mib(x.final?.hwmKiB)), "≤ 200 MB"),
    row("RSS after warm-up → after the soak", results, q((x) => x.soak ? `${mib(x.soak.warmRssKiB)} → ${mib(x.soak.finalRssKiB)} after ${x.soak.edits} edits (${x.soak.growthPercent >= 0 ? "+" : ""}${x.soak.growthPercent.toFixed(1)}%)` : "–"), "within 10% after 10,000 edits"),
    row("CPU per edit, 1 open / 10 open", results, q((x) => `${ms(x.keystroke1?.cpuPerEditMs)} / ${ms(x.keystroke10?.cpuPerEditMs)}`), ""),
  ];
  return table(["Measure", ...SIZES, "Target (M)"], rows);
}

function floor_section(results) {
  const f = (fn) => (r) => (r.floor ? fn(r) : "–");
  const g = (fn) => (r) => (r.generate?.check?.cpuMs ? fn(r) : "–");
  const rows = [
    row("files / bytes in the workspace", results, f((r) => `${r.floor.workspace.files} / ${(r.floor.workspace.bytes / 1e6).toFixed(1)} MB`)),
    row("read every file once", results, f((r) => ms(r.floor.workspace.readMs))),
    row("SHA-256 every byte", results, f((r) => ms(r.floor.workspace.hashMs))),
    row("floor: read + hash, workspace", results, f((r) => ms(r.floor.workspace.totalMs))),
    row("floor: read + hash, edited package", results, f((r) => ms(r.floor.package.totalMs))),
    row("indexing ÷ workspace floor", results, f((r) => times(r.qel?.indexMs / r.floor.workspace.totalMs))),
    row("keystroke p50, 1 open ÷ package floor", results, f((r) => times(r.qel?.keystroke1?.p50 / r.floor.package.totalMs))),
    row("keystroke p50, 10 open ÷ package floor", results, f((r) => times(r.qel?.keystroke10?.p50 / r.floor.package.totalMs))),
    row("`qel-lsp check` of the workspace (findings)", results, f((r) => r.check?.unfinished ? `unfinished after ${ms(r.check.budgetMs)}` : `${ms(r.check?.ms)} (${r.check?.findings})`)),
    row("`check`, then `generate` writing every file, then again: CPU", results, g((r) => `${ms(r.generate.check.cpuMs)} / ${ms(r.generate.first.cpuMs)} (${r.generate.first.created} files) / ${ms(r.generate.again.cpuMs)}`)),
    row("the same, elapsed", results, g((r) => `${ms(r.generate.check.ms)} / ${ms(r.generate.first.ms)} / ${ms(r.generate.again.ms)}`)),
    row("generate ÷ check, CPU: writing / nothing changed", results, g((r) => `${(r.generate.first.cpuMs / r.generate.check.cpuMs).toFixed(2)}× / ${(r.generate.again.cpuMs / r.generate.check.cpuMs).toFixed(2)}×`)),
  ];
  return table(["Measure", ...SIZES], rows);
}

function peer_section(results) {
  const parts = [];
  for (const size of SIZES) {
    const r = results[size];
    if (!r) continue;
    if (!r.peer || !r.peer.requests) {
      parts.push(`**${size}**: peer not measured${r.peer?.problems?.length ? ` (${r.peer.problems[0].split("\n")[0]})` : ""}.`);
      continue;
    }
    const q = r.qel.requests ?? {};
    const p = r.peer.requests;
    const ratio = (peer, ours) => times(peer / ours);
    const rows = [
      ["open to first diagnostics, first document", ms(r.qel.openFirstMs), ms(r.peer.openFirstMs), ratio(r.peer.openFirstMs, r.qel.openFirstMs)],
      ["open to first diagnostics, p50 of 10", ms(r.qel.openToDiagnostics?.p50), ms(r.peer.openToDiagnostics?.p50), ratio(r.peer.openToDiagnostics?.p50, r.qel.openToDiagnostics?.p50)],
      ["workspace symbols, first call", ms(q.workspaceSymbols?.first), ms(p.workspaceSymbols?.first), ratio(p.workspaceSymbols?.first, q.workspaceSymbols?.first)],
      ["workspace symbols, p50", ms(q.workspaceSymbols?.p50), ms(p.workspaceSymbols?.p50), ratio(p.workspaceSymbols?.p50, q.workspaceSymbols?.p50)],
      ["definition on a Markdown link, p50", ms(q.definitionMarkdownLink?.p50), ms(p.definitionMarkdownLink?.p50), ratio(p.definitionMarkdownLink?.p50, q.definitionMarkdownLink?.p50)],
      ["references to a heading, first call", ms(q.references?.first), ms(p.references?.first), ratio(p.references?.first, q.references?.first)],
      ["references to a heading, p50", ms(q.references?.p50), ms(p.references?.p50), ratio(p.references?.p50, q.references?.p50)],
      ["peak RSS of the server", mib(r.qel.final?.hwmKiB), mib(r.peer.final?.hwmKiB), ""],
    ];
    parts.push(`**${size}** (${r.peer.server} on Node ${r.peer.node}):\n\n` +
      table(["Operation", "qel-lsp", "peer", "peer ÷ qel-lsp"], rows));
  }
  return parts.join("\n\n");
}

function micro_section(micro) {
  if (!micro || !Array.isArray(micro.benchmarks)) return "Not run (`scripts/bench.sh` runs them when Google Benchmark is installed).";
  const rows = micro.benchmarks
    .filter((b) => b.run_type !== "aggregate")
    .map((b) => {
      const unit = b.time_unit || "ns";
      const rate = b.bytes_per_second ? `${(b.bytes_per_second / 1e6).toFixed(0)} MB/s` : "–";
      return [`\`${b.name}\``, `${b.cpu_time.toFixed(0)} ${unit}`, `${b.real_time.toFixed(0)} ${unit}`, rate];
    });
  const context = micro.context ?? {};
  const doc = context.document_bytes ? `; the ${context.document} document has ${context.document_bytes} bytes` : "";
  return `Load average during the run: ${(context.load_avg ?? []).map((x) => x.toFixed(2)).join(" ")}${doc}. ` +
    "CPU time is the steadier figure on a busy machine; throughput is per CPU second.\n\n" +
    table(["Benchmark", "CPU time per iteration", "Wall time per iteration", "Throughput"], rows);
}

function problems_section(results) {
  const lines = [];
  for (const size of SIZES) {
    for (const p of results[size]?.problems ?? []) lines.push(`- ${size}: ${p.split("\n")[0]}`);
  }
  return lines.length ? lines.join("\n") : "None: every size indexed, answered every request and published no findings but the planted ones.";
}

export function render(results, micro) {
  return `# Performance

Regenerate this page with \`scripts/bench.sh [${SIZES.join("|")}|all]\` (see [the benchmark's README](../bench/README.md)
for what it measures and how). Sizes: S is 1 package of 200 documents, M 1 package of 2,000,
L 20 packages of 500, M-links is M with dozens of wiki and Markdown links in each source
document and a planted warning in most of them, XL 1 package of 8,000. Every document has
200–400 lines; \`qel-lsp check\` finds no problem in any of them but the planted warnings, so
the figures are those of the normal path (with findings published, on M-links).

Times are wall-clock on the client's side of the pipe. Percentiles are over the number of
samples shown (n); a phase stops early when its time budget runs out, so a slow server gets
fewer samples rather than an endless run.

## Machine

${machine_section(results)}

## qel-lsp

${qel_section(results)}

## The machine's floor

What reading and hashing the files costs on this machine with a warm page cache, best of five;
the multiples say how far from that floor the server is.

${floor_section(results)}

## Against VS Code's Markdown language server

Both servers see the same files. The peer pulls its diagnostics (\`textDocument/diagnostic\`
right after \`didOpen\`, as VS Code does); its client parses Markdown for it with markdown-it and
serves its file reads, and that client time is part of the peer's figures. The peer reads the
workspace lazily, on the first request that needs it, while qel-lsp indexes at start-up (see
"indexed" above): the first-call rows show what that costs the peer. Both servers are asked the
same questions on the same lines; qel-lsp also counts wiki links as references, so its reference
lists may be longer. A ratio above 1 means qel-lsp is faster.

${peer_section(results)}

## Micro-benchmarks

The hot scanners on one generated document, with Google Benchmark.

${micro_section(micro)}

## Problems seen in these runs

${problems_section(results)}
`;
}
