import assert from 'node:assert/strict';
import { test } from 'node:test';
import type { WatchedFolder } from '../../src/api/archive';
import { archiveState, checkOutcome } from '../../src/lib/archive';
import { createAddFolderState, historyDelayMs } from '../../src/screens/archive/add-state';
import {
  adding,
  addOutcome,
  cancelJob,
  checkFolder,
  detailError,
  openFolder,
  rebuildOutcome,
  removeFolder,
  selectedFolder,
  settleSelection,
  startAdding,
} from '../../src/screens/archive/state';
import { answers } from './archive-answers';
import { fakeBackend, held, methods, operator, settled, takeNotices } from './archive-bridge';
import { FakeTimers } from './fake-timers';

const watched = (id: string): WatchedFolder => ({ folder: { id, name: id.toUpperCase(), root: `/${id}` } });
const overviewOf = (...ids: string[]) => ({ folders: ids.map(watched), overdue: 0 });

test('add form: the default exclusions are offered, or none when they cannot be read', async () => {
  const cases: Array<[() => unknown, string]> = [
    [() => answers.defaults, answers.defaults.join('\n')],
    [() => Promise.reject(new Error('gone')), ''],
    [() => [1, 2], ''],
  ];
  for (const [answer, shown] of cases) {
    fakeBackend(answer);
    const s = createAddFolderState(new FakeTimers());
    assert.equal(s.exclusions.value, null);
    await s.loadExclusions();
    assert.equal(s.exclusions.value, shown);
  }
});

test('add form: the ASC MHL history is looked for once a typed path rests, and only for the path typed last', async () => {
  const clock = new FakeTimers();
  const answersFor: Record<string, ReturnType<typeof held<unknown>>> = {};
  const calls = fakeBackend((_m, args) => (answersFor[args[0] as string] = held<unknown>()).promise);
  const s = createAddFolderState(clock);
  s.setRoot('/foot');
  clock.tick(historyDelayMs - 1);
  s.setRoot('/footage');
  clock.tick(historyDelayMs - 1);
  assert.deepEqual(calls, [], 'nothing asked while typing');
  clock.tick(1);
  assert.deepEqual(calls, [{ method: 'ArchiveHasMHLHistory', args: ['/footage'] }]);

  // Typing on while the answer is on its way: that answer no longer counts.
  s.setRoot('/footage/Day 1');
  answersFor['/footage']!.settle(true);
  await settled();
  assert.equal(s.hasHistory.value, false);
  clock.tick(historyDelayMs);
  answersFor['/footage/Day 1']!.settle(true);
  await settled();
  assert.equal(s.hasHistory.value, true);

  // A new path forgets the history at once; an empty one asks nothing.
  s.setRoot('  ');
  assert.equal(s.hasHistory.value, false);
  clock.tick(historyDelayMs * 4);
  assert.equal(calls.length, 2);

  // A wrong answer counts as no history.
  s.setRoot('/other');
  clock.tick(historyDelayMs);
  answersFor['/other']!.settle('yes');
  await settled();
  assert.equal(s.hasHistory.value, false);

  // A closed form asks nothing more.
  s.setRoot('/later');
  s.dispose();
  clock.tick(historyDelayMs);
  assert.equal(calls.length, 3);
});

test('add form: a dropped folder becomes its folder, a dropped file is refused', () => {
  fakeBackend(() => false);
  const s = createAddFolderState(new FakeTimers());
  s.dropped([{ path: '/footage/clip.mov', isDir: false }]);
  assert.equal(s.error.value, 'Drop a folder here, not a file.');
  assert.equal(s.root.value, '');
  s.dropped([{ path: '/footage', isDir: true }]);
  assert.deepEqual([s.error.value, s.root.value], ['', '/footage']);
  s.dropped([]);
  assert.equal(s.root.value, '/footage');
  s.dispose();
});

test('add form: sends the folder with its name, exclusions and source, and opens it when recorded', async () => {
  const s = createAddFolderState(new FakeTimers());
  await s.submit();
  assert.equal(s.error.value, 'Choose the folder to watch.');

  const id = answers.added.build.folder.id;
  const calls = fakeBackend((method) =>
    method === 'StartArchiveJob' ? answers.added : { ...answers.folders, folders: [{ ...answers.folders.folders[0]!, folder: { ...answers.folders.folders[0]!.folder, id } }] },
  );
  s.root.value = ' /footage/Day 1/ ';
  s.exclusions.value = '*.tmp\n\n  .DS_Store \n';
  s.hasHistory.value = true;
  s.fromMhl.value = false;
  startAdding();
  await s.submit();
  assert.equal(s.error.value, '');
  assert.deepEqual(calls[0], {
    method: 'StartArchiveJob',
    args: [{ kind: 'add', spec: { name: 'Day 1', root: '/footage/Day 1/', exclude: ['*.tmp', '.DS_Store'], fromMhl: false, schedule: {} } }],
  });
  assert.deepEqual([selectedFolder.value, adding.value], [id, false]);
  assert.deepEqual(
    archiveState.outcomes.value.map((o) => [o.word, o.text]),
    [['Recorded', 'Day 1 is now watched: 3 files (15 bytes) recorded.']],
  );

  // A refused start shows on the screen's error line.
  fakeBackend(() => Promise.reject(new Error('the folder is already watched')));
  s.name.value = 'Day one';
  await s.submit();
  assert.equal(archiveState.actionError.value, 'The folder could not be added: the folder is already watched');
});

test('add and rebuild outcomes in words', () => {
  const job = (extra: Record<string, unknown>) => ({ id: 'j', kind: 'add', state: 'completed', ...extra });
  const adds: Array<[Record<string, unknown>, string, string]> = [
    [{ state: 'cancelled' }, 'Cancelled', 'Adding F was cancelled. Nothing was saved.'],
    [{ state: 'failed', error: 'not a folder' }, 'Not added', 'F could not be added: not a folder'],
    [{ state: 'failed', error: ' ' }, 'Not added', 'F could not be added: no result'],
    [{ build: { folder: { id: 'x' }, files: 1, bytes: 2048 } }, 'Recorded', 'F is now watched: 1 file (2.0 kB) recorded.'],
    [
      { build: { files: 4, bytes: 10, counts: { unreadable: 2, onlineOnly: 1 } } },
      'Partly recorded',
      'F is now watched: 4 files (10 bytes) recorded. Not recorded: 2 files could not be read, 1 file is online only.',
    ],
  ];
  for (const [extra, word, text] of adds) {
    const o = addOutcome(job(extra), 'F');
    assert.deepEqual([o.word, o.text], [word, text], JSON.stringify(extra));
  }
  assert.equal(addOutcome(job({ build: { folder: { id: 'x' } } }), 'F').folderId, 'x');
  const rebuilds: Array<[Record<string, unknown>, string, string]> = [
    [{ state: 'cancelled' }, 'Cancelled', 'Recording F again was cancelled. The previous record is kept.'],
    [{ state: 'failed' }, 'Failed', 'F could not be recorded again: no result'],
    [{ build: { files: 2, bytes: 0 } }, 'Recorded again', 'F was recorded again: 2 files (0 bytes).'],
  ];
  for (const [extra, word, text] of rebuilds) {
    const o = rebuildOutcome(job({ kind: 'rebuild', ...extra }), 'x', 'F');
    assert.deepEqual([o.word, o.text, o.folderId], [word, text, 'x'], JSON.stringify(extra));
  }
});

test('selection: a folder gone closes; a wide window opens the first unless the add form is shown', () => {
  const cases: Array<[string | null, boolean, boolean, string[], string | null]> = [
    ['b', false, false, ['a', 'b'], 'b'],
    ['gone', false, false, ['a', 'b'], null],
    ['gone', true, false, ['a', 'b'], 'a'],
    [null, true, false, ['a', 'b'], 'a'],
    [null, true, true, ['a', 'b'], null],
    [null, true, false, [], null],
  ];
  for (const [selected, wide, add, ids, want] of cases) {
    selectedFolder.value = selected;
    adding.value = add;
    settleSelection(ids.map(watched), wide);
    assert.equal(selectedFolder.value, want, JSON.stringify([selected, wide, add, ids]));
  }
  adding.value = false;
});

test('removing a folder: asked first; a refusal shows in the folder, a removal closes it and drops its outcome', async () => {
  const { asked, answer, ask } = operator();
  const f = watched('a').folder;
  openFolder('a');
  let calls = fakeBackend(() => Promise.reject(new Error('the folder is being checked')));
  await removeFolder(f, ask);
  assert.deepEqual(calls, []);
  assert.equal(asked[0]?.title, "Remove 'A' from Archive?");
  answer.yes = true;
  await removeFolder(f, ask);
  assert.equal(detailError.value, 'The folder could not be removed: the folder is being checked');
  assert.equal(selectedFolder.value, 'a');

  archiveState.outcomes.value = [
    { folderId: 'a', name: 'A', tone: 'success', word: 'Clean', text: '' },
    { folderId: 'b', name: 'B', tone: 'success', word: 'Clean', text: '' },
  ];
  calls = fakeBackend((method) => (method === 'ArchiveFolders' ? overviewOf('b') : null));
  await removeFolder(f, ask);
  assert.deepEqual(methods(calls), ['ArchiveRemoveFolder']);
  assert.deepEqual([selectedFolder.value, detailError.value], [null, '']);
  assert.deepEqual(archiveState.outcomes.value.map((o) => o.folderId), ['b']);
  assert.deepEqual(takeNotices(), ['A was removed from Archive. The files on disk were not touched.']);
});

test('a check: its outcome shown, findings announced when the window is not in front, failures in words', async () => {
  const calls = fakeBackend((method) => {
    if (method === 'StartArchiveJob') return answers.checkedFindings;
    if (method === 'ArchiveFolders') return { ...overviewOf('f1') };
    return true;
  });
  await checkFolder('f1', 'Footage', () => false);
  assert.deepEqual(methods(calls), ['StartArchiveJob', 'ArchiveNotifyFinished']);
  assert.deepEqual(calls.find((c) => c.method === 'ArchiveNotifyFinished')?.args, [[answers.checkedFindings.id]]);
  assert.deepEqual(
    archiveState.outcomes.value.map((o) => [o.folderId, o.word, o.text]),
    [['f1', 'Findings waiting', answers.checkedFindings.summary.message]],
  );

  fakeBackend(() => Promise.reject(new Error('another archive operation is running; wait for it or cancel it')));
  await checkFolder('f1', 'Footage');
  assert.equal(
    archiveState.actionError.value,
    'Footage could not be checked: another archive operation is running; wait for it or cancel it',
  );

  // Cancelling a job that ended meanwhile asks nothing; a refused cancel says why.
  archiveState.job.value = { id: 'j', kind: 'check', state: 'running' };
  fakeBackend(() => Promise.reject(new Error('')));
  await cancelJob();
  assert.equal(archiveState.actionError.value, 'The operation could not be cancelled');
  archiveState.job.value = null;
});

test('a folder name that could reorder itself is shown escaped in the questions and sentences that carry it', async () => {
  const name = 'rtl\u202Egpj.exe.bin';
  const shown = '"rtl\\u202egpj.exe.bin"';
  const { asked, answer, ask } = operator();
  const f = { id: 'x', name, root: '/x' };
  fakeBackend((method) => (method === 'ArchiveFolders' ? overviewOf() : null));
  answer.yes = true;
  await removeFolder(f, ask);
  assert.equal(asked[0]?.title, `Remove ${shown} from Archive?`, 'quoted once');
  assert.deepEqual(takeNotices(), [`${shown} was removed from Archive. The files on disk were not touched.`]);
  const cancelled = { id: 'j', kind: 'add', state: 'cancelled' } as const;
  assert.equal(addOutcome(cancelled, name).text, `Adding ${shown} was cancelled. Nothing was saved.`);
  assert.equal(checkOutcome({ ...cancelled, kind: 'check' }, name).text.startsWith(`The check of ${shown} was cancelled.`), true);
});
