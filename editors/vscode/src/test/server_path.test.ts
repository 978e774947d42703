import { test } from 'node:test';
import * as assert from 'node:assert/strict';
import * as fs from 'node:fs';
import * as os from 'node:os';
import * as path from 'node:path';
import { resolveServerPath } from '../server_path';

test('the server is found through the setting or on the PATH', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qel-path-'));
  try {
    const bin = path.join(dir, 'bin');
    const plain = path.join(dir, 'plain');
    fs.mkdirSync(bin);
    fs.mkdirSync(plain);
    fs.writeFileSync(path.join(bin, 'qel-lsp'), '#!/bin/sh\n', { mode: 0o755 });
    fs.writeFileSync(path.join(plain, 'qel-lsp'), 'not a program', { mode: 0o644 });
    fs.mkdirSync(path.join(dir, 'dir-named', 'qel-lsp'), { recursive: true });

    const env = { PATH: [path.join(dir, 'dir-named'), plain, '', bin].join(':') };
    assert.deepEqual(resolveServerPath('', env, undefined, 'linux'), { command: path.join(bin, 'qel-lsp') });
    assert.deepEqual(resolveServerPath(undefined, env, undefined, 'linux'), { command: path.join(bin, 'qel-lsp') });
    assert.ok('error' in resolveServerPath('', { PATH: plain }, undefined, 'linux'));
    assert.ok('error' in resolveServerPath('', {}, undefined, 'linux'));

    // The setting wins over the PATH; relative settings count from the workspace folder.
    assert.deepEqual(resolveServerPath(path.join(bin, 'qel-lsp'), { PATH: '' }), {
      command: path.join(bin, 'qel-lsp'),
    });
    assert.deepEqual(resolveServerPath(' bin/qel-lsp ', { PATH: '' }, dir), { command: path.join(bin, 'qel-lsp') });
    const wrong = resolveServerPath('plain/qel-lsp', env, dir);
    assert.deepEqual(wrong, { error: 'qel.serverPath is set to plain/qel-lsp, which is not an executable file' });
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
