// Finding the qel-lsp program: the qel.serverPath setting if there is one, else the PATH.

import * as fs from 'node:fs';
import * as os from 'node:os';
import * as path from 'node:path';

export type ServerPath = { command: string } | { error: string };

function isExecutableFile(file: string): boolean {
  try {
    if (!fs.statSync(file).isFile()) {
      return false;
    }
    if (process.platform !== 'win32') {
      fs.accessSync(file, fs.constants.X_OK);
    }
    return true;
  } catch {
    return false;
  }
}

/**
 * `setting` is the value of qel.serverPath: empty for a PATH look-up; `~/` is the home
 * directory; a relative path counts from `workspaceRoot`.
 */
export function resolveServerPath(
  setting: string | undefined,
  env: NodeJS.ProcessEnv,
  workspaceRoot?: string,
  platform: NodeJS.Platform = process.platform,
): ServerPath {
  const configured = (setting ?? '').trim();
  if (configured !== '') {
    let file = configured;
    if (file === '~' || file.startsWith('~/')) {
      file = path.join(os.homedir(), file.slice(1));
    } else if (!path.isAbsolute(file) && workspaceRoot) {
      file = path.join(workspaceRoot, file);
    }
    return isExecutableFile(file)
      ? { command: file }
      : { error: `qel.serverPath is set to ${configured}, which is not an executable file` };
  }
  const names = platform === 'win32' ? ['qel-lsp.exe', 'qel-lsp'] : ['qel-lsp'];
  const delimiter = platform === 'win32' ? ';' : ':';
  for (const dir of (env.PATH ?? env.Path ?? '').split(delimiter)) {
    if (dir === '') {
      continue;
    }
    for (const name of names) {
      const file = path.join(dir, name);
      if (isExecutableFile(file)) {
        return { command: file };
      }
    }
  }
  return { error: 'qel-lsp was not found on the PATH; install it or set qel.serverPath' };
}
