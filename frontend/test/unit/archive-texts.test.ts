import assert from 'node:assert/strict';
import { test } from 'node:test';
import type { WatchedFolder } from '../../src/api/archive';
import { formatTime } from '../../src/lib/formats';
import { taskResultWords } from '../../src/lib/verdicts';
import {
  classFilters,
  draftOf,
  folderState,
  historyDetail,
  historyTitle,
  nameFromRoot,
  outcomesVerdict,
  patternLines,
  patternProblem,
  scheduleChanged,
  scheduleOf,
  scheduleSavedText,
  scheduleText,
  shownClasses,
  shownHistory,
} from '../../src/screens/archive/texts';

test('schedules told in words', () => {
  const cases: Array<[Parameters<typeof scheduleText>[0], string]> = [
    [{ every: 'day', at: '02:00' }, 'Every day at 02:00'],
    [{ every: 'day' }, 'Every day at 02:00'],
    [{ every: 'week', at: '07:15', weekday: 5 }, 'Every Friday at 07:15'],
    [{ every: 'week', at: '23:59' }, 'Every Sunday at 23:59'],
    [{ every: 'month', at: '04:30', day: 28 }, 'On day 28 of every month at 04:30'],
    [{}, 'No schedule'],
    [undefined, 'No schedule'],
  ];
  for (const [s, text] of cases) assert.equal(scheduleText(s), text, JSON.stringify(s));
});

test('an unchanged schedule is not offered for saving; switching off sends an empty schedule', () => {
  const saved = { every: 'week', at: '07:15', weekday: 5 };
  const draft = draftOf(saved);
  assert.equal(scheduleChanged(saved, draft), false);
  assert.equal(scheduleChanged(saved, { ...draft, at: '07:16' }), true);
  assert.equal(scheduleChanged(saved, { ...draft, weekday: 4 }), true);
  assert.deepEqual(scheduleOf({ ...draft, on: false }), {});
  assert.equal(scheduleChanged(saved, { ...draft, on: false }), true);

  const none = draftOf({});
  assert.deepEqual(none, { on: false, every: 'day', at: '02:00', weekday: 1, day: 1 });
  assert.equal(scheduleChanged({}, none), false, 'nothing to save while off');
  assert.equal(scheduleChanged(undefined, { ...none, every: 'month' }), false, 'rhythm without the switch is no change');
  assert.deepEqual(scheduleOf({ ...none, on: true }), { every: 'day', at: '02:00' });
  assert.deepEqual(scheduleOf({ ...none, on: true, every: 'week', weekday: 5, at: '07:15' }), {
    every: 'week',
    at: '07:15',
    weekday: 5,
  });
  assert.deepEqual(scheduleOf({ ...none, on: true, every: 'month', day: 3 }), { every: 'month', at: '02:00', day: 3 });
  // Fields another rhythm left behind do not count as a change.
  assert.equal(scheduleChanged({ every: 'day', at: '02:00' }, { ...draftOf({ every: 'day', at: '02:00' }), weekday: 3 }), false);
});

test('schedule notices name the systemd user timer', () => {
  assert.equal(scheduleSavedText('Masters', { every: 'day', at: '02:00' }), 'Schedule saved for Masters: Every day at 02:00.');
  assert.equal(
    scheduleSavedText('Masters', {}),
    'The scheduled check of Masters is off and its systemd user timer was removed.',
  );
});

test('task results in words', () => {
  const cases: Array<[string | number | undefined, string]> = [
    [0, 'the last check found nothing wrong'],
    ['0', 'the last check found nothing wrong'],
    [1, 'the last check stopped with an error'],
    ['2', 'the last check found problems'],
    [5, 'the last check was incomplete or the drive was not connected'],
    ['267011', 'it has not run yet'],
    ['0x41303', 'it has not run yet'],
    ['0X41303', 'it has not run yet'],
    [267009, 'it is running now'],
    ['0x41301', 'it is running now'],
    [42, 'it last finished with code 42'],
    ['0x1', 'the last check stopped with an error'],
  ];
  for (const [code, words] of cases) assert.equal(taskResultWords(code), words, String(code));
});

function folder(extra: Partial<WatchedFolder>): WatchedFolder {
  return { folder: { id: 'a', name: 'A', root: '/a' }, ...extra };
}

test('folder state: the first that applies', () => {
  const clean = { verdict: 'clean', complete: true, finishedAt: '2026-01-01T00:00:00Z' };
  const cases: Array<[Partial<WatchedFolder>, boolean, string]> = [
    [{ problem: 'the drive is missing', running: { since: 'x' } }, true, 'Checking now'],
    [{ problem: 'the drive is missing', running: { since: 'x' } }, false, 'A check is running'],
    [{ problem: 'the drive is missing', open: { possiblyCorrupted: 1 } }, false, 'Cannot be checked'],
    [{ open: { possiblyCorrupted: 1, changed: 2 }, overdue: true }, false, 'Possibly corrupted'],
    [{ open: { missing: 1 }, lastRan: { verdict: 'not_available' } }, false, 'Findings waiting'],
    [{ open: { unreadable: 3 }, lastRan: { verdict: 'not_available' } }, false, 'Not connected'],
    [{ lastRan: { verdict: 'incomplete', complete: false }, interrupted: 'x' }, false, 'Incomplete'],
    [{ lastRan: clean, interrupted: '2026-01-01T00:00:00Z', overdue: true }, false, 'Did not finish'],
    [{ lastRan: clean, overdue: true }, false, 'Overdue'],
    [{ lastRan: clean }, false, 'Clean'],
    [{ lastRan: { verdict: 'findings', complete: true } }, false, 'Nothing waiting'],
    [{}, false, 'Never checked'],
  ];
  for (const [extra, here, label] of cases) assert.equal(folderState(folder(extra), here).label, label, label);
  assert.equal(folderState(folder({}), false).detail, 'Check it once to see that the record and the folder agree.');
  assert.equal(folderState(folder({ lastRan: { verdict: 'incomplete', complete: false } }), false).detail, 'This is not a clean result.');
});

test('a running check names its start in local time, not the raw time the backend sent', () => {
  const since = '2026-12-15T22:41:09.183282305Z';
  const running = { since, via: 'command line', by: 'root' };
  const detail = folderState(folder({ running }), false).detail;
  assert.equal(detail, `${formatTime(since)} · command line, root`);
  assert.ok(!detail?.includes('T22:41'), detail);
  // A start that is not a time is left out rather than shown as it came.
  assert.equal(folderState(folder({ running: { since: 'x', via: 'window' } }), false).detail, 'window');
});

test('class filters and the classes shown', () => {
  const counts = { changed: 1, missing: 2, links: 4 };
  assert.deepEqual(
    classFilters(counts).map((f) => [f.id, f.label, f.count]),
    [
      ['all', 'All', 7],
      ['missing', 'Missing', 2],
      ['changed', 'Changed', 1],
      ['link', 'Links, not followed', 4],
    ],
  );
  assert.deepEqual(
    shownClasses(counts, 'all').map((c) => c.id),
    ['missing', 'changed', 'link'],
  );
  assert.deepEqual(
    shownClasses(counts, 'changed').map((c) => c.id),
    ['changed'],
  );
  assert.deepEqual(shownClasses(counts, 'new'), []);
});

test('history titles and details', () => {
  const check = (trigger: string, verdict: string, complete = true) =>
    historyTitle({ kind: 'check_finished', check: { trigger, verdict, complete } });
  assert.equal(check('scheduled', 'clean'), 'Scheduled check: all good');
  assert.equal(check('desktop app', 'findings'), 'Checked from the app: problems found');
  assert.equal(check('command line', 'incomplete', false), 'Checked from the command line: incomplete');
  assert.equal(check('scheduled', 'not_available', false), 'Scheduled check: drive not connected');
  assert.equal(historyTitle({ kind: 'baseline_created', by: 'ann' }), 'Record made by ann');
  assert.equal(historyTitle({ kind: 'accept', paths: ['a', 'b'] }), 'Accepted 2 files');
  assert.equal(historyTitle({ kind: 'accept', upserts: [{ p: 'a' }], deletes: ['b'] }), 'Accepted 2 files');
  assert.equal(historyTitle({ kind: 'accept_folder', paths: ['Day 1'] }), 'Accepted everything under Day 1');
  // Paths and patterns from the record stand as names from disk do; its
  // sentences have their hiding characters written as escapes.
  assert.equal(historyTitle({ kind: 'accept_folder', paths: ['Day\u202e1'] }), 'Accepted everything under "Day\\u202e1"');
  assert.equal(historyTitle({ kind: 'exclude', by: 'ed\u200bit' }), 'Changed the exclusions by ed\\u200bit');
  assert.equal(historyDetail({ kind: 'exclude', patterns: ['*.tmp', '*\u2066x\u2069.mov'] }), 'Left out: *.tmp, "*\\u2066x\\u2069.mov"');
  assert.equal(
    historyDetail({ kind: 'accept_folder', note: '1 change under Day\u202e1 accepted into the record.' }),
    '1 change under Day\\u202e1 accepted into the record.',
  );
  assert.equal(historyTitle({ kind: 'accept_folder', paths: [''] }), 'Accepted everything in the folder');
  assert.equal(historyTitle({ kind: 'accept_move' }), 'Accepted a move');
  assert.equal(historyTitle({ kind: 'unwatch', paths: ['x'] }), 'Stopped watching 1 file');
  assert.equal(historyTitle({ kind: 'exclude' }), 'Changed the exclusions');
  assert.equal(historyTitle({ kind: 'schedule' }), 'Changed the schedule');
  assert.equal(historyTitle({ kind: 'mhl_generation' }), 'Added an ASC MHL generation');
  assert.equal(historyDetail({ kind: 'exclude', patterns: ['*.tmp', '.DS_Store'] }), 'Left out: *.tmp, .DS_Store');
  assert.equal(historyDetail({ kind: 'exclude', patterns: [] }), 'Nothing is left out.');
  assert.equal(
    historyDetail({ kind: 'accept', paths: ['1', '2', '3', '4', '5', '6', '7'] }),
    '1, 2, 3, 4, 5 and 2 more',
  );
  assert.equal(historyDetail({ kind: 'check_finished', check: { message: 'All 3 files are unchanged.' } }), 'All 3 files are unchanged.');
  assert.deepEqual(
    shownHistory([
      { seq: 1, kind: 'baseline_created' },
      { seq: 2, kind: 'check_started' },
      { seq: 3, kind: 'check_finished' },
    ]).map((r) => r.seq),
    [3, 1],
  );
});

test('one verdict over several checked folders', () => {
  const o = (tone: 'danger' | 'warning' | 'success', name: string) => ({ folderId: name, name, tone, word: '', text: `${name} text` });
  assert.equal(outcomesVerdict([]), null);
  assert.deepEqual(outcomesVerdict([o('warning', 'A')]), { tone: 'warning', text: 'A text' });
  assert.deepEqual(outcomesVerdict([o('success', 'A'), o('success', 'B')]), {
    tone: 'success',
    text: 'All 2 folders checked are clean.',
  });
  assert.deepEqual(outcomesVerdict([o('success', 'A'), o('warning', 'B'), o('danger', 'C')]), {
    tone: 'danger',
    text: 'Checked 3 folders. 2 need a look.',
  });
  assert.equal(outcomesVerdict([o('success', 'A'), o('warning', 'B')])!.text, 'Checked 2 folders. 1 needs a look.');
});

test('add form helpers', () => {
  assert.equal(nameFromRoot('/media/raid/Show A/'), 'Show A');
  assert.equal(nameFromRoot('/media/raid/back\\slash'), 'back\\slash');
  // Longer than the name rule allows: cut after the last whole character
  // that fits, counted in bytes of UTF-8 as the backend counts them.
  const utf8 = (s: string) => Buffer.byteLength(s, 'utf8');
  const long: Array<[string, string]> = [
    ['a'.repeat(120), 'a'.repeat(120)],
    ['a'.repeat(204), 'a'.repeat(120)],
    ['a'.repeat(119) + 'é', 'a'.repeat(119)],
    ['a'.repeat(118) + 'é' + 'b', 'a'.repeat(118) + 'é'],
    ['a'.repeat(118) + '日', 'a'.repeat(118)],
    ['a'.repeat(117) + '🎬' + 'b', 'a'.repeat(117)],
    ['日'.repeat(70), '日'.repeat(40)],
    ['a'.repeat(115) + ' '.repeat(10) + 'b', 'a'.repeat(115)],
    // A letter keeps its combining accent, an emoji its joined parts: the
    // cut falls before them, never between.
    ['a'.repeat(119) + 'e\u0301', 'a'.repeat(119)],
    ['a'.repeat(117) + 'e\u0301' + 'b', 'a'.repeat(117) + 'e\u0301'],
    ['a'.repeat(116) + 'e\u0301\u0323', 'a'.repeat(116)],
    ['a'.repeat(112) + '\u{1F469}\u200D\u{1F3AC}', 'a'.repeat(112)],
    ['a'.repeat(113) + '\u{1F1E9}\u{1F1EA}', 'a'.repeat(113)],
    // A single character longer than the whole name is cut between its code
    // points rather than leave no name.
    ['e' + '\u0301'.repeat(70), 'e' + '\u0301'.repeat(59)],
  ];
  for (const [last, want] of long) {
    const got = nameFromRoot(`/media/raid/${last}`);
    assert.equal(got, want, `${utf8(last)} bytes`);
    assert.ok(utf8(got) <= 120 && !got.includes('\ufffd'));
  }
  assert.deepEqual(patternLines('*.tmp\r\n\n  .DS_Store  \n'), ['*.tmp', '.DS_Store']);
  assert.equal(patternProblem('  ', []), 'Type a pattern first, for example *.tmp.');
  assert.equal(patternProblem('*.tmp', ['*.tmp']), 'That pattern is already in the list.');
  assert.equal(patternProblem('*.bak', ['*.tmp']), '');
});
