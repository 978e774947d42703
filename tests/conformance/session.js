'use strict';
// One language-server process driven through vscode-jsonrpc, the message layer of VS Code. Every
// byte the server writes is also kept raw, so a test can check that the library's reader turned
// each frame into a message and complained about none of them.

const childProcess = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const rpc = require('vscode-jsonrpc/node');

const repoRoot = path.resolve(__dirname, '..', '..');

function serverBinary() {
  const binary = process.env.QEL_LSP_BINARY || path.join(repoRoot, 'build', 'qel-lsp');
  if (!fs.existsSync(binary)) {
    throw new Error(`no server binary at ${binary}; build it or set QEL_LSP_BINARY`);
  }
  return binary;
}

// A private copy of the example workspace: the server only reads, but a test must not depend on
// that to keep the repository clean.
function copyExampleWorkspace() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qel-conformance-'));
  fs.cpSync(path.join(repoRoot, 'examples', 'workspace'), dir, { recursive: true });
  return dir;
}

// Splits raw output into frames with a reader of our own, independent of the library's.
function splitFrames(buffer) {
  const frames = [];
  let offset = 0;
  while (offset < buffer.length) {
    const headerEnd = buffer.indexOf('\r\n\r\n', offset);
    if (headerEnd < 0) {
      throw new Error(`trailing bytes without a complete header at ${offset}`);
    }
    const header = buffer.subarray(offset, headerEnd).toString('ascii');
    const match = /^Content-Length: (\d+)$/im.exec(header);
    if (!match) {
      throw new Error(`header without Content-Length: ${JSON.stringify(header)}`);
    }
    const start = headerEnd + 4;
    const end = start + Number(match[1]);
    if (end > buffer.length) {
      throw new Error(`frame at ${offset} is cut short`);
    }
    frames.push(buffer.subarray(start, end).toString('utf8'));
    offset = end;
  }
  return frames;
}

class CountingReader extends rpc.StreamMessageReader {
  constructor(readable, received) {
    super(readable);
    this.received = received;
  }
  listen(callback) {
    return super.listen((message) => {
      this.received.push(message);
      callback(message);
    });
  }
}

class Session {
  constructor({ args = ['--stdio'], root = copyExampleWorkspace() } = {}) {
    this.root = root;
    this.raw = [];
    this.received = [];
    this.problems = [];
    this.stderr = '';
    this.diagnostics = new Map();
    this.waiters = [];
    this.process = childProcess.spawn(serverBinary(), args, {
      stdio: ['pipe', 'pipe', 'pipe'],
      env: { ...process.env, QEL_LSP_LOG: process.env.QEL_LSP_LOG || 'warn' },
    });
    this.exited = new Promise((resolve) => {
      this.process.on('exit', (code, signal) => resolve({ code, signal }));
    });
    this.process.stdout.on('data', (chunk) => this.raw.push(chunk));
    this.process.stderr.on('data', (chunk) => {
      this.stderr += chunk.toString('utf8');
    });
    const logger = {
      error: (message) => this.problems.push(`logged error: ${message}`),
      warn: (message) => this.problems.push(`logged warning: ${message}`),
      info: () => {},
      log: () => {},
    };
    this.connection = rpc.createMessageConnection(
      new CountingReader(this.process.stdout, this.received),
      new rpc.StreamMessageWriter(this.process.stdin),
      logger,
    );
    this.connection.onError(([error]) => this.problems.push(`connection error: ${error.message}`));
    this.connection.onUnhandledNotification((message) =>
      this.problems.push(`unhandled notification: ${JSON.stringify(message)}`),
    );
    this.connection.onRequest((method) => {
      this.problems.push(`unexpected request from the server: ${method}`);
      return new rpc.ResponseError(rpc.ErrorCodes.MethodNotFound, method);
    });
    this.connection.onNotification('textDocument/publishDiagnostics', (params) => {
      this.diagnostics.set(params.uri, params.diagnostics);
      this.waiters = this.waiters.filter((waiter) => !waiter(params));
    });
    this.connection.listen();
  }

  uri(relative) {
    return pathToFileURL(path.join(this.root, relative)).href;
  }

  read(relative) {
    return fs.readFileSync(path.join(this.root, relative), 'utf8');
  }

  // Parameters go out as given: a trailing `undefined` would make the library send an array.
  request(method, params, token) {
    const args = params === undefined ? [] : [params];
    return token === undefined
      ? this.connection.sendRequest(method, ...args)
      : this.connection.sendRequest(method, ...args, token);
  }

  notify(method, params) {
    return this.connection.sendNotification(method, params);
  }

  command(command, ...args) {
    return this.request('workspace/executeCommand', { command, arguments: args });
  }

  async initialize(capabilities = {}) {
    const result = await this.request('initialize', {
      processId: process.pid,
      rootUri: pathToFileURL(this.root).href,
      capabilities,
    });
    await this.notify('initialized', {});
    return result;
  }

  // The next publication for `uri` that satisfies `accept`.
  nextDiagnostics(uri, accept = () => true, timeoutMs = 10000) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(
        () => reject(new Error(`no matching diagnostics for ${uri}`)),
        timeoutMs,
      );
      this.waiters.push((params) => {
        if (params.uri !== uri || !accept(params.diagnostics)) {
          return false;
        }
        clearTimeout(timer);
        resolve(params.diagnostics);
        return true;
      });
    });
  }

  async open(relative, text = this.read(relative)) {
    const published = this.nextDiagnostics(this.uri(relative));
    await this.notify('textDocument/didOpen', {
      textDocument: { uri: this.uri(relative), languageId: 'markdown', version: 1, text },
    });
    return published;
  }

  async shutdownAndExit() {
    const result = await this.request('shutdown');
    await this.notify('exit');
    const status = await this.exited;
    return { result, status };
  }

  // Everything the server wrote, split by our own reader, must be what the library delivered.
  frames() {
    return splitFrames(Buffer.concat(this.raw));
  }

  dispose() {
    this.connection.dispose();
    if (this.process.exitCode === null && this.process.signalCode === null) {
      this.process.kill();
    }
    fs.rmSync(this.root, { recursive: true, force: true });
  }
}

module.exports = { Session, splitFrames, copyExampleWorkspace, rpc };
