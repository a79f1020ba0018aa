import assert from 'node:assert/strict';
import { test } from 'node:test';
import { archiveState } from '../../src/lib/archive';
import { createExclusionsState, createHistoryState, createScheduleState, patternsChanged } from '../../src/screens/archive/tabs-state';
import { answers } from './archive-answers';
import { fakeBackend, held, methods, operator, takeNotices } from './archive-bridge';

const folder = { id: 'f1', name: 'Footage' };

test('history: newest first without the check starts, with its notes; a failure or a wrong answer says so', async () => {
  const calls = fakeBackend(() => ({
    records: [
      { seq: 1, time: '2026-12-01T10:00:00Z', kind: 'baseline_created' },
      { seq: 2, time: '2026-12-02T10:00:00Z', kind: 'check_started' },
      { seq: 3, time: '2026-12-02T10:01:00Z', kind: 'check_finished', check: { verdict: 'clean' } },
    ],
    notes: ['Older records were compacted.'],
  }));
  const s = createHistoryState('f1');
  await s.load();
  assert.deepEqual(calls, [{ method: 'ArchiveHistory', args: ['f1', 300] }]);
  assert.deepEqual(s.records.value?.map((r) => r.seq), [3, 1]);
  assert.deepEqual(s.notes.value, ['Older records were compacted.']);

  const failures: Array<[() => unknown, string]> = [
    [() => Promise.reject(new Error('the store is locked')), 'The history could not be read: the store is locked'],
    [
      () => ({ records: [{ seq: '3', time: 'x', kind: 'accept' }] }),
      'The history could not be read: The app sent an answer this page cannot read (ArchiveHistory: records[0].seq is not a number).',
    ],
  ];
  for (const [answer, text] of failures) {
    fakeBackend(answer);
    await s.load();
    assert.equal(s.error.value, text);
  }
  fakeBackend(() => answers.history);
  await s.load();
  assert.equal(s.error.value, '');
  assert.equal(s.records.value?.some((r) => r.kind === 'check_started'), false);
});

test('history: a read overtaken by a newer one is dropped', async () => {
  const first = held<unknown>();
  let reads = 0;
  fakeBackend(() => (++reads === 1 ? first.promise : { records: [{ seq: 9, time: 'x', kind: 'accept' }] }));
  const s = createHistoryState('f1');
  const older = s.load();
  await s.load();
  first.settle({ records: [{ seq: 1, time: 'x', kind: 'baseline_created' }] });
  await older;
  assert.deepEqual(s.records.value?.map((r) => r.seq), [9]);
});

test('schedule: the draft starts from what is saved; saving sends only the rhythm chosen and shows the timer', async () => {
  const calls = fakeBackend((method) => (method === 'ArchiveFolders' ? answers.folders : answers.schedule));
  const s = createScheduleState({ ...folder, schedule: { every: 'day', at: '03:00' } });
  assert.deepEqual(s.draft.value, { on: true, every: 'day', at: '03:00', weekday: 1, day: 1 });
  s.change({ every: 'week', weekday: 5, at: '07:15' });
  await s.save();
  assert.deepEqual(calls[0], { method: 'ArchiveSetSchedule', args: ['f1', { every: 'week', at: '07:15', weekday: 5 }] });
  assert.ok(calls.some((c) => c.method === 'ArchiveFolders'), 'the overview is read again');
  assert.equal(s.task.value?.state, 'ready');
  assert.equal(s.busy.value, false);
  assert.deepEqual(takeNotices(), ['Schedule saved for Footage: Every Friday at 07:15.']);

  // Switched off: an empty schedule; a warning of the backend replaces the notice.
  const off = fakeBackend(() => ({ ...answers.schedule, warning: 'systemd is not running for this user.' }));
  s.change({ on: false });
  await s.save();
  assert.deepEqual(off[0]?.args, ['f1', {}]);
  assert.equal(s.warning.value, 'systemd is not running for this user.');
  assert.deepEqual(takeNotices(), []);
});

test('schedule: failures of saving and asking the timer show on the tab', async () => {
  const cases: Array<[string, () => unknown, (s: ReturnType<typeof createScheduleState>) => Promise<void>, string]> = [
    ['save refused', () => Promise.reject(new Error('not a valid time')), (s) => s.save(), 'The schedule could not be saved: not a valid time'],
    [
      'save answered oddly',
      () => ({ task: { installed: 1 } }),
      (s) => s.save(),
      'The schedule could not be saved: The app sent an answer this page cannot read (ArchiveSetSchedule: task.installed is not true or false).',
    ],
    ['timer refused', () => Promise.reject(new Error('systemctl failed')), (s) => s.ask(), 'The systemd user timer could not be asked: systemctl failed'],
    [
      'timer answered oddly',
      () => 'ready',
      (s) => s.ask(),
      'The systemd user timer could not be asked: The app sent an answer this page cannot read (ArchiveTaskStatus: the answer is not an object).',
    ],
  ];
  for (const [what, answer, act, text] of cases) {
    fakeBackend(answer);
    const s = createScheduleState(folder);
    await act(s);
    assert.equal(s.error.value, text, what);
    assert.equal(s.task.value, null, what);
    assert.equal(s.busy.value, false, what);
  }
  fakeBackend(() => answers.task);
  const s = createScheduleState(folder);
  await s.ask();
  assert.deepEqual(s.task.value, { installed: true, nextRun: 'Fri 2026-12-18 07:15:00 UTC', lastResult: '267011', state: 'ready' });
});

test('exclusions: patterns added, refused and removed; saved with a notice or the reason it failed', async () => {
  const s = createExclusionsState({ ...folder, exclude: ['*.tmp'] });
  const steps: Array<[string, string, string[], string]> = [
    ['', '', ['*.tmp'], 'Type a pattern first, for example *.tmp.'],
    [' *.tmp ', ' *.tmp ', ['*.tmp'], 'That pattern is already in the list.'],
    [' *.bak ', '', ['*.tmp', '*.bak'], ''],
  ];
  for (const [typed, left, list, problem] of steps) {
    s.entry.value = typed;
    s.add();
    assert.deepEqual([s.entry.value, s.list.value, s.problem.value], [left, list, problem], typed);
  }
  assert.equal(patternsChanged(['*.tmp'], s.list.value), true);
  s.remove('*.tmp');
  assert.deepEqual(s.list.value, ['*.bak']);

  const calls = fakeBackend((method) => (method === 'ArchiveFolders' ? answers.folders : answers.exclusions));
  await s.save();
  assert.deepEqual(calls[0], { method: 'ArchiveSetExclusions', args: ['f1', ['*.bak']] });
  assert.deepEqual(takeNotices(), ['Exclusions saved for Footage. They apply from the next check.']);
  fakeBackend(() => Promise.reject(new Error('a pattern is empty')));
  await s.save();
  assert.equal(s.error.value, 'The exclusions could not be saved: a pattern is empty');

  assert.equal(patternsChanged(['a', 'b'], ['a', 'b']), false);
  assert.equal(patternsChanged(['a', 'b'], ['b', 'a']), true);
});

test('exclusions: recording again is asked first, from the files or the ASC MHL history', async () => {
  const { asked, answer, ask } = operator();
  const s = createExclusionsState(folder, ask);
  const calls = fakeBackend((method) =>
    method === 'StartArchiveJob'
      ? { id: 'r', kind: 'rebuild', state: 'completed', build: { files: 3, bytes: 15 } }
      : { folders: [{ folder: { id: 'f1', name: 'Footage', root: '/footage' } }], overdue: 0 },
  );
  await s.rebuild(true);
  assert.deepEqual(methods(calls), []);
  assert.equal(
    asked[0]?.body,
    'The record of Footage is replaced by a new one made from the ASC MHL history. Open findings are dropped with the old record.',
  );
  answer.yes = true;
  await s.rebuild(false);
  assert.equal(asked[1]?.body, 'The record of Footage is replaced by a new one made from the files as they are now. Open findings are dropped with the old record.');
  assert.deepEqual(calls[0], { method: 'StartArchiveJob', args: [{ kind: 'rebuild', folderId: 'f1', fromMhl: false }] });
  assert.deepEqual(
    archiveState.outcomes.value.map((o) => [o.word, o.text]),
    [['Recorded again', 'Footage was recorded again: 3 files (15 bytes).']],
  );
});
