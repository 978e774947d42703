// A language-server client over pipes, as an editor runs one: Content-Length framing, requests
// with promises, notification listeners, and answers to the server's own requests.

import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";

export function now_ms() {
  return Number(process.hrtime.bigint()) / 1e6;
}

export class LspClient {
  // `onServerRequest(method, params)` returns the result (or a promise of it) for requests the
  // server sends; `onStderrLine(line)` sees every line of the server's standard error.
  constructor(command, args, { env = {}, onServerRequest, onStderrLine, cwd } = {}) {
    this.proc = spawn(command, args, {
      env: { ...process.env, ...env },
      stdio: ["pipe", "pipe", "pipe"],
      cwd,
    });
    this.pid = this.proc.pid;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = new Set();
    this.buffer = Buffer.alloc(0);
    this.onServerRequest = onServerRequest || (() => null);
    this.exited = new Promise((resolve) => this.proc.on("exit", (code, signal) => resolve({ code, signal })));
    this.proc.stdout.on("data", (chunk) => this.#feed(chunk));
    let errText = "";
    this.proc.stderr.on("data", (chunk) => {
      errText += chunk.toString("utf8");
      let nl;
      while ((nl = errText.indexOf("\n")) >= 0) {
        const line = errText.slice(0, nl);
        errText = errText.slice(nl + 1);
        if (onStderrLine) onStderrLine(line);
      }
    });
    this.proc.stdin.on("error", () => {});
  }

  #feed(chunk) {
    this.buffer = this.buffer.length ? Buffer.concat([this.buffer, chunk]) : chunk;
    for (;;) {
      const headerEnd = this.buffer.indexOf("\r\n\r\n");
      if (headerEnd < 0) return;
      const header = this.buffer.subarray(0, headerEnd).toString("ascii");
      const match = /Content-Length: *(\d+)/i.exec(header);
      if (!match) throw new Error(`bad header from server: ${header}`);
      const length = Number(match[1]);
      if (this.buffer.length < headerEnd + 4 + length) return;
      const body = this.buffer.subarray(headerEnd + 4, headerEnd + 4 + length).toString("utf8");
      this.buffer = this.buffer.subarray(headerEnd + 4 + length);
      this.#dispatch(JSON.parse(body));
    }
  }

  #dispatch(message) {
    const at = now_ms();
    if (message.id !== undefined && message.method === undefined) {
      const waiter = this.pending.get(message.id);
      if (waiter) {
        this.pending.delete(message.id);
        waiter({ message, at });
      }
      return;
    }
    if (message.id !== undefined) {
      Promise.resolve()
        .then(() => this.onServerRequest(message.method, message.params))
        .then(
          (result) => this.send({ jsonrpc: "2.0", id: message.id, result: result ?? null }),
          (error) => this.send({ jsonrpc: "2.0", id: message.id, error: { code: -32603, message: String(error) } }),
        );
      return;
    }
    for (const listener of [...this.listeners]) listener(message, at);
  }

  send(message) {
    const body = Buffer.from(JSON.stringify(message), "utf8");
    this.proc.stdin.write(`Content-Length: ${body.length}\r\n\r\n`);
    this.proc.stdin.write(body);
  }

  notify(method, params) {
    this.send({ jsonrpc: "2.0", method, params });
  }

  // Resolves with {result, error, ms}: `ms` runs from sending to the answer's arrival.
  request(method, params, timeoutMs = 600000) {
    const id = this.nextId++;
    const start = now_ms();
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new Error(`${method} timed out after ${timeoutMs} ms`));
      }, timeoutMs);
      this.pending.set(id, ({ message, at }) => {
        clearTimeout(timer);
        resolve({ result: message.result, error: message.error, ms: at - start });
      });
      this.send({ jsonrpc: "2.0", id, method, params });
    });
  }

  // Calls `fn(message, at)` for every notification until it returns true; resolves with `at`.
  until(fn, timeoutMs = 600000, what = "notification") {
    return new Promise((resolve, reject) => {
      const listener = (message, at) => {
        if (fn(message, at)) {
          this.listeners.delete(listener);
          clearTimeout(timer);
          resolve(at);
        }
      };
      const timer = setTimeout(() => {
        this.listeners.delete(listener);
        reject(new Error(`no ${what} within ${timeoutMs} ms`));
      }, timeoutMs);
      this.listeners.add(listener);
    });
  }

  async shutdown() {
    try {
      await this.request("shutdown", null, 30000);
      this.notify("exit", null);
    } catch {
      // A server that does not answer is stopped below.
    }
    const timer = setTimeout(() => this.proc.kill("SIGKILL"), 10000);
    const status = await this.exited;
    clearTimeout(timer);
    return status;
  }
}

// Resident and peak memory (KiB) and CPU seconds of a process, from /proc.
export function proc_stats(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
  const kib = (key) => {
    const m = new RegExp(`^${key}:\\s+(\\d+) kB`, "m").exec(status);
    return m ? Number(m[1]) : NaN;
  };
  const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
  // The command name may hold spaces or parentheses; the fields start after the last ")".
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  const ticks = Number(fields[11]) + Number(fields[12]); // utime + stime
  return { rssKiB: kib("VmRSS"), hwmKiB: kib("VmHWM"), cpuSeconds: ticks / clock_ticks() };
}

let ticksPerSecond;
function clock_ticks() {
  if (ticksPerSecond === undefined) {
    try {
      ticksPerSecond = Number(execFileSync("getconf", ["CLK_TCK"]).toString()) || 100;
    } catch {
      ticksPerSecond = 100; // what Linux uses everywhere in practice
    }
  }
  return ticksPerSecond;
}

export function percentile(samples, p) {
  if (samples.length === 0) return NaN;
  const sorted = [...samples].sort((a, b) => a - b);
  const rank = Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1));
  return sorted[rank];
}

export function summary(samples) {
  return {
    n: samples.length,
    p50: percentile(samples, 50),
    p95: percentile(samples, 95),
    p99: percentile(samples, 99),
    max: samples.length ? Math.max(...samples) : NaN,
  };
}

export function file_uri(p) {
  return "file://" + p.split("/").map(encodeURIComponent).join("/");
}
