'use strict';
// A whole editor session against the real server, spoken through vscode-jsonrpc. Each test ends
// by checking the transcript: every frame the server wrote parsed, reached the connection, and
// nothing in it was a protocol error in the library's eyes.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { Session, rpc } = require('./session');

const greeting = 'greeter/.qel/source/greeter/greeting.py.md';
const names = 'greeter/.qel/source/greeter/names.py.md';
const testDoc = 'greeter/.qel/test/test_greeting.py.md';

// Defined by the language-server protocol, not by the JSON-RPC layer.
const requestCancelled = -32800;

const bridgeCommands = [
  'qel.resolveGeneratedPosition',
  'qel.remapGeneratedLocations',
  'qel.remapGeneratedRange',
  'qel.remapGeneratedTextEdits',
  'qel.remapGeneratedTextDocumentEdits',
  'qel.resolvedLanguages',
];

function position(line, character) {
  return { line, character };
}
function range(l1, c1, l2, c2) {
  return { start: position(l1, c1), end: position(l2, c2) };
}

function isRange(value) {
  const isPosition = (p) => Number.isInteger(p?.line) && p.line >= 0 && Number.isInteger(p.character) && p.character >= 0;
  return isPosition(value?.start) && isPosition(value?.end);
}

async function rejection(promise) {
  try {
    await promise;
  } catch (error) {
    return error;
  }
  assert.fail('the request was expected to fail');
}

function assertCleanTranscript(session) {
  assert.deepEqual(session.problems, [], session.stderr);
  const frames = session.frames();
  assert.equal(frames.length, session.received.length, 'every frame reached the connection');
  const responseIds = new Set();
  frames.forEach((frame, i) => {
    const message = JSON.parse(frame);
    assert.deepEqual(message, session.received[i]);
    assert.equal(message.jsonrpc, '2.0');
    if ('id' in message && !('method' in message)) {
      assert.ok(
        ('result' in message) !== ('error' in message),
        `a response has a result or an error: ${frame}`,
      );
      assert.ok(!responseIds.has(message.id), `request ${message.id} answered twice`);
      responseIds.add(message.id);
    } else {
      assert.equal(message.method, 'textDocument/publishDiagnostics', frame);
      assert.equal(typeof message.params.uri, 'string', frame);
      for (const diagnostic of message.params.diagnostics) {
        assert.ok(isRange(diagnostic.range), frame);
        assert.equal(typeof diagnostic.message, 'string', frame);
        assert.ok([1, 2, 3, 4].includes(diagnostic.severity), frame);
      }
    }
  });
  return responseIds;
}

test('lifecycle: requests before initialize and after shutdown are refused, exit ends the process', async () => {
  const s = new Session();
  try {
    const early = await rejection(s.request('workspace/symbol', { query: '' }));
    assert.ok(early instanceof rpc.ResponseError);
    assert.equal(early.code, rpc.ErrorCodes.ServerNotInitialized);

    const result = await s.initialize();
    assert.equal(result.serverInfo.name, 'qel-lsp');
    const caps = result.capabilities;
    assert.deepEqual(caps.textDocumentSync, { openClose: true, change: 2, save: { includeText: true } });
    assert.deepEqual(caps.completionProvider.triggerCharacters, ['#', '|', '`', '[']);
    for (const provider of [
      'hoverProvider',
      'definitionProvider',
      'referencesProvider',
      'documentSymbolProvider',
      'workspaceSymbolProvider',
      'codeActionProvider',
    ]) {
      assert.equal(caps[provider], true, provider);
    }
    assert.deepEqual(caps.executeCommandProvider.commands, bridgeCommands);
    assert.equal(caps.positionEncoding, undefined, 'UTF-16 unless the client offers UTF-8');

    assert.equal(await s.request('shutdown'), null);
    const late = await rejection(s.request('workspace/symbol', { query: '' }));
    assert.equal(late.code, rpc.ErrorCodes.InvalidRequest);
    await s.notify('exit');
    assert.deepEqual(await s.exited, { code: 0, signal: null });
    assertCleanTranscript(s);
  } finally {
    s.dispose();
  }
});

test('utf-8 positions are agreed when the client offers them', async () => {
  const s = new Session();
  try {
    const result = await s.initialize({ general: { positionEncodings: ['utf-8', 'utf-16'] } });
    assert.equal(result.capabilities.positionEncoding, 'utf-8');
    // "## 概要" is 3 + 6 bytes long in UTF-8, 3 + 2 units in UTF-16.
    await s.open(greeting);
    const symbols = await s.request('textDocument/documentSymbol', {
      textDocument: { uri: s.uri(greeting) },
    });
    assert.deepEqual(symbols[0].location.range, range(2, 0, 2, 9));
    assert.equal(symbols[0].location.uri, s.uri(greeting));
    await s.shutdownAndExit();
    assertCleanTranscript(s);
  } finally {
    s.dispose();
  }
});

test('document sync and every feature request on the example workspace', async () => {
  const s = new Session();
  try {
    await s.initialize();
    const uri = s.uri(greeting);
    const original = s.read(greeting);
    assert.deepEqual(await s.open(greeting), [], 'the example document is clean');

    // Renaming the Contract heading (here the Japanese alias) loses the section.
    const broken = original.replace('## 仕様', '## Notes') + '\n## \n';
    const brokenLines = broken.split('\n');
    const published = s.nextDiagnostics(uri, (d) => d.length > 0);
    await s.notify('textDocument/didChange', {
      textDocument: { uri, version: 2 },
      contentChanges: [{ text: broken }],
    });
    assert.deepEqual(await published, [
      { range: range(0, 0, 0, 0), severity: 1, source: 'qel', message: 'source md requires ## Contract' },
    ]);

    const at = (line, character) => ({ textDocument: { uri }, position: position(line, character) });

    const completion = await s.request('textDocument/completion', at(brokenLines.length - 2, 3));
    assert.deepEqual(
      completion.map((item) => item.label),
      ['Purpose', 'Contract', 'API', 'Source', 'Cases'],
    );
    assert.equal(completion[1].insertText, 'Contract\n\n');

    const exportsLine = brokenLines.indexOf('## Exports');
    const hover = await s.request('textDocument/hover', at(exportsLine, 4));
    assert.equal(hover.contents.kind, 'markdown');
    assert.match(hover.contents.value, /^\*\*Exports\*\*: Public exports\./);

    const importLine = brokenLines.indexOf('- [[greeter.names#title_case]] to tidy the name.');
    const definition = await s.request('textDocument/definition', at(importLine, 6));
    assert.deepEqual(definition, { uri: s.uri(names), range: range(21, 0, 21, 16) });
    assert.equal(s.read(names).split('\n')[21], '##### title_case');

    const references = await s.request('textDocument/references', {
      ...at(0, 3),
      context: { includeDeclaration: true },
    });
    assert.ok(
      references.some((r) => r.uri === s.uri(testDoc) && r.range.start.line === 8),
      JSON.stringify(references),
    );

    const symbols = await s.request('textDocument/documentSymbol', { textDocument: { uri } });
    assert.deepEqual(
      symbols.map((symbol) => [symbol.name, symbol.kind, symbol.location.range.start.line]),
      [
        ['概要', 3, 2],
        ['Notes', 3, 7],
        ['Exports', 3, 12],
        ['Imports', 3, 17],
        ['Source', 3, 21],
        ['DEFAULT_NAME', 12, 27],
        ['greet', 12, 35],
      ],
    );

    const workspaceSymbols = await s.request('workspace/symbol', { query: 'title' });
    assert.deepEqual(
      workspaceSymbols.map((symbol) => [symbol.name, symbol.location.uri]),
      [['greeter.names#title_case', s.uri(names)]],
    );

    // A document created on disk is indexed once the client reports the file event.
    const farewell = 'greeter/.qel/source/greeter/farewell.py.md';
    fs.writeFileSync(
      path.join(s.root, farewell),
      s.read(names).replaceAll('title_case', 'farewell').replace('# greeter.names', '# greeter.farewell'),
    );
    assert.deepEqual(await s.request('workspace/symbol', { query: 'farewell' }), []);
    await s.notify('workspace/didChangeWatchedFiles', { changes: [{ uri: s.uri(farewell), type: 1 }] });
    // The index is rebuilt after the notification, not before the next request.
    let found = [];
    for (let tries = 0; tries < 100 && found.length === 0; tries++) {
      await new Promise((resolve) => setTimeout(resolve, 50));
      found = await s.request('workspace/symbol', { query: 'farewell' });
    }
    assert.deepEqual(
      found.map((symbol) => [symbol.name, symbol.location.uri]),
      [
        ['greeter.farewell', s.uri(farewell)],
        ['greeter.farewell#farewell', s.uri(farewell)],
      ],
    );

    const actions = await s.request('textDocument/codeAction', {
      textDocument: { uri },
      range: range(0, 0, 0, 0),
      context: { diagnostics: [] },
    });
    assert.deepEqual(
      actions.map((action) => action.title),
      ['Add missing sections: Contract', 'Add missing ## Contract section'],
    );
    const lastLine = broken.endsWith('\n') ? brokenLines.length - 1 : brokenLines.length;
    assert.deepEqual(actions[0].edit.changes[uri], [
      { range: range(lastLine, 0, lastLine, 0), newText: '\n## Contract\n\nFill in this section.\n\n' },
    ]);

    // Saving the repaired text validates it again; closing clears what was published.
    const repaired = s.nextDiagnostics(uri, (d) => d.length === 0);
    await s.notify('textDocument/didSave', { textDocument: { uri }, text: original });
    await s.notify('textDocument/didChange', {
      textDocument: { uri, version: 3 },
      contentChanges: [{ text: original }],
    });
    await repaired;
    const cleared = s.nextDiagnostics(uri, (d) => d.length === 0);
    await s.notify('textDocument/didClose', { textDocument: { uri } });
    await cleared;
    assert.equal(await s.request('textDocument/hover', at(exportsLine, 4)), null, 'closed documents are not served');

    const { result, status } = await s.shutdownAndExit();
    assert.equal(result, null);
    assert.equal(status.code, 0);
    assertCleanTranscript(s);
  } finally {
    s.dispose();
  }
});

test('cancellation: every cancelled request is answered once, with its result or RequestCancelled', async () => {
  const s = new Session();
  try {
    await s.initialize();
    await s.open(greeting);
    const pending = [];
    for (let i = 0; i < 40; i++) {
      const source = new rpc.CancellationTokenSource();
      pending.push(s.request('workspace/symbol', { query: '' }, source.token));
      source.cancel();
    }
    const outcomes = await Promise.allSettled(pending);
    for (const outcome of outcomes) {
      if (outcome.status === 'rejected') {
        assert.ok(outcome.reason instanceof rpc.ResponseError, String(outcome.reason));
        assert.equal(outcome.reason.code, requestCancelled);
      } else {
        assert.ok(Array.isArray(outcome.value));
      }
    }
    // A cancellation for a request that never existed, or one already answered, is ignored.
    await s.notify('$/cancelRequest', { id: 9999 });
    await s.notify('$/cancelRequest', { id: 'no-such-request' });
    const symbols = await s.request('workspace/symbol', { query: 'greet' });
    assert.ok(symbols.length > 0);

    await s.shutdownAndExit();
    const answered = assertCleanTranscript(s);
    assert.equal(answered.size, 40 + 3, 'initialize, 40 cancelled, one more and shutdown');
  } finally {
    s.dispose();
  }
});

test('the qel.* bridge commands', async () => {
  const s = new Session();
  try {
    await s.initialize();
    const markdown = s.uri(names);
    const generated = s.uri('greeter/src/greeter/names.py');
    const lines = s.read(names).split('\n');
    const codeLine = lines.indexOf('    return " ".join(word.capitalize() for word in name.split())');
    assert.ok(codeLine > 0);

    const resolved = await s.command('qel.resolveGeneratedPosition', {
      markdown_uri: markdown,
      position: position(codeLine, 4),
    });
    assert.equal(resolved.uri, generated);
    // The generated file starts with its header line and a blank line.
    assert.deepEqual(resolved.range.start, position(3, 4));

    const back = await s.command('qel.remapGeneratedRange', { uri: generated, range: range(3, 4, 3, 10) });
    assert.deepEqual(back, { uri: markdown, range: range(codeLine, 4, codeLine, 10) });
    assert.equal(await s.command('qel.remapGeneratedRange', { uri: generated, range: range(0, 0, 0, 1) }), null);

    const elsewhere = s.uri('greeter/pyproject.toml');
    const locations = await s.command('qel.remapGeneratedLocations', {
      locations: [
        { uri: generated, range: range(3, 4, 3, 10) },
        { uri: elsewhere, range: range(1, 0, 1, 1) },
        { uri: generated, range: range(0, 0, 0, 1) },
      ],
    });
    assert.deepEqual(locations, [back, { uri: elsewhere, range: range(1, 0, 1, 1) }, null]);

    const edit = { range: range(3, 4, 3, 10), newText: 'yield' };
    const edits = await s.command('qel.remapGeneratedTextEdits', { uri: generated, edits: [edit] });
    assert.deepEqual(edits, { uri: markdown, edits: [{ ...edit, range: back.range }] });
    const documentEdits = await s.command('qel.remapGeneratedTextDocumentEdits', {
      documents: [{ uri: generated, edits: [edit] }],
    });
    assert.deepEqual(documentEdits, [edits]);

    const languages = await s.command('qel.resolvedLanguages');
    const greeterRoot = s.root + '/greeter';
    assert.deepEqual(
      languages.filter((l) => l.package_root === greeterRoot).map((l) => [l.id, l.vscode_id]),
      [
        ['cpp', 'cpp'],
        ['py', 'python'],
        ['rust', 'rust'],
        ['typescript', 'typescript'],
      ],
    );
    assert.deepEqual(Object.keys(languages[0]), [
      'id',
      'aliases',
      'match_suffixes',
      'primary_ext',
      'vscode_id',
      'package_root',
    ]);

    for (const [name, args] of [
      ['qel.remapGeneratedRange', []],
      ['qel.remapGeneratedRange', [{ uri: generated }]],
      ['qel.noSuchCommand', []],
    ]) {
      const error = await rejection(s.command(name, ...args));
      assert.equal(error.code, rpc.ErrorCodes.InvalidParams, `${name} ${JSON.stringify(args)}`);
    }

    await s.shutdownAndExit();
    assertCleanTranscript(s);
  } finally {
    s.dispose();
  }
});
