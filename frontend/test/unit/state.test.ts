import assert from 'node:assert/strict';
import { test } from 'node:test';
import { ActivityPoller } from '../../src/lib/activity';
import type { ArchiveOverview } from '../../src/api/archive';
import { ArchiveState, checkOutcome, scheduledSummary } from '../../src/lib/archive';
import { NoticeBoard } from '../../src/lib/notices';
import { MissingMethodError } from '../../src/api/call';
import type { Bridge } from '../../src/lib/transport';
import { FakeTimers } from './fake-timers';
import { sessionStore } from './fake-bridge';

test('notices: most serious first, newest first within a tone, same id replaces', () => {
  const board = new NoticeBoard(() => 1000);
  board.raise({ tone: 'info', text: 'a' });
  board.raise({ tone: 'danger', text: 'b' });
  board.raise({ tone: 'warning', text: 'c' });
  board.raise({ tone: 'danger', text: 'd' });
  assert.deepEqual(board.ordered().map((n) => n.text), ['d', 'b', 'c', 'a']);
  board.raise({ id: 'x', tone: 'warning', text: 'first' });
  board.raise({ id: 'x', tone: 'warning', text: 'second' });
  assert.deepEqual(board.list.value.filter((n) => n.id === 'x').map((n) => n.text), ['second']);
  for (const n of board.list.value) board.withdraw(n.id);
});

test('a dismissed sticky notice does not come back with the same text', () => {
  const board = new NoticeBoard();
  const id = board.raise({ tone: 'warning', text: 'Drive missing', sticky: true });
  board.dismiss(id);
  board.raise({ tone: 'warning', text: 'Drive missing', sticky: true });
  assert.equal(board.list.value.length, 0);
  board.raise({ tone: 'warning', text: 'Drive back', sticky: true });
  assert.equal(board.list.value.length, 1);
});

test('success and info notices fade after 6 seconds unless sticky; warnings stay', () => {
  const clock = new FakeTimers();
  const board = new NoticeBoard(() => clock.now, clock);
  board.raise({ tone: 'success', text: 'saved' });
  board.raise({ tone: 'info', text: 'kept', sticky: true });
  board.raise({ tone: 'warning', text: 'careful' });
  clock.tick(5999);
  assert.equal(board.list.value.length, 3);
  clock.tick(1);
  assert.deepEqual(board.list.value.map((n) => n.text), ['kept', 'careful']);
});

test('activity: 500 ms rhythm while busy, 2.5 s when idle, events replace the list', async () => {
  const clock = new FakeTimers();
  let running = true;
  let reads = 0;
  const poller = new ActivityPoller(async () => {
    reads++;
    return { running, writing: false, closing: false, jobs: [] };
  }, clock);
  poller.start();
  await Promise.resolve();
  await Promise.resolve();
  assert.equal(reads, 1);
  clock.tick(499);
  assert.equal(reads, 1);
  clock.tick(1);
  assert.equal(reads, 2);
  await Promise.resolve();
  await Promise.resolve();
  running = false;
  clock.tick(500);
  assert.equal(reads, 3);
  await Promise.resolve();
  await Promise.resolve();
  clock.tick(2499);
  assert.equal(reads, 3);
  clock.tick(1);
  assert.equal(reads, 4);
  poller.takeEvent({ running: true, jobs: [{ id: 'q', source: 'queue', kind: 'queue', label: 'Copy & Verify' }] });
  assert.equal(poller.status.value.jobs[0]?.label, 'Copy & Verify');
  assert.equal(poller.status.value.closing, false);
  poller.stop();
});

test('activity: a backend without ActiveJobs is noted', async () => {
  const poller = new ActivityPoller(async () => {
    throw new MissingMethodError('ActiveJobs');
  });
  await poller.refresh();
  assert.equal(poller.available.value, false);
  poller.stop();
});

// An archive state whose backend answers the overview by `readOverview`
// and every other method by `call`.
function archive(
  overrides: Partial<ConstructorParameters<typeof ArchiveState>[0]> & {
    readOverview?: () => Promise<unknown>;
    call?: (method: string, ...args: unknown[]) => Promise<unknown>;
  } = {},
) {
  const { readOverview = async () => ({ folders: [], overdue: 0 }), call = async () => null, ...deps } = overrides;
  const bridge: Bridge = {
    call: (method, args) => (method === 'ArchiveFolders' ? readOverview() : call(method, ...args)),
    on: () => {},
  };
  (globalThis as unknown as { window: unknown }).window = { tallyvane: bridge, location: { search: '' } };
  return new ArchiveState({
    sleep: async () => {},
    hidden: () => false,
    focused: () => true,
    ...deps,
  });
}

test('archive overview: an answer older than a newer request is dropped', async () => {
  const answers: Array<(v: unknown) => void> = [];
  const state = archive({ readOverview: () => new Promise((resolve) => answers.push(resolve)) });
  const first = state.refresh();
  // The in-flight guard keeps a second read from starting.
  void state.refresh();
  assert.equal(answers.length, 1);
  answers[0]!({ folders: [{ folder: { id: 'a', name: 'A', root: '/a' }, open: { changed: 2 } }], overdue: 0 });
  await first;
  assert.equal(state.foldersWithFindings.value, 1);
  state.stop();
});

test('archive overview failures', async () => {
  const state = archive({
    readOverview: async () => {
      throw new Error('store locked');
    },
  });
  await state.refresh();
  assert.equal(state.error.value, 'The watched folders could not be read');
  const missing = archive({
    readOverview: async () => {
      throw new Error('Archive checks are available in the installed desktop app.');
    },
  });
  await missing.refresh();
  assert.equal(missing.error.value, 'Archive checks are available in the installed desktop app.');
});

test('archive jobs: followed every 500 ms, a failed read ends following, one at a time', async () => {
  const sleeps: number[] = [];
  let reads = 0;
  const state = archive({
    sleep: async (ms) => {
      sleeps.push(ms);
    },
    call: async (method) => {
      if (method === 'StartArchiveJob') return { id: 'j', kind: 'check', state: 'running' };
      if (method === 'GetArchiveJob') {
        reads++;
        if (reads === 1) return { id: 'j', kind: 'check', state: 'running' };
        throw new Error('gone');
      }
      return null;
    },
  });
  const final = await state.startJob({ kind: 'check', folderId: 'f' }, 'Footage');
  assert.equal(final?.state, 'failed');
  assert.equal(final?.error, 'The operation could not be followed');
  assert.deepEqual(sleeps, [500, 500]);

  let release: () => void = () => {};
  const gate = new Promise<void>((r) => (release = r));
  const busy = archive({
    sleep: () => gate,
    call: async () => ({ id: 'k', kind: 'check', state: 'completed' }),
  });
  const run = busy.follow({ id: 'k', kind: 'check', state: 'running' }, 'X');
  assert.equal(await busy.startJob({ kind: 'check', folderId: 'f' }, 'Y'), null);
  assert.equal(busy.actionError.value, 'Another archive operation is running. Wait for it or cancel it.');
  release();
  await run;
});

test('check all stops after a cancelled check and announces findings when unfocused', async () => {
  const notified: unknown[] = [];
  const verdicts: Record<string, Record<string, unknown>> = {
    a: { state: 'completed', completedAt: 'x', summary: { verdict: 'findings', message: 'A has 2 findings.' } },
    b: { state: 'cancelled' },
    c: { state: 'completed', summary: { verdict: 'clean' } },
  };
  const state = archive({
    focused: () => false,
    // Outcomes of folders missing from the overview are dropped, so all three are there.
    readOverview: async () => ({
      folders: ['a', 'b', 'c'].map((id) => ({ folder: { id, name: id.toUpperCase(), root: `/${id}` } })),
      overdue: 0,
    }),
    call: async (method, ...args) => {
      if (method === 'StartArchiveJob') {
        const id = (args[0] as { folderId: string }).folderId;
        return { id: `job-${id}`, kind: 'check', ...verdicts[id] };
      }
      if (method === 'ArchiveNotifyFinished') notified.push(args[0]);
      return null;
    },
  });
  await state.checkAll([
    { id: 'a', name: 'A' },
    { id: 'b', name: 'B' },
    { id: 'c', name: 'C' },
  ]);
  assert.deepEqual(
    state.outcomes.value.map((o) => [o.word, o.text]),
    [
      ['Findings waiting', 'A has 2 findings.'],
      ['Incomplete', 'The check of B was cancelled. It is recorded as incomplete, not as a clean result.'],
    ],
  );
  assert.deepEqual(notified, [['job-a']]);
  assert.deepEqual(state.queued.value, []);
});

test('check outcomes in words', () => {
  assert.equal(checkOutcome({ id: '1', kind: 'check', state: 'busy', error: 'held by pid 4' }, 'F').text, 'F is already being checked somewhere else: held by pid 4');
  assert.equal(checkOutcome({ id: '1', kind: 'check', state: 'failed' }, 'F').text, 'The check of F failed: no result');
  assert.equal(
    checkOutcome({ id: '1', kind: 'check', state: 'completed', summary: { verdict: 'findings', counts: { possiblyCorrupted: 1 } } }, 'F').word,
    'Possibly corrupted',
  );
  assert.equal(checkOutcome({ id: '1', kind: 'check', state: 'completed', summary: { verdict: 'not_available' } }, 'F').word, 'Not connected');
});

test('scheduled-check summary while the Archive view is hidden', () => {
  const folder = (name: string, extra: Record<string, unknown>) => ({ folder: { id: name, name, root: `/${name}` }, ...extra });
  const one: ArchiveOverview = {
    overdue: 0,
    folders: [folder('Footage', { lastRan: { trigger: 'scheduled', verdict: 'findings' }, open: { changed: 2, possiblyCorrupted: 1 } })],
  };
  assert.deepEqual(scheduledSummary(one), [
    'The last scheduled check of Footage found 3 files that need a decision, 1 of them possibly corrupted.',
  ]);
  const several: ArchiveOverview = {
    overdue: 2,
    folders: [
      folder('A', { lastRan: { trigger: 'scheduled', verdict: 'findings' }, open: { new: 1 } }),
      folder('B', { lastRan: { trigger: 'scheduled', verdict: 'findings' }, open: { missing: 1 }, overdue: true }),
      folder('C', { overdue: true }),
    ],
  };
  assert.deepEqual(scheduledSummary(several), [
    'The last scheduled checks found problems in A, B.',
    'Scheduled checks are overdue for B, C.',
  ]);
});

test('archive job: a check followed before a reload is followed on and its outcome shown', async () => {
  const kept = sessionStore();
  try {
    let reads = 0;
    const running = { id: 'job-1', kind: 'check', folderId: 'f1', state: 'running' };
    const ended = { ...running, state: 'completed', completedAt: 'x', summary: { verdict: 'clean', message: 'All 4 files are unchanged.' } };
    const seen: unknown[] = [];
    const call = async (method: string, ...args: unknown[]) => {
      assert.deepEqual([method, args], ['GetArchiveJob', ['job-1']]);
      seen.push(JSON.parse(kept.get('tallyvane:archive-job') ?? 'null'));
      return ++reads < 3 ? running : ended;
    };
    kept.set('tallyvane:archive-job', JSON.stringify({ id: 'job-1', name: 'Footage' }));
    const state = archive({ call });
    await state.resume();
    assert.deepEqual(seen[0], { id: 'job-1', name: 'Footage' });
    assert.equal(state.jobName.value, 'Footage');
    assert.deepEqual(
      state.outcomes.value.map((o) => [o.name, o.word, o.text]),
      [['Footage', 'Clean', 'All 4 files are unchanged.']],
    );
    assert.equal(kept.has('tallyvane:archive-job'), false, 'a job seen to its end is forgotten');
    // Nothing kept: nothing asked.
    reads = 0;
    await archive({ call }).resume();
    assert.equal(reads, 0);
  } finally {
    delete (globalThis as { sessionStorage?: unknown }).sessionStorage;
  }
});

test('check all goes on after a reload, and its card comes back until dismissed', async () => {
  const kept = sessionStore();
  // Outcomes of folders missing from the overview are dropped, so all three are there.
  const readOverview = async () => ({
    folders: ['a', 'b', 'c'].map((id) => ({ folder: { id, name: id.toUpperCase(), root: `/${id}` } })),
    overdue: 0,
  });
  const clean = (name: string) => ({ state: 'completed', completedAt: 'x', summary: { verdict: 'clean', message: `All of ${name} unchanged.` } });
  try {
    // A run checking A, B and C, loaded again while B was checked, or in
    // the moment B's start was answered.
    for (const [moment, job] of [
      ['while B was checked', 'job-b'],
      ['while B was started', undefined],
    ] as const) {
      kept.clear();
      const calls: unknown[] = [];
      const queuedWhileChecking: unknown[] = [];
      const first = archive({
        readOverview,
        call: async (method, ...args) => {
          calls.push([method, ...args]);
          if (method !== 'StartArchiveJob') return null;
          const id = (args[0] as { folderId: string }).folderId;
          if (id === 'b') throw new Error('the page went away');
          return { id: `job-${id}`, kind: 'check', folderId: id, ...clean(id.toUpperCase()) };
        },
      });
      await first.resume();
      await first.checkAll([
        { id: 'a', name: 'A' },
        { id: 'b', name: 'B' },
        { id: 'c', name: 'C' },
      ]);
      // What the page had kept when it went: A's outcome, B to be checked, C to come.
      assert.deepEqual(JSON.parse(kept.get('tallyvane:archive-outcomes') ?? '[]').map((o: { name: string }) => o.name), ['A', 'B']);
      kept.set('tallyvane:archive-outcomes', JSON.stringify(JSON.parse(kept.get('tallyvane:archive-outcomes')!).slice(0, 1)));
      kept.set(
        'tallyvane:archive-check-all',
        JSON.stringify({ current: { id: 'b', name: 'B' }, rest: [{ id: 'c', name: 'C' }], withFindings: [], ...(job ? { job } : {}) }),
      );
      calls.length = 0;
      let reads = 0;

      const next = archive({
        readOverview,
        call: async (method, ...args) => {
          calls.push([method, ...args]);
          if (method === 'GetArchiveJob') {
            queuedWhileChecking.push(next.queued.value.map((q) => q.name));
            // Still running when found again.
            if (++reads === 1) return { id: args[0], kind: 'check', folderId: 'b', state: 'running' };
            return { id: args[0], kind: 'check', folderId: 'b', ...clean('B') };
          }
          if (method === 'StartArchiveJob') {
            const id = (args[0] as { folderId: string }).folderId;
            queuedWhileChecking.push(next.queued.value.map((q) => q.name));
            return { id: `job-${id}`, kind: 'check', folderId: id, ...clean(id.toUpperCase()) };
          }
          return null;
        },
      });
      await next.resume();
      assert.deepEqual(
        next.outcomes.value.map((o) => [o.name, o.word, o.text]),
        [
          ['A', 'Clean', 'All of A unchanged.'],
          ['B', 'Clean', 'All of B unchanged.'],
          ['C', 'Clean', 'All of C unchanged.'],
        ],
        moment,
      );
      assert.deepEqual(
        calls,
        [
          ...(job
            ? [
                ['GetArchiveJob', 'job-b'],
                ['GetArchiveJob', 'job-b'],
              ]
            : [['StartArchiveJob', { kind: 'check', folderId: 'b' }]]),
          ['StartArchiveJob', { kind: 'check', folderId: 'c' }],
        ],
        moment,
      );
      // "Then 1: C" while B is checked.
      assert.deepEqual(queuedWhileChecking, job ? [[], ['C'], []] : [['C'], []], moment);
      assert.deepEqual(next.queued.value, []);
      assert.equal(kept.has('tallyvane:archive-check-all'), false, moment);

      // Loaded again after its end: the same card, until it is dismissed.
      const after = archive({ readOverview });
      await after.resume();
      assert.deepEqual(after.outcomes.value.map((o) => o.name), ['A', 'B', 'C'], moment);
      after.outcomes.value = [];
      const dismissed = archive({ readOverview });
      await dismissed.resume();
      assert.deepEqual(dismissed.outcomes.value, [], moment);
    }
  } finally {
    delete (globalThis as { sessionStorage?: unknown }).sessionStorage;
  }
});
