// Writes a synthetic qel workspace that looks like a real one: Python packages whose source
// documents have Purpose, Contract, Exports, Imports and Source with H5 definitions, test
// documents with Covers, an overview whose dependency snapshot matches pyproject.toml, shared
// descriptors and a pip manifest. The same seed always gives the same bytes, so two runs (and
// two machines) measure the same workspace.
//
// Usage: node bench/generate.mjs <S|M|L|M-links|XL> <out-dir> [--seed N]

import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

// M-links is M written the way notes-heavy design documents are: dozens of wiki and Markdown
// links in each source document's prose, and one link in most of them to a symbol its module
// does not document (a warning, so the link checks and the publishing of findings are on the
// measured path). XL is one package of 8,000 documents, for what a keystroke costs as a
// package grows.
export const SIZES = {
  S: { packages: 1, docs: 200 },
  M: { packages: 1, docs: 2000 },
  L: { packages: 20, docs: 500 },
  "M-links": { packages: 1, docs: 2000, links: { wiki: 48, markdown: 12, findingShare: 0.9 } },
  XL: { packages: 1, docs: 8000 },
};

// The one finding planted in M-links documents.
export const PLANTED_FINDING = /does not resolve to a documented symbol/;

// mulberry32: tiny, fast and good enough to pick words; Math.random cannot be seeded.
function rng(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    next,
    int: (lo, hi) => lo + Math.floor(next() * (hi - lo + 1)),
    pick: (list) => list[Math.floor(next() * list.length)],
  };
}

const VERBS = ["parse", "render", "load", "store", "merge", "split", "count", "check", "build",
  "format", "resolve", "encode", "decode", "collect", "filter", "sort", "scan", "group", "index",
  "measure", "normalise", "convert", "compare", "select", "expand", "reduce", "trace", "match"];
const NOUNS = ["record", "header", "table", "entry", "token", "range", "label", "column", "row",
  "batch", "window", "path", "query", "result", "field", "schema", "digest", "offset", "chunk",
  "segment", "filter", "limit", "unit", "value", "event", "stream", "frame", "report"];
const WORDS = ["the", "module", "keeps", "every", "value", "it", "returns", "stable", "across",
  "calls", "and", "never", "touches", "global", "state", "so", "callers", "may", "share", "one",
  "instance", "between", "threads", "input", "is", "read", "once", "in", "order", "a", "missing",
  "field", "counts", "as", "empty", "rather", "than", "an", "error", "which", "keeps", "the",
  "pipeline", "moving", "when", "upstream", "data", "arrives", "late", "or", "partial", "each",
  "step", "documents", "what", "assumes", "about", "its", "arguments"];

function sentence(r, min = 8, max = 18) {
  const n = r.int(min, max);
  const words = [];
  for (let i = 0; i < n; i++) words.push(r.pick(WORDS));
  const s = words.join(" ");
  return s[0].toUpperCase() + s.slice(1) + ".";
}

// Prose wrapped at about 96 columns, as people write it.
function paragraph(r, sentences, extra = []) {
  const parts = [];
  for (let i = 0; i < sentences; i++) parts.push(sentence(r));
  for (const e of extra) parts.splice(r.int(0, parts.length), 0, e);
  const words = parts.join(" ").split(" ");
  const lines = [];
  let line = "";
  for (const w of words) {
    if (line.length + w.length + 1 > 96 && line) {
      lines.push(line);
      line = w;
    } else {
      line = line ? line + " " + w : w;
    }
  }
  if (line) lines.push(line);
  return lines;
}

function code_body(r, symbol, lines) {
  const out = [];
  const cls = symbol[0] === symbol[0].toUpperCase();
  if (cls) {
    out.push(`class ${symbol}:`);
    out.push(`    """Holds one ${symbol.toLowerCase()} and what was derived from it."""`);
    out.push("");
    out.push("    def __init__(self, source: dict) -> None:");
    out.push("        self.source = dict(source)");
    out.push("        self.items: list[int] = []");
    out.push("");
    out.push("    def size(self) -> int:");
    out.push("        total = 0");
  } else {
    out.push(`def ${symbol}(items: list[dict], limit: int = 100) -> list[dict]:`);
    out.push("    result: list[dict] = []");
    out.push("    total = 0");
  }
  const indent = cls ? "        " : "    ";
  let v = 0;
  while (out.length < lines - 1) {
    const kind = r.int(0, 4);
    if (kind === 0) {
      out.push(`${indent}value_${v} = total + ${r.int(1, 99)}`);
      v++;
    } else if (kind === 1) {
      out.push(`${indent}if total > ${r.int(10, 9999)}:`);
      out.push(`${indent}    total -= ${r.int(1, 9)}`);
    } else if (kind === 2) {
      out.push(`${indent}# ${sentence(r, 4, 9).toLowerCase()}`);
    } else if (kind === 3) {
      out.push(`${indent}for index in range(${r.int(2, 16)}):`);
      out.push(`${indent}    total += index * ${r.int(1, 7)}`);
    } else {
      out.push(`${indent}total = (total * ${r.int(3, 31)}) % ${r.int(1000, 99999)}`);
    }
  }
  out.push(cls ? `${indent}return total` : `${indent}return result[:limit] if total >= 0 else result`);
  return out;
}

function plan_package(r, pkg, ndocs) {
  const ntests = Math.floor(ndocs / 5);
  const nsources = ndocs - ntests;
  const groupSize = 50;
  const modules = [];
  for (let k = 0; k < nsources; k++) {
    const group = `g${String(Math.floor(k / groupSize)).padStart(2, "0")}`;
    const name = `mod_${String(k).padStart(4, "0")}`;
    const nexports = r.int(1, 4);
    const exports = [];
    const seen = new Set();
    while (exports.length < nexports) {
      let sym = `${r.pick(VERBS)}_${r.pick(NOUNS)}`;
      if (r.int(0, 5) === 0) sym = r.pick(NOUNS)[0].toUpperCase() + r.pick(NOUNS).slice(1) + "Set";
      if (seen.has(sym)) continue;
      seen.add(sym);
      exports.push(sym);
    }
    modules.push({
      k,
      id: `${pkg}.${group}.${name}`,
      rel: `${pkg}/${group}/${name}.py.md`, // below .qel/source
      pyModule: `${pkg}.${group}.${name}`,
      exports,
      lines: r.int(200, 400),
    });
  }
  const tests = [];
  for (let t = 0; t < ntests; t++) {
    const first = (t * 4) % nsources;
    const covers = [modules[first], modules[(first + 1) % nsources]];
    tests.push({
      name: `test_${pkg}_${String(t).padStart(4, "0")}`,
      covers,
      lines: r.int(200, 400),
    });
  }
  return { modules, tests };
}

// A paragraph of prose carrying `links` wiki links to modules of the package (every other one
// to a documented symbol) and `markdown` links to neighbours in the same directory, half of
// them to a heading. Each link is one word, so wrapping never splits one.
function linked_prose(r, m, modules, neighbours, links) {
  const extra = [];
  for (let i = 0; i < links.wiki; i++) {
    let o;
    do o = r.pick(modules);
    while (o === m && modules.length > 1);
    extra.push(i % 2 === 0 ? `[[${o.id}]]` : `[[${o.id}#${r.pick(o.exports)}]]`);
  }
  for (let i = 0; neighbours.length && i < links.markdown; i++) {
    const o = r.pick(neighbours);
    const file = path.posix.basename(o.rel);
    extra.push(i % 2 === 0 ? `[${o.exports[0]}](${file})` : `[${o.exports[0]}](${file}#${r.pick(o.exports).toLowerCase()})`);
  }
  return paragraph(r, Math.ceil(extra.length / 3), extra);
}

function source_document(r, m, modules, links = null) {
  const others = () => {
    let o;
    do o = r.pick(modules);
    while (o === m && modules.length > 1);
    return o;
  };
  const imports = [];
  const nimports = Math.min(modules.length - 1, r.int(1, 3));
  const used = new Set();
  while (imports.length < nimports) {
    const o = others();
    if (used.has(o.k)) continue;
    used.add(o.k);
    imports.push({ mod: o, sym: r.pick(o.exports) });
  }
  // A Markdown link to a neighbour in the same directory: links that climb out of their
  // directory are not followed by every tool, and neighbours are what people link to this way.
  const groupStart = m.k - (m.k % 50);
  const neighbours = modules.slice(groupStart, groupStart + 50).filter((o) => o !== m);
  const mdMod = neighbours.length ? r.pick(neighbours) : null;
  const mdTarget = mdMod ? { mod: mdMod, sym: r.pick(mdMod.exports) } : null;
  const lines = [`# ${m.id}`, "", "## Purpose", ""];
  const mention = others();
  lines.push(...paragraph(r, 4, [`It leans on [[${mention.id}]] for the shared parts.`]));
  lines.push("");
  lines.push(...paragraph(r, 3));
  let planted = false;
  if (links) {
    lines.push("");
    lines.push(...linked_prose(r, m, modules, neighbours, links));
    if (r.next() < links.findingShare) {
      const o = others();
      lines.push("", `Its notes also point at [[${o.id}#no_such_symbol]], a name never documented.`);
      planted = true;
    }
  }
  lines.push("", "## Contract", "");
  for (const sym of m.exports) {
    lines.push(`- \`${sym}\` ${sentence(r, 6, 14).toLowerCase()}`);
  }
  for (let i = r.int(2, 4); i > 0; i--) lines.push(`- ${sentence(r, 6, 14)}`);
  lines.push("", "## Exports", "");
  for (const sym of m.exports) lines.push(`- \`${sym}\`: ${sentence(r, 4, 9).toLowerCase()}`);
  lines.push("", "## Imports", "");
  for (const imp of imports) {
    lines.push(`- [[${imp.mod.id}#${imp.sym}]] ${sentence(r, 3, 7).toLowerCase()}`);
  }
  if (mdTarget) {
    const rel = path.posix.basename(mdTarget.mod.rel);
    lines.push(`- [${mdTarget.sym}](${rel}#${mdTarget.sym.toLowerCase()}) as the Markdown link.`);
  }
  lines.push("", "## Source", "", "```python");
  for (const imp of imports) lines.push(`from ${imp.mod.pyModule} import ${imp.sym}`);
  if (imports.length === 0) lines.push("import itertools");
  lines.push("```");
  // What is left of the line budget goes to the definitions' code.
  const fixed = lines.length + m.exports.length * 8;
  const perBlock = Math.max(8, Math.floor((m.lines - fixed) / m.exports.length));
  for (const sym of m.exports) {
    lines.push("", `##### ${sym}`, "");
    lines.push(...paragraph(r, 1));
    lines.push("", "```python");
    lines.push(...code_body(r, sym, perBlock));
    lines.push("```");
  }
  return { text: lines.join("\n") + "\n", planted };
}

function test_document(r, t) {
  const lines = [`# ${t.name}`, "", "## Purpose", ""];
  const target = t.covers[0];
  lines.push(...paragraph(r, 3, [`Checks [[${target.id}#${target.exports[0]}]] on ordinary input.`]));
  lines.push("", "## Covers", "");
  for (const c of t.covers) lines.push(`- [[${c.id}]]`);
  lines.push("", "## Cases", "");
  const ncases = r.int(4, 8);
  for (let i = 0; i < ncases; i++) lines.push(`- ${sentence(r, 6, 14)}`);
  lines.push("", "## Test", "", "```python");
  for (const c of t.covers) lines.push(`from ${c.pyModule} import ${c.exports.join(", ")}`);
  lines.push("```", "", "```python");
  let n = 0;
  while (lines.length < t.lines - 1) {
    const c = r.pick(t.covers);
    const sym = r.pick(c.exports);
    lines.push("", "");
    lines.push(`def test_${sym.toLowerCase()}_case_${n++}():`);
    lines.push(`    items = [{"id": ${r.int(0, 999)}, "size": ${r.int(0, 99)}}]`);
    if (sym[0] === sym[0].toUpperCase()) {
      lines.push(`    assert ${sym}(items[0]).size() >= 0`);
    } else {
      lines.push(`    assert len(${sym}(items, limit=${r.int(1, 50)})) <= ${r.int(50, 99)}`);
    }
  }
  lines.push("```");
  return lines.join("\n") + "\n";
}

const PYTHON_DESCRIPTOR = `id = "py"
aliases = ["python", "python3"]
match_suffixes = ["py"]

[language]
primary_ext = "py"
vscode_id = "python"
root_module_markdown_names = ["__init__.py.md"]

[files.source]
extension = "py"
strip_lang_ext = true

[files.test]
extension = "py"
strip_lang_ext = true

[syntax]
code_block_merge_prefixes = ["elif", "else", "except", "finally"]
`;

const PIP_MANIFEST = `id = "pip"
aliases = ["pyproject"]
display_name = "pip"
lang = "py"
metadata_files = ["pyproject.toml"]
lockfiles = ["requirements.lock"]
metadata_reader = "pyproject-toml"
`;

const DEPENDENCIES = [["attrs", ">=23.1"], ["click", ">=8.1"], ["httpx", ">=0.27"]];
const DEV_DEPENDENCIES = [["pytest", ">=8.0"], ["ruff", ">=0.4"]];

function pyproject(pkg) {
  const deps = DEPENDENCIES.map(([n, v]) => `"${n}${v}"`).join(", ");
  const dev = DEV_DEPENDENCIES.map(([n, v]) => `"${n}${v}"`).join(", ");
  return `[project]\nname = "${pkg}"\nversion = "1.4.2"\nrequires-python = ">=3.11"\n` +
    `dependencies = [${deps}]\n\n[project.optional-dependencies]\ndev = [${dev}]\n`;
}

function overview(r, pkg, modules) {
  const lines = [`# ${pkg}`, "", "## Purpose", ""];
  lines.push(...paragraph(r, 3, [`The entry points are [[${modules[0].id}]] and [[${modules[modules.length - 1].id}]].`]));
  lines.push("", "## Architecture", "");
  lines.push(...paragraph(r, 2));
  lines.push("", "### Package Summary", "", "| Name | Version |", "| --- | --- |", `| ${pkg} | 1.4.2 |`);
  lines.push("", "### Dependencies", "", "| Name | Version | Summary |", "| --- | --- | --- |");
  for (const [n, v] of DEPENDENCIES) lines.push(`| ${n} | ${v} |  |`);
  lines.push("", "### Dev Dependencies", "", "| Name | Version | Summary |", "| --- | --- | --- |");
  for (const [n, v] of DEV_DEPENDENCIES) lines.push(`| ${n} | ${v} |  |`);
  lines.push("", "## Rules", "");
  for (let i = 0; i < 4; i++) lines.push(`- ${sentence(r, 6, 12)}`);
  return lines.join("\n") + "\n";
}

function write(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
}

// Generates the workspace and returns what the driver needs to know about it: every package
// with its documents (absolute paths) and the facts about each that requests aim at.
export function generate(size, out, seed = 11) {
  const shape = SIZES[size];
  if (!shape) throw new Error(`unknown size ${size}`);
  fs.rmSync(out, { recursive: true, force: true });
  const r = rng(seed);
  // With planted findings they are warnings, as a notes-heavy package would keep them.
  const symbols = shape.links ? "warn" : "error";
  write(path.join(out, "qel.config.toml"),
    `[authoring]\nlink_policy = "mixed"\n\n[check]\nunresolved_module_symbols = "${symbols}"\n`);
  write(path.join(out, ".qel/shared/descriptors/languages/python.toml"), PYTHON_DESCRIPTOR);
  write(path.join(out, ".qel/shared/descriptors/package-managers/pip.toml"), PIP_MANIFEST);
  const packages = [];
  for (let p = 0; p < shape.packages; p++) {
    const pkg = shape.packages === 1 ? "app" : `pkg${String(p + 1).padStart(2, "0")}`;
    const root = path.join(out, pkg);
    write(path.join(root, "qel.config.toml"), "[package]\nenabled = true\n");
    write(path.join(root, "pyproject.toml"), pyproject(pkg));
    write(path.join(root, ".qel/descriptor-sources.toml"),
      '[[sources]]\nid = "shared"\nkind = "workspace"\npath = "../.qel/shared/descriptors"\n');
    const { modules, tests } = plan_package(r, pkg, shape.docs);
    write(path.join(root, ".qel/source/overview.md"), overview(r, pkg, modules));
    const sources = [];
    for (const m of modules) {
      const file = path.join(root, ".qel/source", m.rel);
      const { text, planted } = source_document(r, m, modules, shape.links ?? null);
      write(file, text);
      sources.push({ file, id: m.id, exports: m.exports, findings: planted ? 1 : 0 });
    }
    const testFiles = [];
    for (const t of tests) {
      const file = path.join(root, ".qel/test", `${t.name}.py.md`);
      write(file, test_document(r, t));
      testFiles.push(file);
    }
    packages.push({ name: pkg, root, sources, tests: testFiles });
  }
  // The findings `check` and the published diagnostics must show: the planted ones, no other.
  const findings = packages.reduce((n, p) => n + p.sources.reduce((k, d) => k + d.findings, 0), 0);
  return { size, root: out, packages, findings };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [size, out] = process.argv.slice(2);
  const seedAt = process.argv.indexOf("--seed");
  const seed = seedAt > 0 ? Number(process.argv[seedAt + 1]) : 11;
  if (!SIZES[size] || !out) {
    console.error(`usage: node bench/generate.mjs <${Object.keys(SIZES).join("|")}> <out-dir> [--seed N]`);
    process.exit(2);
  }
  const ws = generate(size, path.resolve(out), seed);
  const docs = ws.packages.reduce((n, p) => n + p.sources.length + p.tests.length, 0);
  console.log(`wrote ${docs} documents in ${ws.packages.length} package(s) to ${ws.root}` +
    (ws.findings ? ` with ${ws.findings} planted finding(s)` : ""));
}
