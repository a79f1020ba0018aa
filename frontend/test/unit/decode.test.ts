import assert from 'node:assert/strict';
import { test } from 'node:test';
import { AnswerError, errorText, request } from '../../src/api/call';
import { fields, flag, list, listOrEmpty, number, oneOf, optional, text, withDefault } from '../../src/api/decode';
import type { Bridge } from '../../src/lib/transport';

function answering(answer: unknown): void {
  const bridge: Bridge = { call: async () => answer, on: () => {} };
  (globalThis as unknown as { window: unknown }).window = { tallyvane: bridge, location: { search: '' } };
}

const job = fields({
  id: text,
  state: oneOf(['running', 'finished'] as const),
  percent: number,
  writing: withDefault(flag, false),
  path: optional(text),
  files: list(text),
});

test('an answer of the expected shape decodes; unknown fields are ignored, absent optional ones left out', async () => {
  answering({ id: 'a', state: 'running', percent: 12.5, files: ['x', 'y'], extra: 1 });
  assert.deepEqual(await request('Job', job), { id: 'a', state: 'running', percent: 12.5, writing: false, files: ['x', 'y'] });
});

test('a wrong shape fails with the page error text naming the method and the field', async () => {
  const cases: Array<[unknown, string]> = [
    [null, 'the answer is not an object'],
    ['ok', 'the answer is not an object'],
    [{ id: 1, state: 'running', percent: 1, files: [] }, 'id is not a text'],
    [{ id: 'a', state: 'paused', percent: 1, files: [] }, 'state is not one of running, finished'],
    [{ id: 'a', state: 'running', percent: Number.NaN, files: [] }, 'percent is not a number'],
    [{ id: 'a', state: 'running', percent: 1, files: ['x', 2] }, 'files[1] is not a text'],
    [{ id: 'a', state: 'running', percent: 1, files: [], writing: 'yes' }, 'writing is not true or false'],
  ];
  for (const [answer, detail] of cases) {
    answering(answer);
    const err = await request('Job', job).then(
      () => assert.fail(`accepted ${JSON.stringify(answer)}`),
      (e: unknown) => e,
    );
    assert.ok(err instanceof AnswerError);
    assert.equal(errorText(err, 'fallback'), `The app sent an answer this page cannot read (Job: ${detail}).`);
  }
});

test('a list left out reads as a new empty list each time, so no caller shares another one', async () => {
  const files = fields({ files: listOrEmpty(text) });
  const first = files({}, '');
  first.files.push('x');
  assert.deepEqual(files({ files: null }, ''), { files: [] });
  assert.deepEqual(files({ files: ['a'] }, ''), { files: ['a'] });
  assert.throws(() => files({ files: [1] }, ''), /files\[0\] is not a text/);
});
