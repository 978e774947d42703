// Drives VS Code's Markdown language server on the same files, as VS Code's own client does: the
// client parses Markdown for it (markdown/parse, with markdown-it) and serves its file-system
// requests (markdown/fs/*, markdown/findMarkdownFilesInWorkspace).

import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { createRequire } from "node:module";
import { LspClient, file_uri, now_ms, proc_stats, summary } from "./lsp_client.mjs";
import { list_files } from "./floor.mjs";
import { heading_position, source_targets } from "./targets.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));

export function peer_installed() {
  return fs.existsSync(path.join(here, "node_modules/vscode-markdown-languageserver/package.json")) &&
    fs.existsSync(path.join(here, "node_modules/markdown-it/package.json"));
}

export function peer_version() {
  const require = createRequire(import.meta.url);
  return require("vscode-markdown-languageserver/package.json").version;
}

// What VS Code sends by default, with every link check switched on so the server has work to do.
const SETTINGS = {
  markdown: {
    server: { log: "off" },
    preferredMdPathExtensionStyle: "auto",
    occurrencesHighlight: { enabled: false },
    suggest: { paths: { enabled: true, includeWorkspaceHeaderCompletions: "never" } },
    validate: {
      enabled: true,
      referenceLinks: { enabled: "warning" },
      fragmentLinks: { enabled: "warning" },
      fileLinks: { enabled: "warning", markdownFragmentLinks: "inherit" },
      ignoredLinks: [],
      unusedLinkDefinitions: { enabled: "hint" },
      duplicateLinkDefinitions: { enabled: "warning" },
    },
  },
};

export async function measure_peer(ws, opts) {
  const log = opts.log || (() => {});
  const { default: MarkdownIt } = await import("markdown-it");
  const md = new MarkdownIt({ html: true });
  const openTexts = new Map();
  const counts = { parse: 0, readFile: 0, stat: 0, readDirectory: 0, findFiles: 0 };
  const path_of = (uri) => fileURLToPath(uri);
  const handlers = {
    "markdown/parse": ({ uri, text }) => {
      counts.parse++;
      const source = text ?? openTexts.get(uri) ?? fs.readFileSync(path_of(uri), "utf8");
      return md.parse(source, {});
    },
    "markdown/fs/readFile": ({ uri }) => {
      counts.readFile++;
      return Array.from(fs.readFileSync(path_of(uri)));
    },
    "markdown/fs/stat": ({ uri }) => {
      counts.stat++;
      try {
        return { isDirectory: fs.statSync(path_of(uri)).isDirectory() };
      } catch {
        return null;
      }
    },
    "markdown/fs/readDirectory": ({ uri }) => {
      counts.readDirectory++;
      return fs.readdirSync(path_of(uri), { withFileTypes: true })
        .map((e) => [e.name, { isDirectory: e.isDirectory() }]);
    },
    "markdown/findMarkdownFilesInWorkspace": () => {
      counts.findFiles++;
      return list_files(ws.root).filter((p) => p.endsWith(".md")).map(file_uri);
    },
    "markdown/fs/watcher/create": () => null,
    "markdown/fs/watcher/delete": () => null,
    "workspace/configuration": ({ items }) => items.map(() => SETTINGS),
    "client/registerCapability": () => null,
    "window/workDoneProgress/create": () => null,
    "workspace/diagnostic/refresh": () => null,
  };
  const server = path.join(here, "node_modules/vscode-markdown-languageserver/dist/node/workerMain.js");
  const client = new LspClient(process.execPath, [server, "--stdio"], {
    onServerRequest: (method, params) => {
      const handler = handlers[method];
      if (!handler) throw new Error(`unexpected request ${method}`);
      return handler(params);
    },
  });
  const problems = [];
  const result = { server: `vscode-markdown-languageserver ${peer_version()}`, node: process.version };
  try {
    const init = await client.request("initialize", {
      processId: process.pid,
      rootUri: file_uri(ws.root),
      workspaceFolders: [{ uri: file_uri(ws.root), name: path.basename(ws.root) }],
      initializationOptions: { markdownFileExtensions: ["md"] },
      capabilities: {
        textDocument: { diagnostic: { dynamicRegistration: false, relatedDocumentSupport: false } },
        workspace: { configuration: true, workspaceFolders: true, diagnostics: { refreshSupport: true } },
      },
    }, opts.timeoutMs);
    if (init.error) throw new Error(`initialize: ${JSON.stringify(init.error)}`);
    client.notify("initialized", {});
    client.notify("workspace/didChangeConfiguration", { settings: SETTINGS });

    const docs = ws.packages[0].sources;
    const chosen = [];
    for (let i = 0; i < 10; i++) chosen.push(docs[Math.floor((i * docs.length) / 10) + 1]);
    const edited = chosen[0];
    const editedUri = file_uri(edited.file);
    const aim = source_targets(edited.file, fs.readFileSync(edited.file, "utf8"));

    // Open to first diagnostics: the server pulls nothing by itself; the client asks, as VS
    // Code does right after opening.
    const openSamples = [];
    const findings = [];
    for (const doc of chosen) {
      const uri = file_uri(doc.file);
      const text = fs.readFileSync(doc.file, "utf8");
      openTexts.set(uri, text);
      const start = now_ms();
      client.notify("textDocument/didOpen", { textDocument: { uri, languageId: "markdown", version: 1, text } });
      const reply = await client.request("textDocument/diagnostic", { textDocument: { uri } }, opts.timeoutMs);
      openSamples.push(now_ms() - start);
      if (reply.error) throw new Error(`textDocument/diagnostic: ${JSON.stringify(reply.error)}`);
      findings.push(...(reply.result?.items ?? []).map((d) => d.message));
    }
    result.openToDiagnostics = summary(openSamples);
    result.openFirstMs = openSamples[0];
    result.findings = findings.length;
    result.findingExamples = [...new Set(findings)].slice(0, 3);
    log(`  peer open to diagnostics: first ${openSamples[0].toFixed(0)} ms, p50 ${result.openToDiagnostics.p50.toFixed(1)} ms`);

    const mdHeading = heading_position(aim.linkedFile, aim.linkedHeading);
    const linkedUri = file_uri(aim.linkedFile);
    if (!openTexts.has(linkedUri)) {
      const text = fs.readFileSync(aim.linkedFile, "utf8");
      openTexts.set(linkedUri, text);
      client.notify("textDocument/didOpen", { textDocument: { uri: linkedUri, languageId: "markdown", version: 1, text } });
    }
    const at = (uri, position) => ({ textDocument: { uri }, position });
    const requests = {
      workspaceSymbols: ["workspace/symbol", { query: opts.symbolQuery }, (r) => Array.isArray(r) && r.length > 0],
      definitionMarkdownLink: ["textDocument/definition", at(editedUri, aim.mdLink), (r) => r && (!Array.isArray(r) || r.length > 0)],
      references: ["textDocument/references", { ...at(linkedUri, mdHeading), context: { includeDeclaration: false } }, (r) => Array.isArray(r) && r.length > 0],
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
      if (!ok(answer)) problems.push(`peer ${name} gave no answer: ${JSON.stringify(answer)?.slice(0, 200)}`);
      const size = Array.isArray(answer) ? answer.length : 1;
      result.requests[name] = { ...summary(samples), first: samples[0], results: size };
      log(`  peer ${name}: first ${samples[0].toFixed(1)} ms, p50 ${result.requests[name].p50.toFixed(2)} ms, ${size} result(s)`);
    }
    result.final = proc_stats(client.pid);
    result.clientRequests = counts;
  } catch (error) {
    problems.push(`peer: ${String(error?.stack || error)}`);
  } finally {
    result.exit = await client.shutdown();
  }
  result.problems = problems;
  return result;
}
