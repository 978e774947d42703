// The machine's floor on a workspace: the time to read every file once, and to SHA-256 every
// byte. No language server can answer from disk faster than it can read and hash what is there.

import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { now_ms } from "./lsp_client.mjs";

export function list_files(root) {
  const out = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(p);
      else if (entry.isFile()) out.push(p);
    }
  };
  walk(root);
  return out.sort();
}

// Best of `rounds`: the floor is what the machine can do, not what a noisy moment gave.
export function measure_floor(root, rounds = 5) {
  let best = { readMs: Infinity, hashMs: Infinity };
  let files = 0;
  let bytes = 0;
  for (let round = 0; round < rounds; round++) {
    const start = now_ms();
    const paths = list_files(root);
    const texts = paths.map((p) => fs.readFileSync(p));
    const read = now_ms();
    for (const t of texts) crypto.createHash("sha256").update(t).digest();
    const hashed = now_ms();
    files = paths.length;
    bytes = texts.reduce((n, t) => n + t.length, 0);
    best = {
      readMs: Math.min(best.readMs, read - start),
      hashMs: Math.min(best.hashMs, hashed - read),
    };
  }
  return { files, bytes, readMs: best.readMs, hashMs: best.hashMs, totalMs: best.readMs + best.hashMs };
}
