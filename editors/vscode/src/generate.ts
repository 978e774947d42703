// Running `qel-lsp generate` for the workspace and turning its report into problems by file.
// Free of the editor API so that Node's test runner can run it against the real program.

import { execFile } from 'node:child_process';
import * as path from 'node:path';

/** One record of `qel-lsp generate --format json`. */
export interface GenerateRecord {
  path: string;
  line: number | null;
  column: number | null;
  action: string;
  kind: string | null;
  severity: 'error' | 'warning' | null;
  message: string | null;
}

/** A problem to show: 0-based line and column, on an absolute file path. */
export interface GenerateProblem {
  file: string;
  line: number;
  column: number;
  severity: 'error' | 'warning';
  message: string;
}

export interface GenerateRun {
  /** 0 written, 1 problems (or, with check, out of date), 2 usage or unreadable directory. */
  status: number;
  records: GenerateRecord[];
  problems: GenerateProblem[];
  /** What the program said on standard error (a usage error or an unreadable directory). */
  error: string;
  /** "created 2, updated 1, deleted 0" and so on, for a one-line message. */
  summary: string;
}

/** Every record that carries a severity, with its path made absolute against `cwd`. */
export function problemsOf(records: GenerateRecord[], cwd: string): GenerateProblem[] {
  const out: GenerateProblem[] = [];
  for (const record of records) {
    if (record.severity === null || record.message === null) {
      continue;
    }
    out.push({
      file: path.resolve(cwd, record.path),
      line: Math.max(0, (record.line ?? 1) - 1),
      column: Math.max(0, (record.column ?? 1) - 1),
      severity: record.severity,
      message: record.message,
    });
  }
  return out;
}

export function summaryOf(records: GenerateRecord[]): string {
  const count = (action: string) => records.filter((r) => r.action === action).length;
  const parts = [
    `${count('create')} created`,
    `${count('update')} updated`,
    `${count('delete')} deleted`,
    `${count('unchanged')} unchanged`,
  ];
  const refused = count('refuse') + count('fail');
  if (refused > 0) {
    parts.push(`${refused} refused`);
  }
  const blocked = count('finding');
  if (blocked > 0) {
    parts.push(`${blocked} findings keep packages from being written`);
  }
  return parts.join(', ');
}

/** Runs `command generate --format json` over the roots, from `cwd`. */
export function runGenerate(
  command: string,
  roots: string[],
  cwd: string,
  options: { check?: boolean; force?: boolean } = {},
): Promise<GenerateRun> {
  const args = ['generate', '--format', 'json'];
  if (options.check) {
    args.push('--check');
  }
  if (options.force) {
    args.push('--force');
  }
  args.push('--', ...roots);
  return new Promise((resolve) => {
    execFile(command, args, { cwd, maxBuffer: 64 * 1024 * 1024 }, (failure, stdout, stderr) => {
      const status =
        failure === null ? 0 : typeof failure.code === 'number' ? failure.code : 2;
      let records: GenerateRecord[] = [];
      let error = stderr.trim();
      try {
        records = stdout.trim() === '' ? [] : (JSON.parse(stdout) as GenerateRecord[]);
      } catch {
        error = error || `qel-lsp generate printed something that is not JSON: ${stdout.slice(0, 200)}`;
      }
      if (failure !== null && typeof failure.code !== 'number') {
        error = error || failure.message;
      }
      resolve({ status, records, problems: problemsOf(records, cwd), error, summary: summaryOf(records) });
    });
  });
}
