// The VS Code side: starts qel-lsp for Markdown in a qel workspace, shows findings that other
// language servers report on generated files at their Markdown origin, and offers the commands.
// Everything that does not need the editor API lives in bridge.ts and server_path.ts.

import * as vscode from 'vscode';
import {
  ExecuteCommandRequest,
  LanguageClient,
  LanguageClientOptions,
  ServerOptions,
  TransportKind,
} from 'vscode-languageclient/node';
import {
  ExecuteCommand,
  Finding,
  GeneratedFindings,
  Range,
  isGeneratedHeader,
  languagePicks,
  readFirstLine,
  resolveGeneratedPosition,
} from './bridge';
import { GenerateProblem, runGenerate } from './generate';
import { resolveServerPath } from './server_path';

let client: LanguageClient | undefined;

function toProtocolRange(range: vscode.Range): Range {
  return {
    start: { line: range.start.line, character: range.start.character },
    end: { line: range.end.line, character: range.end.character },
  };
}

function toCodeRange(range: Range): vscode.Range {
  return new vscode.Range(range.start.line, range.start.character, range.end.line, range.end.character);
}

// vscode.DiagnosticSeverity counts from 0 (Error), the protocol from 1.
function toFinding(diagnostic: vscode.Diagnostic): Finding {
  const code = typeof diagnostic.code === 'object' ? diagnostic.code.value : diagnostic.code;
  return {
    range: toProtocolRange(diagnostic.range),
    message: diagnostic.message,
    severity: diagnostic.severity + 1,
    ...(diagnostic.source !== undefined ? { source: diagnostic.source } : {}),
    ...(code !== undefined ? { code } : {}),
  };
}

function toDiagnostic(finding: Finding): vscode.Diagnostic {
  const severity =
    finding.severity !== undefined && finding.severity >= 1 && finding.severity <= 4
      ? ((finding.severity - 1) as vscode.DiagnosticSeverity)
      : vscode.DiagnosticSeverity.Error;
  const diagnostic = new vscode.Diagnostic(toCodeRange(finding.range), finding.message, severity);
  diagnostic.source = finding.source;
  diagnostic.code = finding.code;
  diagnostic.relatedInformation = finding.relatedInformation?.map(
    (info) =>
      new vscode.DiagnosticRelatedInformation(
        new vscode.Location(vscode.Uri.parse(info.location.uri), toCodeRange(info.location.range)),
        info.message,
      ),
  );
  return diagnostic;
}

function isGenerated(uri: vscode.Uri): boolean {
  const open = vscode.workspace.textDocuments.find((doc) => doc.uri.toString() === uri.toString());
  if (open) {
    return open.lineCount > 0 && isGeneratedHeader(open.lineAt(0).text);
  }
  return isGeneratedHeader(readFirstLine(uri.fsPath));
}

export async function activate(context: vscode.ExtensionContext): Promise<void> {
  const configs = await vscode.workspace.findFiles('**/qel.config.toml', '**/node_modules/**', 1);
  if (configs.length === 0) {
    return;
  }
  const workspaceRoot = vscode.workspace.workspaceFolders?.[0]?.uri.fsPath;
  const setting = vscode.workspace.getConfiguration('qel').get<string>('serverPath', '');
  const server = resolveServerPath(setting, process.env, workspaceRoot);
  if ('error' in server) {
    void vscode.window.showErrorMessage(server.error);
    return;
  }

  const serverOptions: ServerOptions = { command: server.command, transport: TransportKind.stdio };
  const clientOptions: LanguageClientOptions = {
    documentSelector: [{ scheme: 'file', language: 'markdown' }],
    synchronize: {
      fileEvents: vscode.workspace.createFileSystemWatcher(
        '**/{*.md,*.toml,package.json,CMakeLists.txt}',
      ),
    },
  };
  const started = new LanguageClient('qel-lsp', 'qel-lsp', serverOptions, clientOptions);
  client = started;
  await started.start();

  const execute: ExecuteCommand = (command, argument) =>
    started.sendRequest(ExecuteCommandRequest.type, {
      command,
      arguments: argument === undefined ? [] : [argument],
    });

  const collection = vscode.languages.createDiagnosticCollection('qel-generated');
  context.subscriptions.push(collection);
  const carried = new GeneratedFindings(execute, (markdownUri, findings) => {
    collection.set(vscode.Uri.parse(markdownUri), findings.map(toDiagnostic));
  });
  const consider = (uri: vscode.Uri) => {
    if (uri.scheme !== 'file') {
      return;
    }
    if (!isGenerated(uri)) {
      carried.forget(uri.toString());
      return;
    }
    const findings = vscode.languages.getDiagnostics(uri).map(toFinding);
    void carried.update(uri.toString(), findings);
  };
  context.subscriptions.push(
    vscode.languages.onDidChangeDiagnostics((event) => event.uris.forEach(consider)),
  );
  for (const [uri] of vscode.languages.getDiagnostics()) {
    consider(uri);
  }

  // `qel-lsp generate` for every workspace folder; its problems stay in their own collection
  // until the next run.
  const generateProblems = vscode.languages.createDiagnosticCollection('qel-generate');
  context.subscriptions.push(generateProblems);
  let generating: Promise<void> | undefined;
  const generate = async (quiet: boolean): Promise<void> => {
    const folders = (vscode.workspace.workspaceFolders ?? []).map((folder) => folder.uri.fsPath);
    if (folders.length === 0) {
      return;
    }
    const run = await runGenerate(server.command, folders, folders[0]);
    generateProblems.clear();
    const byFile = new Map<string, GenerateProblem[]>();
    for (const problem of run.problems) {
      byFile.set(problem.file, [...(byFile.get(problem.file) ?? []), problem]);
    }
    for (const [file, problems] of byFile) {
      generateProblems.set(
        vscode.Uri.file(file),
        problems.map((problem) => {
          const at = new vscode.Position(problem.line, problem.column);
          const diagnostic = new vscode.Diagnostic(
            new vscode.Range(at, at),
            problem.message,
            problem.severity === 'error' ? vscode.DiagnosticSeverity.Error : vscode.DiagnosticSeverity.Warning,
          );
          diagnostic.source = 'qel generate';
          return diagnostic;
        }),
      );
    }
    if (run.error !== '') {
      void vscode.window.showErrorMessage(`qel-lsp generate: ${run.error}`);
    } else if (run.status !== 0) {
      void vscode.window.showWarningMessage(`qel: generated with problems (${run.summary}); see Problems.`);
    } else if (!quiet) {
      void vscode.window.showInformationMessage(`qel: ${run.summary}`);
    }
  };
  // One run at a time: a save during a run starts another when it ends.
  const generateInTurn = (quiet: boolean): Promise<void> => {
    const previous = generating ?? Promise.resolve();
    const next = previous.then(() => generate(quiet));
    generating = next.finally(() => {
      if (generating === next) {
        generating = undefined;
      }
    });
    return next;
  };
  context.subscriptions.push(
    vscode.commands.registerCommand('qel.generate', () => generateInTurn(false)),
    vscode.workspace.onDidSaveTextDocument((document) => {
      const onSave = vscode.workspace.getConfiguration('qel').get<boolean>('generateOnSave', false);
      if (onSave && document.languageId === 'markdown' && document.uri.scheme === 'file') {
        void generateInTurn(true);
      }
    }),
  );

  context.subscriptions.push(
    vscode.commands.registerCommand('qel.goToGeneratedCode', async () => {
      const editor = vscode.window.activeTextEditor;
      if (!editor) {
        return;
      }
      const active = editor.selection.active;
      const location = await resolveGeneratedPosition(execute, editor.document.uri.toString(), {
        line: active.line,
        character: active.character,
      });
      if (!location) {
        void vscode.window.showInformationMessage('No generated code comes from this position.');
        return;
      }
      try {
        const document = await vscode.workspace.openTextDocument(vscode.Uri.parse(location.uri));
        await vscode.window.showTextDocument(document, { selection: toCodeRange(location.range) });
      } catch {
        void vscode.window.showInformationMessage(
          `${location.uri} has not been generated yet.`,
        );
      }
    }),
    vscode.commands.registerCommand('qel.showLanguages', async () => {
      const roots = (vscode.workspace.workspaceFolders ?? []).map((folder) => folder.uri.fsPath);
      const picks = languagePicks(await execute('qel.resolvedLanguages'), roots);
      await vscode.window.showQuickPick(picks, {
        title: 'qel languages',
        placeHolder: picks.length === 0 ? 'No languages are known' : 'Languages by package',
        matchOnDescription: true,
        matchOnDetail: true,
      });
    }),
  );
}

export async function deactivate(): Promise<void> {
  if (client) {
    await client.stop();
    client = undefined;
  }
}
