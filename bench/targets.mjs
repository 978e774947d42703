// Where in a generated document the requests aim: found by reading the text, so the driver
// does not depend on how the generator laid the document out.

import fs from "node:fs";
import path from "node:path";

export function lines_of(text) {
  return text.split("\n");
}

// The first line (and its index) that satisfies `test`.
function find_line(lines, test) {
  const n = lines.findIndex(test);
  return n < 0 ? null : { n, line: lines[n] };
}

// Aims for one source document: a wiki link in Imports, the Markdown link beside it, the line
// prose is typed into, and the module the links point at.
export function source_targets(file, text) {
  const lines = lines_of(text);
  const wiki = find_line(lines, (l) => l.startsWith("- [[") && l.includes("#"));
  const md = find_line(lines, (l) => l.startsWith("- [") && !l.startsWith("- [[") && l.includes(".md#"));
  const purpose = find_line(lines, (l) => l === "## Purpose");
  const h5 = find_line(lines, (l) => l.startsWith("##### "));
  if (!wiki || !md || !purpose || !h5) throw new Error(`unexpected layout in ${file}`);
  const link = /\[\[([^#\]]+)#([^\]]+)\]\]/.exec(wiki.line);
  const mdLink = /\]\(([^)#]+)#([^)]+)\)/.exec(md.line);
  // The cursor sits on the module part of the wiki link, a few characters in.
  const wikiCol = wiki.line.indexOf("[[") + 2 + Math.min(6, link[1].length);
  const groupEnd = link[1].lastIndexOf(".") + 1;
  return {
    // Typing goes at the end of the second line of Purpose prose.
    typeLine: purpose.n + 2,
    wikiLink: { line: wiki.n, character: wikiCol },
    // Completion after "[[" and the module's package and group: the group's modules are offered.
    completion: { line: wiki.n, character: wiki.line.indexOf("[[") + 2 + groupEnd },
    h5Heading: { line: h5.n, character: 8 },
    mdLink: { line: md.n, character: md.line.indexOf("](") + 3 },
    // The Markdown link's target: a neighbour document and the slug of one of its H5 headings.
    linkedFile: path.resolve(path.dirname(file), mdLink[1]),
    linkedHeading: mdLink[2],
    linkedSymbol: link[2],
    linkedModule: link[1],
  };
}

// The H5 heading of `symbol` (its name or its slug) in `file`: where to ask for references.
export function heading_position(file, symbol) {
  const lines = lines_of(fs.readFileSync(file, "utf8"));
  const h = find_line(lines, (l) => l.startsWith("##### ") && [symbol, symbol.toLowerCase()].includes(l.slice(6).toLowerCase()));
  if (!h) throw new Error(`no heading ${symbol} in ${file}`);
  return { line: h.n, character: 7 };
}

// Keystroke i of a cycle that types a word into a prose line and deletes it again, so the
// document never drifts far from the generated one and stays free of problems. Sent as an
// editor sends it under incremental synchronisation: the one character typed or deleted, with
// its range (columns in UTF-16 units, which is what JavaScript string lengths count).
const WORD = " swiftly";
export function typed_change(baseLines, typeLine, i) {
  const cycle = WORD.length * 2;
  const step = i % cycle;
  const end = baseLines[typeLine].length;
  const at = (character) => ({ line: typeLine, character });
  if (step < WORD.length) {
    return { range: { start: at(end + step), end: at(end + step) }, text: WORD[step] };
  }
  const kept = cycle - step - 1;
  return { range: { start: at(end + kept), end: at(end + kept + 1) }, text: "" };
}
