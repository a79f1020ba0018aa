import assert from 'node:assert/strict';
import { test } from 'node:test';
import * as api from '../../src/api/archive';
import { errorText } from '../../src/api/call';
import { ArchiveState, archiveState } from '../../src/lib/archive';
import { checkFolder } from '../../src/screens/archive/state';
import { answers } from './archive-answers';
import { fakeBackend } from './archive-bridge';

const answering = (answer: unknown, missing: string[] = []) => fakeBackend(() => answer, missing);

// One call and what the test reads of its decoded answer.
function row<T>(what: string, answer: unknown, call: () => Promise<T>, pick: (r: T) => unknown, want: unknown) {
  return async () => {
    answering(answer);
    assert.deepEqual(pick(await call()), want, what);
  };
}

test('every archive call reads what the real backend answers', async () => {
  const id = answers.folders.folders[0]!.folder.id;
  const rows = [
    row('ArchiveFolders', answers.folders, api.archiveFolders, (r) => [r.folders[0]?.folder.name, r.folders[0]?.open?.missing, r.folders[0]?.lastSeq, r.overdue], ['f', 1, 5, 0]),
    row('StartArchiveJob (queued)', answers.started, () => api.startArchiveJob({ kind: 'check', folderId: id }), (r) => [r.state, r.progress?.remainingNs], ['queued', -1]),
    row('GetArchiveJob (added)', answers.added, () => api.getArchiveJob('j'), (r) => [r.build?.folder?.id, r.build?.files, r.completedAt !== undefined], [id, 3, true]),
    row('GetArchiveJob (findings)', answers.checkedFindings, () => api.getArchiveJob('j'), (r) => [r.summary?.verdict, r.summary?.counts?.new], ['findings', 1]),
    row('CancelArchiveJob', answers.cancel, () => api.cancelArchiveJob('j'), (r) => r.cancelRequested, false),
    row('ArchiveFindings', answers.findingsMissing, () => api.archiveFindings(id, { classes: ['missing'], limit: 50 }), (r) => [r.findings[0]?.path, r.total], ['b.mov', 1]),
    row('ArchiveFindings (summary)', answers.findings, () => api.archiveFindings(id, { limit: 1 }), (r) => r.check?.files, 4),
    row('ArchiveAccept', answers.accept, () => api.archiveAccept(id, ['a.mov']), (r) => r.message, '1 change accepted into the record.'),
    row('ArchiveHistory', answers.history, () => api.archiveHistory(id, 300), (r) => [r.records[0]?.kind, r.notes], ['baseline_created', []]),
    row('ArchiveSetSchedule', answers.schedule, () => api.archiveSetSchedule(id, { every: 'week' }), (r) => [r.task.state, r.warning], ['ready', undefined]),
    row('ArchiveTaskStatus', answers.task, () => api.archiveTaskStatus(id), (r) => [r.installed, r.lastResult], [true, '267011']),
    row('ArchiveSetExclusions', answers.exclusions, () => api.archiveSetExclusions(id, []), (r) => r, undefined),
    row('ArchiveDefaultExclusions', answers.defaults, api.archiveDefaultExclusions, (r) => r.length, 13),
    row('ArchiveHasMHLHistory', answers.mhl, () => api.archiveHasMHLHistory('/footage'), (r) => r, false),
    row('ArchiveNotifyFinished', answers.notify, () => api.archiveNotifyFinished([]), (r) => r, undefined),
    row('ArchiveRemoveFolder', answers.remove, () => api.archiveRemoveFolder(id), (r) => r, undefined),
  ];
  for (const check of rows) await check();
});

test('the speed of a job that has none yet comes as null and is left out', async () => {
  answering({ ...answers.started, progress: { ...answers.started.progress, bytesPerSecond: null } });
  const job = await api.getArchiveJob('j');
  assert.equal(job.progress?.bytesPerSecond, undefined);
  assert.equal(job.progress?.filesDone, 0);
});

test('an archive answer of the wrong shape fails with the page error text naming the call and the field', async () => {
  const folder = answers.folders.folders[0]!;
  const cases: Array<[() => Promise<unknown>, unknown, string]> = [
    [() => api.archiveFolders(), { folders: {} }, 'ArchiveFolders: folders is not a list'],
    [() => api.archiveFolders(), { folders: [{ ...folder, folder: { ...folder.folder, id: 7 } }] }, 'ArchiveFolders: folders[0].folder.id is not a text'],
    [() => api.archiveFolders(), { folders: [{ ...folder, open: { missing: '1' } }] }, 'ArchiveFolders: folders[0].open.missing is not a number'],
    [() => api.getArchiveJob('j'), { ...answers.started, state: 3 }, 'GetArchiveJob: state is not a text'],
    [() => api.getArchiveJob('j'), { ...answers.started, progress: { filesDone: 'many' } }, 'GetArchiveJob: progress.filesDone is not a number'],
    [() => api.startArchiveJob({ kind: 'check', folderId: 'f' }), 'started', 'StartArchiveJob: the answer is not an object'],
    [() => api.archiveHistory('f', 1), { records: [{ seq: 1, time: 'x' }] }, 'ArchiveHistory: records[0].kind is not a text'],
    [() => api.archiveSetSchedule('f', {}), { folder: answers.exclusions }, 'ArchiveSetSchedule: task is not an object'],
    [() => api.archiveTaskStatus('f'), { installed: 'yes' }, 'ArchiveTaskStatus: installed is not true or false'],
    [() => api.archiveDefaultExclusions(), ['a', 1], 'ArchiveDefaultExclusions: [1] is not a text'],
    [() => api.archiveAccept('f', []), { accepted: 1 }, 'ArchiveAccept: message is not a text'],
  ];
  for (const [call, answer, detail] of cases) {
    answering(answer);
    const err = await call().then(
      () => assert.fail(`accepted ${JSON.stringify(answer)} (${detail})`),
      (e: unknown) => e,
    );
    assert.equal(errorText(err, ''), `The app sent an answer this page cannot read (${detail}).`);
  }
});

test('the overview: an unreadable answer and a missing archive show on the screen error line', async () => {
  const state = new ArchiveState({ sleep: async () => {}, hidden: () => false, focused: () => true });
  answering({ folders: [{ folder: { id: 'a' } }] });
  await state.refresh();
  const shown = () => state.overview.value;
  assert.equal(state.error.value, 'The watched folders could not be read');
  assert.equal(shown(), null);
  answering(answers.folders);
  await state.refresh();
  assert.equal(state.error.value, '');
  assert.equal(shown()?.folders.length, 1);
  answering(null, ['ArchiveFolders']);
  await state.refresh();
  assert.equal(state.error.value, 'Archive checks are available in the installed desktop app.');
});

test('a job answer of the wrong shape: a start says why, a poll ends the following', async () => {
  answering({ id: 'j', kind: 'check' });
  await checkFolder('f1', 'Footage');
  assert.equal(
    archiveState.actionError.value,
    'Footage could not be checked: The app sent an answer this page cannot read (StartArchiveJob: state is not a text).',
  );

  const state = new ArchiveState({ sleep: async () => {}, hidden: () => false, focused: () => true });
  fakeBackend((method) => {
    if (method === 'StartArchiveJob') return { id: 'j', kind: 'check', state: 'running' };
    if (method === 'GetArchiveJob') return { id: 'j', kind: 'check', state: 'running', progress: [] };
    return answers.folders;
  });
  const final = await state.startJob({ kind: 'check', folderId: 'f1' }, 'Footage');
  assert.equal(final?.state, 'failed');
  assert.equal(final?.error, 'The operation could not be followed');
  assert.equal(state.jobRunning(), false);
});
