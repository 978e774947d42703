// The extension's logic against the real server.

import { after, before, test } from 'node:test';
import * as assert from 'node:assert/strict';
import * as fs from 'node:fs';
import * as os from 'node:os';
import * as path from 'node:path';
import {
  ExecuteCommand,
  Finding,
  GeneratedFindings,
  Range,
  isGeneratedHeader,
  languagePicks,
  readFirstLine,
  resolveGeneratedPosition,
} from '../bridge';
import { Server } from './server';

function range(l1: number, c1: number, l2: number, c2: number): Range {
  return { start: { line: l1, character: c1 }, end: { line: l2, character: c2 } };
}

const markdownFile = 'greeter/.qel/source/greeter/names.py.md';
const generatedFile = 'greeter/src/greeter/names.py';
const codeText = '    return " ".join(word.capitalize() for word in name.split())';

let server: Server;
let markdown: string;
let generated: string;
let codeLine: number;

before(async () => {
  server = new Server();
  await server.start();
  markdown = server.uri(markdownFile);
  generated = server.uri(generatedFile);
  codeLine = server.lines(markdownFile).indexOf(codeText);
  assert.ok(codeLine > 0);
});

after(async () => {
  await server.stop();
});

// The generated file holds the header, a blank line, then the block: its line 3 is `codeText`.
const inCode: Finding = {
  range: range(3, 4, 3, 10),
  message: 'return type is wrong',
  severity: 1,
  source: 'checker',
  code: 'E1',
};
const onHeader: Finding = { range: range(0, 0, 0, 1), message: 'header finding', severity: 2 };

function recorder() {
  const shown = new Map<string, Finding[]>();
  const calls: string[] = [];
  return {
    shown,
    calls,
    show: (uri: string, findings: Finding[]) => {
      shown.set(uri, findings);
      calls.push(uri);
    },
  };
}

test('findings on a generated file are carried to their Markdown line; unmappable ones stay', async () => {
  const r = recorder();
  const carried = new GeneratedFindings(server.execute, r.show);
  await carried.update(generated, [inCode, onHeader]);
  assert.deepEqual([...r.shown.keys()], [markdown]);
  assert.deepEqual(r.shown.get(markdown), [
    {
      ...inCode,
      range: range(codeLine, 4, codeLine, 10),
      relatedInformation: [
        { location: { uri: generated, range: inCode.range }, message: 'reported on the generated file' },
      ],
    },
  ]);

  // The other tool clears its findings: the Markdown document is told it has none left.
  await carried.update(generated, []);
  assert.deepEqual(r.shown.get(markdown), []);

  // A file that stops being generated takes its carried findings with it.
  await carried.update(generated, [inCode]);
  assert.equal(r.shown.get(markdown)?.length, 1);
  carried.forget(generated);
  assert.deepEqual(r.shown.get(markdown), []);
  const before = r.calls.length;
  carried.forget(generated);
  assert.equal(r.calls.length, before, 'forgetting an unknown file shows nothing');
});

test('the newest findings of a file win over answers that arrive late', async () => {
  // The first round's answers are held back until the second round is done.
  let release!: () => void;
  const gate = new Promise<void>((resolve) => (release = resolve));
  let calls = 0;
  const slowFirst: ExecuteCommand = async (command, argument) => {
    // Counted before the request goes out: the server may answer the two rounds in either order.
    const call = calls++;
    const answer = await server.execute(command, argument);
    if (call === 0) {
      await gate;
    }
    return answer;
  };
  const r = recorder();
  const carried = new GeneratedFindings(slowFirst, r.show);
  const first = carried.update(generated, [inCode]);
  await carried.update(generated, [{ ...inCode, message: 'newer finding' }]);
  release();
  await first;
  assert.deepEqual(
    r.shown.get(markdown)?.map((f) => f.message),
    ['newer finding'],
  );
});

test('a failing or odd command answer leaves the finding unmapped', async () => {
  const answers: (() => Promise<unknown>)[] = [
    () => Promise.reject(new Error('server gone')),
    () => Promise.resolve({ uri: 1 }),
    () => Promise.resolve({ uri: markdown, range: { start: { line: 1 } } }),
    () => Promise.resolve('text'),
    () => Promise.resolve(null),
  ];
  for (const answer of answers) {
    const r = recorder();
    const carried = new GeneratedFindings(answer, r.show);
    await carried.update(generated, [inCode]);
    assert.equal(r.calls.length, 0, String(answer));
  }
});

test('go to generated code resolves a Markdown position, and nothing for prose', async () => {
  const location = await resolveGeneratedPosition(server.execute, markdown, { line: codeLine, character: 4 });
  assert.deepEqual(location, { uri: generated, range: range(3, 4, 3, 4) });
  assert.equal(await resolveGeneratedPosition(server.execute, markdown, { line: 2, character: 0 }), null);
});

test('languages become quick-pick entries, one per language and package', async () => {
  const picks = languagePicks(await server.execute('qel.resolvedLanguages'), [server.root]);
  assert.equal(picks.length, 16);
  const python = picks.find((p) => p.label === 'py' && p.detail.startsWith('package greeter '));
  assert.deepEqual(python, {
    label: 'py',
    description: '*.py.md',
    detail: 'package greeter · editor language python · also python, python3',
  });
  const cpp = picks.find((p) => p.label === 'cpp');
  assert.equal(cpp?.description, '*.hpp.md *.cpp.md');
  // Outside every workspace folder the package root is shown whole.
  assert.equal(languagePicks(await server.execute('qel.resolvedLanguages'))[0].detail.split(' · ')[0],
    `package ${server.root}/greeter`);
  assert.deepEqual(languagePicks(null), []);
  assert.deepEqual(languagePicks([{ id: 'x' }]), []);
});

test('generated files are recognised by the header on their first line', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qel-header-'));
  try {
    const cases: [string, string, boolean][] = [
      ['gen.py', '# Generated by qel. Do not edit. Source: a.py.md.\r\nx = 1\n', true],
      ['gen.html', '<!-- Generated by qel. Do not edit. -->', true],
      ['plain.py', 'x = 1\n# Generated by qel\n', false],
      ['empty.py', '', false],
    ];
    for (const [name, text, expected] of cases) {
      fs.writeFileSync(path.join(dir, name), text);
      assert.equal(isGeneratedHeader(readFirstLine(path.join(dir, name))), expected, name);
    }
    assert.equal(readFirstLine(path.join(dir, 'missing.py')), undefined);
    assert.equal(readFirstLine(dir), undefined, 'a directory has no first line');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
