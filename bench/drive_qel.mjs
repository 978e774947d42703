// Drives the real qel-lsp binary over pipes, the way an editor does, and measures start-up,
// keystroke latency, requests, memory and CPU on a generated workspace.

import fs from "node:fs";
import { LspClient, file_uri, now_ms, proc_stats, summary } from "./lsp_client.mjs";
import { PLANTED_FINDING } from "./generate.mjs";
import { heading_position, lines_of, source_targets, typed_change } from "./targets.mjs";

const PUBLISH = "textDocument/publishDiagnostics";

export async function measure_qel(ws, opts) {
  const log = opts.log || (() => {});
  const problems = [];
  let indexedAt = null;
  let indexedLine = null;
  const client = new LspClient(opts.server, [], {
    env: { QEL_LSP_LOG: "info" },
    onStderrLine: (line) => {
      if (indexedAt === null && /indexed \d+ packages/.test(line)) {
        indexedAt = now_ms();
        indexedLine = line;
      }
      if (/\b(error|critical)\b/.test(line)) problems.push(`server log: ${line}`);
    },
  });
  const result = { server: opts.server };
  try {
    await client.request("initialize", {
      processId: process.pid,
      rootUri: file_uri(ws.root),
      capabilities: {},
    });
    const initializedAt = now_ms();
    client.notify("initialized", {});
    const deadline = initializedAt + opts.timeoutMs;
    while (indexedAt === null) {
      if (now_ms() > deadline) throw new Error("no \"indexed\" log line");
      await new Promise((r) => setTimeout(r, 1));
    }
    result.indexMs = indexedAt - initializedAt;
    result.indexedLine = /indexed \d+ packages?/.exec(indexedLine)[0];
    result.afterIndex = proc_stats(client.pid);
    log(`  indexed in ${result.indexMs.toFixed(0)} ms (${result.indexedLine})`);

    const pkg = ws.packages[0];
    const docs = pkg.sources;
    // The edited document and nine more of its package, spread over the package.
    const chosen = [];
    for (let i = 0; i < 10; i++) chosen.push(docs[Math.floor((i * docs.length) / 10) + 1]);
    const edited = chosen[0];
    const baseText = fs.readFileSync(edited.file, "utf8");
    const aim = source_targets(edited.file, baseText);
    const baseLines = lines_of(baseText);
    const editedUri = file_uri(edited.file);

    // Every publication, by URI, with its arrival time and diagnostics.
    const published = new Map();
    let watching = null;
    client.listeners.add((message, at) => {
      if (message.method !== PUBLISH) return;
      const uri = message.params.uri;
      published.set(uri, message.params.diagnostics);
      if (watching) watching(uri, at);
    });
    // Resolves when every URI of `uris` has been published after the call.
    const await_publications = (uris, what) =>
      new Promise((resolve, reject) => {
        const waiting = new Set(uris);
        let last = 0;
        const timer = setTimeout(() => {
          watching = null;
          reject(new Error(`no diagnostics for ${[...waiting].join(", ")} after ${what}`));
        }, opts.timeoutMs);
        watching = (uri, at) => {
          if (waiting.delete(uri)) last = at;
          if (waiting.size === 0) {
            watching = null;
            clearTimeout(timer);
            resolve(last);
          }
        };
      });

    const open = [];
    const openSamples = [];
    const open_doc = async (doc) => {
      const uri = file_uri(doc.file);
      const text = fs.readFileSync(doc.file, "utf8");
      // The new document's first publication, and a republication of every other open one.
      let first = null;
      const all = await_publications([uri, ...open], `opening ${doc.file}`);
      const firstSeen = client.until((m) => m.method === PUBLISH && m.params.uri === uri, opts.timeoutMs);
      const start = now_ms();
      client.notify("textDocument/didOpen", { textDocument: { uri, languageId: "markdown", version: 1, text } });
      first = await firstSeen;
      await all;
      openSamples.push(first - start);
      open.push(uri);
    };

    let version = 1;
    let keystroke = 0;
    const edit = async () => {
      const change = typed_change(baseLines, aim.typeLine, keystroke++);
      const done = await_publications(open, "an edit");
      const start = now_ms();
      client.notify("textDocument/didChange", {
        textDocument: { uri: editedUri, version: ++version },
        contentChanges: [change],
      });
      return (await done) - start;
    };
    const edits = async (count, budgetMs) => {
      const samples = [];
      const before = proc_stats(client.pid);
      const stop = now_ms() + budgetMs;
      while (samples.length < count && (samples.length < 5 || now_ms() < stop)) {
        samples.push(await edit());
      }
      const after = proc_stats(client.pid);
      return { ...summary(samples), cpuPerEditMs: ((after.cpuSeconds - before.cpuSeconds) * 1000) / samples.length };
    };

    await open_doc(edited);
    result.keystroke1 = await edits(opts.edits, opts.phaseBudgetMs);
    log(`  keystroke, 1 open: p50 ${result.keystroke1.p50.toFixed(1)} ms over ${result.keystroke1.n} edits`);

    // Soak: keep typing, and watch resident memory.
    const warm = proc_stats(client.pid);
    const soakStart = now_ms();
    const rssSeries = [];
    let soaked = 0;
    const soakTarget = Math.max(0, opts.soakEdits - result.keystroke1.n);
    while (soaked < soakTarget && now_ms() - soakStart < opts.soakBudgetMs) {
      await edit();
      soaked++;
      if (soaked % 500 === 0) rssSeries.push(proc_stats(client.pid).rssKiB);
    }
    const afterSoak = proc_stats(client.pid);
    result.soak = {
      edits: result.keystroke1.n + soaked,
      warmRssKiB: warm.rssKiB,
      finalRssKiB: afterSoak.rssKiB,
      growthPercent: ((afterSoak.rssKiB - warm.rssKiB) / warm.rssKiB) * 100,
      seconds: (now_ms() - soakStart) / 1000,
      series: rssSeries,
    };
    log(`  soak: ${result.soak.edits} edits, RSS ${warm.rssKiB} -> ${afterSoak.rssKiB} KiB`);

    for (const doc of chosen.slice(1)) await open_doc(doc);
    result.openToDiagnostics = summary(openSamples);
    result.openFirstMs = openSamples[0];
    result.keystroke10 = await edits(opts.edits, opts.phaseBudgetMs);
    log(`  keystroke, 10 open: p50 ${result.keystroke10.p50.toFixed(1)} ms over ${result.keystroke10.n} edits`);

    // Requests, with ten documents open; the edited document is back to its generated text.
    client.notify("textDocument/didChange", {
      textDocument: { uri: editedUri, version: ++version },
      contentChanges: [{ text: baseText }],
    });
    await await_publications(open, "restoring the edited document");
    // References go to the heading the edited document's Markdown link points at, so at least
    // that link is found; the peer is asked the same.
    const refsAt = heading_position(aim.linkedFile, aim.linkedHeading);
    const targetUri = file_uri(aim.linkedFile);
    if (!open.includes(targetUri)) {
      const done = await_publications([targetUri, ...open], "opening the linked document");
      client.notify("textDocument/didOpen", {
        textDocument: { uri: targetUri, languageId: "markdown", version: 1, text: fs.readFileSync(aim.linkedFile, "utf8") },
      });
      await done;
      open.push(targetUri);
    }
    const at = (uri, position) => ({ textDocument: { uri }, position });
    const requests = {
      completion: ["textDocument/completion", at(editedUri, aim.completion), (r) => r && (r.items ?? r).length > 0],
      hover: ["textDocument/hover", at(editedUri, aim.h5Heading), (r) => r && r.contents],
      definition: ["textDocument/definition", at(editedUri, aim.wikiLink), (r) => r && (!Array.isArray(r) || r.length > 0)],
      definitionMarkdownLink: ["textDocument/definition", at(editedUri, aim.mdLink), (r) => r && (!Array.isArray(r) || r.length > 0)],
      references: ["textDocument/references", { ...at(targetUri, refsAt), context: { includeDeclaration: false } }, (r) => Array.isArray(r) && r.length > 0],
      workspaceSymbols: ["workspace/symbol", { query: opts.symbolQuery }, (r) => Array.isArray(r) && r.length > 0],
    };
    result.requests = {};
    for (const [name, [method, params, ok]] of Object.entries(requests)) {
      const samples = [];
      let answer;
      const stop = now_ms() + opts.phaseBudgetMs;
      while (samples.length < opts.requests && (samples.length < 3 || now_ms() < stop)) {
        const reply = await client.request(method, params, opts.timeoutMs);
        if (reply.error) throw new Error(`${method}: ${JSON.stringify(reply.error)}`);
        answer = reply.result;
        samples.push(reply.ms);
      }
      if (!ok(answer)) problems.push(`${name} gave no answer: ${JSON.stringify(answer)?.slice(0, 200)}`);
      const size = Array.isArray(answer) ? answer.length : Array.isArray(answer?.items) ? answer.items.length : 1;
      result.requests[name] = { ...summary(samples), first: samples[0], results: size };
      log(`  ${name}: p50 ${result.requests[name].p50.toFixed(2)} ms, ${size} result(s)`);
    }

    // The benchmark must measure the normal path: the documents it touched have no findings
    // but the ones the generator planted.
    const planted = new Map(ws.packages.flatMap((p) => p.sources).map((d) => [file_uri(d.file), d.findings ?? 0]));
    for (const [uri, diagnostics] of published) {
      const expected = planted.get(uri) ?? 0;
      const unplanned = diagnostics.filter((d) => !PLANTED_FINDING.test(d.message));
      if (unplanned.length > 0 || diagnostics.length !== expected) {
        const example = (unplanned[0] ?? diagnostics[0])?.message ?? "none";
        problems.push(`${uri}: ${diagnostics.length} finding(s) where ${expected} were planted, e.g. ${example}`);
      }
    }
    result.final = proc_stats(client.pid);
  } catch (error) {
    problems.push(String(error?.stack || error));
  } finally {
    const status = await client.shutdown();
    result.exit = status;
    if (status.code !== 0) problems.push(`server exit status ${JSON.stringify(status)}`);
  }
  result.problems = problems;
  return result;
}
