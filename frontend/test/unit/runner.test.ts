import assert from 'node:assert/strict';
import { test } from 'node:test';
import { OperationRunner, texts } from '../../src/lib/operations';
import { decodeAnswer, MissingMethodError } from '../../src/api/call';
import { operationStatus } from '../../src/api/operations';
import { sessionStore } from './fake-bridge';

interface Script {
  [method: string]: (...args: unknown[]) => unknown;
}

function runnerWith(script: Script, missing: string[] = []) {
  const calls: Array<[string, unknown[]]> = [];
  const sleeps: number[] = [];
  const call = async (method: string, ...args: unknown[]): Promise<unknown> => {
    calls.push([method, args]);
    const fn = script[method];
    if (!fn || missing.includes(method)) throw new MissingMethodError(method);
    return fn(...args);
  };
  // Statuses are decoded as the page's calls decode them.
  const status = async (method: string, arg: unknown) => decodeAnswer(method, operationStatus, await call(method, arg));
  const runner = new OperationRunner({
    start: (operation) => status('StartOperation', operation),
    read: (id) => status('GetOperation', id),
    last: async () => {
      const raw = await call('LastOperation');
      return raw === null ? null : decodeAnswer('LastOperation', operationStatus, raw);
    },
    cancel: (id) => status('CancelOperation', id),
    direct: (method, request) => call(method, request),
    sleep: async (ms) => {
      sleeps.push(ms);
    },
    has: (method) => !missing.includes(method),
  });
  return { runner, calls, sleeps };
}

const running = { id: 'op1', kind: 'hash', state: 'running', bytesRead: 0, totalBytes: -1, cancelRequested: false };

test('starts in the background, polls every 300 ms and answers the result wrapper', async () => {
  let reads = 0;
  const { runner, calls, sleeps } = runnerWith({
    StartOperation: () => running,
    GetOperation: () => (++reads < 3 ? running : { ...running, state: 'completed', result: { results: [1] } }),
    CancelOperation: () => running,
  });
  const result = await runner.run('/api/v1/hash', { path: '/x' });
  assert.deepEqual(result, { results: [1] });
  assert.deepEqual(calls[0], ['StartOperation', [{ kind: 'hash', hash: { path: '/x' } }]]);
  assert.deepEqual(sleeps, [300, 300, 300]);
});

test('progress reads that fail are retried and explained', async () => {
  let reads = 0;
  const explained: string[] = [];
  const { runner, sleeps } = runnerWith({
    StartOperation: () => running,
    GetOperation: () => {
      reads++;
      if (reads <= 2) throw new Error('bridge hiccup');
      return { ...running, state: 'completed', result: { verification: { ok: true } } };
    },
    CancelOperation: () => running,
  });
  runner.onProgressError = (t) => explained.push(t);
  const result = await runner.run('/api/v1/manifest/verify', {});
  assert.deepEqual(result, { verification: { ok: true } });
  assert.equal(explained.length, 2);
  assert.equal(explained[0], 'Cannot read progress: bridge hiccup. Retrying; the operation may still be running.');
  assert.deepEqual(sleeps, [300, 1000, 300, 1000, 300]);
  assert.equal(runner.error.value, '');
});

test('end states give their texts', async () => {
  const cases: Array<[Record<string, unknown>, string]> = [
    [{ state: 'cancelled' }, texts.cancelled],
    [{ state: 'failed', error: 'disk full' }, 'disk full'],
    [{ state: 'failed' }, 'Operation failed'],
    [{ state: 'completed' }, 'Operation completed without a result'],
  ];
  for (const [end, text] of cases) {
    const { runner } = runnerWith({
      StartOperation: () => running,
      GetOperation: () => ({ ...running, ...end }),
      CancelOperation: () => running,
    });
    await assert.rejects(runner.run('/api/v1/hash', {}), new Error(text));
  }
});

test('a second operation is refused while one runs', async () => {
  let release: () => void = () => {};
  const gate = new Promise<void>((resolve) => (release = resolve));
  const { runner } = runnerWith({
    StartOperation: () => running,
    GetOperation: async () => {
      await gate;
      return { ...running, state: 'completed', result: { results: [] } };
    },
    CancelOperation: () => ({ ...running, cancelRequested: true }),
  });
  const first = runner.run('/api/v1/hash', {});
  await new Promise((r) => setImmediate(r));
  await assert.rejects(runner.run('/api/v1/hash', {}), new Error(texts.busy));
  release();
  await first;
});

test('without the background methods the direct method is called and wrapped', async () => {
  const { runner, calls } = runnerWith({ BatchHash: (req) => ({ files: [req] }) }, ['StartOperation']);
  assert.deepEqual(await runner.run('/api/v1/hash/batch', { paths: ['/a'] }), { batch: { files: [{ paths: ['/a'] }] } });
  assert.equal(calls[0]![0], 'BatchHash');
  const { runner: r2 } = runnerWith({}, ['StartOperation', 'GetOperation', 'CancelOperation']);
  await assert.rejects(r2.run('/api/v1/copy', {}), new Error(texts.unavailable));
  await assert.rejects(r2.run('/api/v1/hash', {}), new Error(texts.unavailable));
  const { runner: r3 } = runnerWith(
    {
      Hash: () => {
        throw new Error('');
      },
    },
    ['GetOperation'],
  );
  await assert.rejects(r3.run('/api/v1/hash', {}), new Error('Desktop operation failed'));
});

test('cancelling asks once and reports a failed request', async () => {
  let cancels = 0;
  let release: () => void = () => {};
  const gate = new Promise<void>((resolve) => (release = resolve));
  const { runner } = runnerWith({
    StartOperation: () => running,
    GetOperation: async () => {
      await gate;
      return { ...running, state: 'cancelled' };
    },
    CancelOperation: () => {
      cancels++;
      if (cancels === 1) throw new Error('not now');
      return { ...running, cancelRequested: true };
    },
  });
  const run = runner.run('/api/v1/hash', {});
  await new Promise((r) => setImmediate(r));
  await runner.cancel();
  assert.equal(runner.error.value, 'Cancellation request failed: not now');
  await runner.cancel();
  await runner.cancel();
  assert.equal(cancels, 2, 'no request once cancel was requested');
  release();
  await assert.rejects(run, new Error(texts.cancelled));
});

test('an operation followed before a reload is found again and how it ended reaches its screen', async () => {
  const kept = sessionStore();
  try {
    let reads = 0;
    const keptWhileRunning: unknown[] = [];
    const script = {
      StartOperation: () => running,
      GetOperation: () => {
        keptWhileRunning.push(JSON.parse(kept.get('tallyvane:operation') ?? 'null'));
        return ++reads < 4 ? running : { ...running, state: 'completed', result: { batch: { files: 2 } } };
      },
    };
    // While the first page follows the operation, its id and request are kept.
    await runnerWith(script).runner.run('/api/v1/hash/batch', { paths: ['/m'] });
    assert.deepEqual(keptWhileRunning[0], { id: 'op1', path: '/api/v1/hash/batch', name: '/api/v1/hash/batch', request: { paths: ['/m'] } });
    // Still kept once seen to its end: the page may load again before it
    // shows the result, or any time after.
    assert.deepEqual(JSON.parse(kept.get('tallyvane:operation') ?? 'null'), keptWhileRunning[0]);

    // A reload while it runs: the new page follows it on and shows its result.
    reads = 0;
    kept.set('tallyvane:operation', JSON.stringify({ id: 'op1', path: '/api/v1/hash/batch' }));
    const { runner, calls } = runnerWith(script);
    const shown: unknown[] = [];
    runner.whenResumed('/api/v1/hash/batch', (result) => shown.push(result));
    await runner.resume();
    assert.deepEqual(shown, [{ batch: { files: 2 } }]);
    assert.ok(calls.every(([m, args]) => m === 'GetOperation' && args[0] === 'op1'));
    assert.equal(kept.has('tallyvane:operation'), true);

    // One that ended otherwise meanwhile: the card and its showing both say why.
    for (const [end, why] of [
      [{ state: 'failed', error: 'disk gone' }, 'disk gone'],
      [{ state: 'failed', error: ' ' }, texts.failed],
      [{ state: 'cancelled', error: 'context canceled' }, texts.cancelled],
      [{ state: 'completed' }, texts.noResult],
    ] as const) {
      kept.set('tallyvane:operation', JSON.stringify({ id: 'op2', path: '/api/v1/hash/batch', request: { paths: ['/m'] } }));
      const failed = runnerWith({ GetOperation: () => ({ ...running, id: 'op2', ...end }) }).runner;
      const told: unknown[] = [];
      failed.whenResumed('/api/v1/hash/batch', (result, request, failure) => told.push([result, request, failure]));
      await failed.resume();
      assert.equal(failed.error.value, why, end.state);
      assert.deepEqual(told, [[undefined, { paths: ['/m'] }, why]], end.state);
    }

    // One that failed but left something in place: the card says why, and
    // its showing gets the failure with what was left and its request.
    kept.set('tallyvane:operation', JSON.stringify({ id: 'op4', path: '/api/v1/manifest/generate', request: { basePath: '/m' } }));
    const left = runnerWith({
      GetOperation: () => ({ ...running, id: 'op4', state: 'failed', error: 'pipe unreadable', result: { manifest: { outputPath: '/l.txt' } } }),
    }).runner;
    const told: unknown[] = [];
    left.whenResumed('/api/v1/manifest/generate', (result, request, failure) => told.push([result, request, failure]));
    await left.resume();
    assert.equal(left.error.value, 'pipe unreadable');
    assert.deepEqual(told, [[{ manifest: { outputPath: '/l.txt' } }, { basePath: '/m' }, 'pipe unreadable']]);

    // One the backend no longer knows is dropped quietly.
    kept.set('tallyvane:operation', JSON.stringify({ id: 'op3', path: '/api/v1/hash' }));
    const unknown = runnerWith({ GetOperation: () => { throw new Error('unknown operation'); } }).runner;
    await unknown.resume();
    assert.equal(unknown.status.value, null);
    assert.equal(kept.has('tallyvane:operation'), false);
  } finally {
    delete (globalThis as { sessionStorage?: unknown }).sessionStorage;
  }
});

test('a page loaded again before the answer of its start takes up the work that start began, not the one before', async () => {
  const kept = sessionStore();
  try {
    const ended = { ...running, state: 'completed', result: { results: [{ value: 'first' }] } };
    const marks: unknown[] = [];
    const first = runnerWith({
      StartOperation: () => {
        marks.push(JSON.parse(kept.get('tallyvane:operation-start') ?? 'null'));
        return running;
      },
      GetOperation: () => ended,
    }).runner;
    await first.run('/api/v1/hash', { text: 'one' }, undefined as never, 'text');
    // While a start is answered the page keeps what it starts and the work
    // kept before it; once answered, only the work.
    assert.deepEqual(marks, [{ path: '/api/v1/hash', name: 'text', request: { text: 'one' }, after: '' }]);
    assert.equal(kept.has('tallyvane:operation-start'), false);
    const before = kept.get('tallyvane:operation');


    const starting = JSON.stringify({ path: '/api/v1/hash', name: 'text', request: { text: 'two' }, after: 'op1' });
    // When the new work began, the earlier operation's result went.
    const dropped = { ...running, state: 'completed' };
    const second = [[{ results: [{ value: 'second' }] }, { text: 'two' }, undefined]];
    const asBefore = [[ended.result, { text: 'one' }, undefined]];
    for (const [why, last, earlier, told, keptId] of [
      ['the new work, read to its end', () => ({ ...running, id: 'op2' }), dropped, second, 'op2'],
      [
        'the new work, ended before the page came back',
        () => ({ ...running, id: 'op2', state: 'completed', result: { results: [{ value: 'second' }] } }),
        dropped,
        second,
        'op2',
      ],
      // The start never reached the backend: the work kept before, as it was.
      ['no newer work', () => ended, ended, asBefore, 'op1'],
      ['newer work not of its kind', () => ({ ...running, id: 'op3', kind: 'batch' }), ended, asBefore, 'op1'],
      ['a backend without the call', undefined, ended, asBefore, 'op1'],
    ] as const) {
      kept.set('tallyvane:operation', before!);
      kept.set('tallyvane:operation-start', starting);
      let reads = 0;
      const { runner, calls } = runnerWith({
        ...(last ? { LastOperation: last } : {}),
        GetOperation: (id) =>
          id === 'op1'
            ? earlier
            : ++reads < 2
              ? { ...running, id: 'op2' }
              : { ...running, id: 'op2', state: 'completed', result: { results: [{ value: 'second' }] } },
      });
      const shown: unknown[] = [];
      runner.whenResumed('text', (result, request, failure) => shown.push([result, request, failure]));
      await runner.resume();
      assert.deepEqual(shown, told, why);
      assert.equal(JSON.parse(kept.get('tallyvane:operation') ?? '{}').id, keptId, why);
      assert.equal(kept.has('tallyvane:operation-start'), false, why);
      if (keptId === 'op2') assert.ok(calls.every(([m, args]) => m === 'LastOperation' || args[0] === 'op2'), why);
    }
  } finally {
    delete (globalThis as { sessionStorage?: unknown }).sessionStorage;
  }
});

test('a page that read the end of its operation leaves it for every page that loads after it', async () => {
  const kept = sessionStore();
  try {
    const script = {
      StartOperation: () => running,
      GetOperation: () => ({ ...running, state: 'failed', error: 'disk gone' }),
    };
    const { runner } = runnerWith(script);
    await assert.rejects(runner.run('/api/v1/hash/batch', { paths: ['/m'] }), /disk gone/);

    // Each page loaded again gets the failure with its reason, and the card
    // says it until it is dismissed; a dismissed card stays away, while the
    // screen still gets why.
    for (const [page, card] of [
      ['the next page', 'disk gone'],
      ['the page after it', 'disk gone'],
      ['a page after the card was dismissed', null],
    ] as const) {
      const next = runnerWith(script).runner;
      const told: unknown[] = [];
      next.whenResumed('/api/v1/hash/batch', (_result, request, failure) => told.push([request, failure]));
      await next.resume();
      assert.deepEqual(told, [[{ paths: ['/m'] }, 'disk gone']], page);
      assert.equal(next.status.value === null ? null : next.error.value, card, page);
      if (page === 'the page after it') next.dismiss();
    }

    // The next operation's record takes its place.
    const after = runnerWith({ ...script, StartOperation: () => ({ ...running, id: 'op9' }) }).runner;
    await assert.rejects(after.run('/api/v1/hash', { path: '/x' }));
    assert.equal(JSON.parse(kept.get('tallyvane:operation') ?? '{}').id, 'op9');
  } finally {
    delete (globalThis as { sessionStorage?: unknown }).sessionStorage;
  }
});

test('work started through follow reaches its own showing after a reload, by its name, with its request', async () => {
  const kept = sessionStore();
  try {
    const decodeFiles = (v: unknown) => {
      const files = (v as { files?: unknown }).files;
      if (typeof files !== 'number') throw new Error('no files');
      return files;
    };
    let reads = 0;
    const script = {
      StartOperation: () => running,
      GetOperation: () => (++reads < 2 ? running : { ...running, state: 'completed', result: { files: 7 } }),
    };
    // Two kinds on one path, as a hashed text and a hashed file are.
    const seen: Array<[string, unknown, unknown]> = [];
    const kinds = (runner: OperationRunner) => ({
      text: runner.follow('text', '/api/v1/hash', decodeFiles, {
        done: (v, request) => seen.push(['text', v, request]),
        failed: (err) => seen.push(['text failed', String(err), undefined]),
      }),
      file: runner.follow('file', '/api/v1/hash', decodeFiles, {
        done: (v, request) => seen.push(['file', v, request]),
        failed: (err) => seen.push(['file failed', String(err), undefined]),
      }),
    });
    const first = runnerWith(script).runner;
    await kinds(first).file({ path: '/m/a.mov' });
    assert.deepEqual(seen, [['file', 7, { path: '/m/a.mov' }]]);

    // What the page kept while it followed the file, found by a page loaded again.
    for (const [name, request, registerFirst] of [
      ['file', { path: '/m/b.mov' }, true],
      ['text', { text: 'abc' }, true],
      // A result that ends before its screen says how to show it waits.
      ['file', { path: '/m/c.mov' }, false],
    ] as const) {
      seen.length = 0;
      reads = 0;
      kept.set('tallyvane:operation', JSON.stringify({ id: 'op1', path: '/api/v1/hash', name, request }));
      const runner = runnerWith(script).runner;
      if (registerFirst) kinds(runner);
      await runner.resume();
      if (!registerFirst) {
        assert.deepEqual(seen, []);
        kinds(runner);
      }
      assert.deepEqual(seen, [[name, 7, request]]);
    }

    // A failure reaches its showing with its reason and its request.
    seen.length = 0;
    kept.set('tallyvane:operation', JSON.stringify({ id: 'op1', path: '/api/v1/hash', name: 'text', request: { text: 'abc' } }));
    const failing = runnerWith({ GetOperation: () => ({ ...running, state: 'failed', error: 'no such file' }) }).runner;
    const failedWith: unknown[] = [];
    failing.follow('text', '/api/v1/hash', decodeFiles, {
      done: () => failedWith.push('done'),
      failed: (err, request) => failedWith.push([String(err), request]),
    });
    await failing.resume();
    assert.deepEqual(failedWith, [['Error: no such file', { text: 'abc' }]]);

    // An answer of another shape after a reload is the screen's failure.
    seen.length = 0;
    reads = 0;
    kept.set('tallyvane:operation', JSON.stringify({ id: 'op1', path: '/api/v1/hash', name: 'text', request: {} }));
    const other = runnerWith({ GetOperation: () => ({ ...running, state: 'completed', result: { nothing: 1 } }) }).runner;
    kinds(other);
    await other.resume();
    assert.deepEqual(seen, [['text failed', 'Error: no files', undefined]]);
  } finally {
    delete (globalThis as { sessionStorage?: unknown }).sessionStorage;
  }
});
