// Runs the benchmark: for each size, generates the workspace, checks that it is free of
// problems, measures the machine's floor, qel-lsp and the peer, and writes the results; then
// renders docs/performance.md from every size's latest results.
//
// Usage: node bench/run.mjs [S|M|L|M-links|XL|all ...] [--smoke] [--no-peer] [--generate-only] [--server PATH]
//   --smoke   size S with a few iterations; asserts that everything works, writes no results.
//   --generate-only  measures `check` and `generate` alone and keeps the size's other figures.
//   --report  renders the page from the saved results without running anything.

import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { PLANTED_FINDING, SIZES, generate } from "./generate.mjs";
import { measure_floor, list_files } from "./floor.mjs";
import { measure_qel } from "./drive_qel.mjs";
import { measure_peer, peer_installed } from "./drive_peer.mjs";
import { now_ms } from "./lsp_client.mjs";
import { render } from "./report.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "..");

function parse_args(argv) {
  const args = { sizes: [], smoke: false, report: false, peer: true, server: path.join(repo, "build/qel-lsp") };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === "--smoke") args.smoke = true;
    else if (a === "--report") args.report = true;
    else if (a === "--no-peer") args.peer = false;
    else if (a === "--generate-only") args.generateOnly = true;
    else if (a === "--server") args.server = path.resolve(argv[++i]);
    else if (a === "all") args.sizes.push(...Object.keys(SIZES));
    else if (SIZES[a]) args.sizes.push(a);
    else throw new Error(`unknown argument ${a}`);
  }
  if (args.smoke) args.sizes = ["S"];
  if (args.report) args.sizes = [];
  else if (args.sizes.length === 0) args.sizes = ["S", "M", "L"];
  return args;
}

// Iterations and time budgets. A budget only cuts a phase short on a slow server; the figures
// say how many samples they rest on.
function settings(smoke) {
  if (smoke) {
    return { edits: 5, soakEdits: 15, soakBudgetMs: 15000, phaseBudgetMs: 10000, requests: 5, timeoutMs: 60000, checkBudgetMs: 120000 };
  }
  return {
    edits: 200,
    soakEdits: 10000,
    soakBudgetMs: Number(process.env.BENCH_SOAK_SECONDS || 600) * 1000,
    phaseBudgetMs: Number(process.env.BENCH_PHASE_SECONDS || 180) * 1000,
    requests: 100,
    timeoutMs: 600000,
    checkBudgetMs: Number(process.env.BENCH_CHECK_SECONDS || 600) * 1000,
  };
}

export function machine() {
  const cpuinfo = fs.readFileSync("/proc/cpuinfo", "utf8");
  const model = /^model name\s*:\s*(.*)$/m.exec(cpuinfo)?.[1] ?? os.cpus()[0]?.model ?? "unknown";
  const meminfo = fs.readFileSync("/proc/meminfo", "utf8");
  const memKiB = Number(/^MemTotal:\s+(\d+)/m.exec(meminfo)?.[1] ?? 0);
  let commit = "unknown";
  try {
    commit = execFileSync("git", ["-C", repo, "describe", "--always", "--dirty"], { stdio: ["ignore", "pipe", "ignore"] })
      .toString().trim();
  } catch {
    // Not a git checkout: the figures still stand, without a commit to pin them to.
  }
  return {
    date: new Date().toISOString().replace(/\.\d+Z$/, "Z"),
    nproc: os.availableParallelism ? os.availableParallelism() : os.cpus().length,
    cpu: model,
    memoryGiB: memKiB / 1024 / 1024,
    kernel: os.release(),
    node: process.version,
    loadAverage: os.loadavg().map((x) => Number(x.toFixed(2))),
    commit,
  };
}

// `qel-lsp check` on the workspace: the benchmark must measure the normal path, so the
// generated workspace has to be free of problems other than the ones the generator planted.
// A check that outlives its budget is stopped and reported as unfinished; the open documents'
// published diagnostics are still checked by the driver.
function check_workspace(server, root, budgetMs) {
  const start = now_ms();
  const run = spawnSync(server, ["check", "--format", "json", root], { maxBuffer: 1 << 30, timeout: budgetMs });
  const ms = now_ms() - start;
  if (run.error?.code === "ETIMEDOUT" || run.signal) {
    return { ms, status: null, unfinished: true, budgetMs, findings: null, examples: [] };
  }
  let findings = [];
  try {
    findings = JSON.parse(run.stdout.toString() || "[]");
  } catch {
    findings = [{ message: `unreadable output: ${run.stdout.toString().slice(0, 200)}` }];
  }
  const unplanned = findings.filter((f) => !PLANTED_FINDING.test(f.message ?? ""));
  return { ms, status: run.status, findings: findings.length, examples: (unplanned.length ? unplanned : findings).slice(0, 3), unplanned: unplanned.length };
}

// `qel-lsp generate` on a copy of the workspace (the other figures are taken on a workspace
// without generated files), beside `check` on the same copy: once writing every file, then
// again with nothing changed, which writes nothing. Each run's CPU seconds come from the
// shell's `time`, the steadier figure on a busy machine.
function generate_workspace(server, root, budgetMs) {
  const copy = `${root}-generate`;
  fs.rmSync(copy, { recursive: true, force: true });
  fs.cpSync(root, copy, { recursive: true });
  const out = path.join(os.tmpdir(), `qel-bench-generate-${process.pid}.json`);
  const timed = (args) => {
    const start = now_ms();
    const script = 'TIMEFORMAT="%U %S"; time "$@" > "$OUT"';
    const run = spawnSync("bash", ["-c", script, "bash", server, ...args, copy],
                          { timeout: budgetMs, env: { ...process.env, OUT: out } });
    const ms = now_ms() - start;
    const [user, sys] = run.stderr.toString().trim().split("\n").pop().split(" ").map(Number);
    let records = [];
    try {
      records = JSON.parse(fs.readFileSync(out, "utf8") || "[]");
    } catch {
      records = [];
    }
    const count = (action) => records.filter((r) => r.action === action).length;
    return { ms, cpuMs: (user + sys) * 1000, status: run.status, created: count("create"),
             updated: count("update"), unchanged: count("unchanged") };
  };
  const check = timed(["check", "--format", "json"]);
  const first = timed(["generate", "--format", "json"]);
  const again = timed(["generate", "--format", "json"]);
  fs.rmSync(copy, { recursive: true, force: true });
  fs.rmSync(out, { force: true });
  return { check, first, again };
}

async function run_size(size, args, opts, log) {
  // A smoke run may come from any build directory, so it works in a temporary one.
  const workRoot = args.smoke ? fs.mkdtempSync(path.join(os.tmpdir(), "qel-bench-")) : path.join(repo, "build/bench-work");
  const root = path.join(workRoot, size);
  log(`== ${size}: generating ${SIZES[size].packages} x ${SIZES[size].docs} documents`);
  const ws = generate(size, root);
  const result = { size, machine: machine(), shape: SIZES[size], problems: [] };
  result.check = check_workspace(args.server, root, opts.checkBudgetMs);
  if (result.check.unfinished) {
    log(`  check: did not finish within ${(opts.checkBudgetMs / 1000).toFixed(0)} s`);
  } else {
    log(`  check: ${result.check.findings} finding(s), ${result.check.ms.toFixed(0)} ms`);
  }
  result.plantedFindings = ws.findings;
  if (!result.check.unfinished &&
      (result.check.findings !== ws.findings || result.check.unplanned > 0 || result.check.status !== 0)) {
    result.problems.push(`qel-lsp check found ${result.check.findings} finding(s) where ${ws.findings} were planted: ${JSON.stringify(result.check.examples)}`);
  }
  result.generate = generate_workspace(args.server, root, opts.checkBudgetMs);
  const cpu = (run) => `${(run.cpuMs / 1000).toFixed(2)} s CPU`;
  log(`  generate: check ${cpu(result.generate.check)}, generate ${cpu(result.generate.first)} writing ` +
      `${result.generate.first.created} files, again ${cpu(result.generate.again)} ` +
      `(${result.generate.again.unchanged} unchanged)`);
  if (result.generate.first.status !== 0 || result.generate.again.status !== 0 || result.generate.again.created + result.generate.again.updated > 0) {
    result.problems.push(`qel-lsp generate did not write the workspace cleanly: ${JSON.stringify(result.generate)}`);
  }
  if (args.generateOnly) {
    return result;
  }
  result.floor = { workspace: measure_floor(root), package: measure_floor(ws.packages[0].root) };
  result.files = list_files(root).length;
  log(`  floor: read ${result.floor.workspace.readMs.toFixed(1)} ms + hash ${result.floor.workspace.hashMs.toFixed(1)} ms for ${(result.floor.workspace.bytes / 1e6).toFixed(1)} MB`);
  result.qel = await measure_qel(ws, { ...opts, server: args.server, symbolQuery: "parse", log });
  result.problems.push(...result.qel.problems);
  if (args.peer) {
    if (peer_installed()) {
      result.peer = await measure_peer(ws, { ...opts, symbolQuery: "parse", log });
      result.problems.push(...result.peer.problems);
    } else if (args.smoke) {
      log("  peer not installed (npm ci in bench/): skipped");
    } else {
      result.problems.push("peer not installed: run `npm ci` in bench/");
    }
  }
  if (args.smoke) fs.rmSync(workRoot, { recursive: true, force: true });
  return result;
}

async function main() {
  const args = parse_args(process.argv.slice(2));
  const opts = settings(args.smoke);
  const log = (line) => console.log(line);
  if (!args.report && !fs.existsSync(args.server)) {
    console.error(`no server binary at ${args.server}; build it first`);
    process.exit(2);
  }
  const resultsDir = path.join(here, "results");
  let failed = false;
  for (const size of args.sizes) {
    let result = await run_size(size, args, opts, log);
    if (args.generateOnly) {
      // Only `check` and `generate` were measured again, side by side; the other figures,
      // the first `check` row among them, stay as they were.
      const file = path.join(resultsDir, `${size}.json`);
      const kept = fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, "utf8")) : { check: result.check };
      result = { ...kept, generate: result.generate, problems: result.problems, generateMachine: result.machine };
    }
    for (const p of result.problems) console.error(`!! ${size}: ${p}`);
    failed ||= result.problems.length > 0;
    if (args.smoke) {
      // The report must still render from what a run gives.
      render({ S: result }, null);
    } else {
      fs.mkdirSync(resultsDir, { recursive: true });
      fs.writeFileSync(path.join(resultsDir, `${size}.json`), JSON.stringify(result, null, 1) + "\n");
    }
  }
  if (!args.smoke) {
    const results = {};
    for (const size of Object.keys(SIZES)) {
      const file = path.join(resultsDir, `${size}.json`);
      if (fs.existsSync(file)) results[size] = JSON.parse(fs.readFileSync(file, "utf8"));
    }
    const microFile = path.join(resultsDir, "micro.json");
    const micro = fs.existsSync(microFile) ? JSON.parse(fs.readFileSync(microFile, "utf8")) : null;
    fs.writeFileSync(path.join(repo, "docs/performance.md"), render(results, micro));
    log("wrote docs/performance.md");
  }
  if (failed) {
    console.error("benchmark run had problems (see above)");
    process.exit(1);
  }
  log(args.smoke ? "smoke run passed" : "done");
}

main().catch((error) => {
  console.error(error?.stack || error);
  process.exit(1);
});
