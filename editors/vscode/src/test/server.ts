// Starts the real qel-lsp on a private copy of the example workspace, as the extension would.

import * as childProcess from 'node:child_process';
import * as fs from 'node:fs';
import * as os from 'node:os';
import * as path from 'node:path';
import { pathToFileURL } from 'node:url';
import * as rpc from 'vscode-jsonrpc/node';
import { ExecuteCommand } from '../bridge';

export const repoRoot = path.resolve(__dirname, '..', '..', '..', '..');

export class Server {
  readonly root: string;
  readonly execute: ExecuteCommand;
  private readonly process: childProcess.ChildProcess;
  private readonly connection: rpc.MessageConnection;

  constructor() {
    const binary = process.env.QEL_LSP_BINARY ?? path.join(repoRoot, 'build', 'qel-lsp');
    if (!fs.existsSync(binary)) {
      throw new Error(`no server binary at ${binary}; build it or set QEL_LSP_BINARY`);
    }
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), 'qel-vscode-'));
    fs.cpSync(path.join(repoRoot, 'examples', 'workspace'), this.root, { recursive: true });
    this.process = childProcess.spawn(binary, ['--stdio'], {
      stdio: ['pipe', 'pipe', 'ignore'],
      env: { ...process.env, QEL_LSP_LOG: 'off' },
    });
    this.connection = rpc.createMessageConnection(
      new rpc.StreamMessageReader(this.process.stdout!),
      new rpc.StreamMessageWriter(this.process.stdin!),
    );
    this.connection.onNotification('textDocument/publishDiagnostics', () => {});
    this.connection.listen();
    this.execute = (command, argument) =>
      this.connection.sendRequest('workspace/executeCommand', {
        command,
        arguments: argument === undefined ? [] : [argument],
      });
  }

  async start(): Promise<void> {
    await this.connection.sendRequest('initialize', {
      processId: process.pid,
      rootUri: pathToFileURL(this.root).href,
      capabilities: {},
    });
    await this.connection.sendNotification('initialized', {});
  }

  uri(relative: string): string {
    return pathToFileURL(path.join(this.root, relative)).href;
  }

  lines(relative: string): string[] {
    return fs.readFileSync(path.join(this.root, relative), 'utf8').split('\n');
  }

  async stop(): Promise<void> {
    const exited = new Promise((resolve) => this.process.once('exit', resolve));
    await this.connection.sendRequest('shutdown');
    await this.connection.sendNotification('exit');
    await exited;
    this.connection.dispose();
    fs.rmSync(this.root, { recursive: true, force: true });
  }
}
