// The copy screen's state against a backend of the test's own. The state is
// one per page, so these tests follow one screen through its life in order.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { notices } from '../../src/lib/notices';
import * as run from '../../src/screens/copy/run-state';
import * as copy from '../../src/screens/copy/state';
import {
  copyCheckAnswer,
  driveAnswer,
  fakeBridge,
  finishedQueue,
  presetAnswer,
  previewAnswer,
  runningQueue,
  settle,
} from './fake-bridge';
import { FakeTimers } from './fake-timers';

const clock = new FakeTimers();
copy.outside.timers = clock;
const asked: string[] = [];
let answer = true;
copy.outside.confirm = async (options) => {
  asked.push(options.title);
  return answer;
};
copy.outside.selectFolder = async () => '';

const backend = fakeBridge();
const unreadable = (method: string, detail: string) => `The app sent an answer this page cannot read (${method}: ${detail}).`;
const shown = () => notices.list.value.map((n) => n.text);

function clearNotices(): void {
  for (const n of notices.list.value) notices.withdraw(n.id);
}

after(clearNotices);

test('opening reads the settings, presets and drives; an unreadable preset list is said and left empty', async () => {
  backend.answers.CopySettings = () => ({
    details: { project: 'Feature', client: '', operator: '', note: '' },
    reportFolder: '',
    defaultReportFolder: '/home/op/Reports',
    namingTemplate: 'label',
    algorithms: ['xxh64', 'md5'],
    writeMhl: true,
  });
  backend.answers.NamingPresets = () => [{ name: 'label', template: '{label}', description: 'The card name' }];
  backend.answers.CopyPresets = () => ({ presets: [] });
  backend.answers.ListDrives = () => [driveAnswer('/media/card', { label: 'CARD' })];
  backend.answers.SaveCopySettings = () => null;
  run.resumeQueue();
  await copy.openScreen();
  await settle();
  assert.equal(copy.settingsLoaded.value, true);
  assert.equal(copy.settings.value.details.project, 'Feature');
  assert.deepEqual(copy.settings.value.algorithms, ['xxh64', 'md5']);
  assert.equal(copy.customNaming.value, false, 'label is a naming preset');
  assert.deepEqual(copy.drives.value?.map((d) => d.label), ['CARD']);
  assert.deepEqual(copy.presets.value, []);
  assert.deepEqual(shown(), [unreadable('CopyPresets', 'the answer is not a list')]);
  clearNotices();
  // The settings read on opening are not sent back.
  clock.tick(1000);
  assert.deepEqual(backend.called('SaveCopySettings'), []);
});

test('the drive list: a failure in the screen own words, an unreadable answer as the page text', async () => {
  backend.answers.ListDrives = () => {
    throw new Error('udisks is not running');
  };
  await copy.listDrives();
  assert.deepEqual(copy.drives.value, []);
  assert.equal(copy.drivesError.value, 'The drives could not be listed');
  backend.answers.ListDrives = () => [{ root: '/media/card' }];
  await copy.listDrives();
  assert.equal(copy.drivesError.value, unreadable('ListDrives', '[0].label is not a text'));
  backend.answers.ListDrives = () => [driveAnswer('/media/card', { label: 'CARD' }), driveAnswer('/media/backup')];
  await copy.listDrives();
  assert.equal(copy.drivesError.value, '');
  assert.equal(copy.destinationName('/media/card/'), 'CARD');
  assert.equal(copy.destinationName('/media/backup'), 'backup');
});

test('the plan is checked once cards and a drive are chosen; an unreadable check says so and blocks', async () => {
  backend.answers.CheckCopy = () => ({ ...copyCheckAnswer(), destinations: 'none' });
  backend.answers.PreviewFolderNames = () => previewAnswer();
  copy.takeDrop('copy-cards', { x: 0, y: 0, items: [{ path: '/m/A001', isDir: true }] });
  copy.takeDrop('copy-destinations', { x: 0, y: 0, items: [{ path: '/b1', isDir: true }] });
  assert.deepEqual(copy.cards.value.map((c) => c.sources), [['/m/A001']]);
  assert.deepEqual(copy.destinations.value, ['/b1']);
  assert.equal(copy.checkPending.value, true);
  clock.tick(400);
  await settle();
  assert.equal(copy.checkPending.value, false);
  assert.equal(copy.check.peek(), null);
  assert.equal(copy.checkError.value, unreadable('CheckCopy', 'destinations is not a list'));

  backend.answers.CheckCopy = () => {
    throw new Error('permission denied');
  };
  copy.recheck();
  clock.tick(400);
  await settle();
  assert.equal(copy.checkError.value, 'The drives could not be checked');

  backend.answers.CheckCopy = () => copyCheckAnswer();
  copy.recheck();
  clock.tick(400);
  await settle();
  assert.equal(copy.checkError.value, '');
  assert.equal(copy.check.value?.ok, true);
  assert.equal(copy.preview.value?.cards[0]?.folders[0]?.destinations[0]?.path, '/b1/A001');
  const [plan] = backend.called('CheckCopy').at(-1) ?? [];
  assert.deepEqual(plan, copy.plan.value);
});

test('presets: a name is needed, an unreadable answer is said in the dialog, a saved one is chosen', async () => {
  assert.equal(await copy.savePreset('  '), false);
  assert.equal(copy.presetProblem.value, 'Enter a preset name.');
  backend.answers.SaveCopyPreset = () => ({ id: 'p1' });
  assert.equal(await copy.savePreset('Day 1'), false);
  assert.equal(copy.presetProblem.value, unreadable('SaveCopyPreset', 'the answer is not a list'));
  assert.equal(copy.presetSaving.value, false);
  copy.beginPresetSave();
  assert.equal(copy.presetProblem.value, '');

  backend.answers.SaveCopyPreset = (sent) => [{ ...presetAnswer('p1', 'Day 1'), ...(sent as object), id: 'p1' }];
  assert.equal(await copy.savePreset('Day 1'), true);
  assert.equal(copy.chosenPreset.value?.id, 'p1');
  assert.equal(copy.presetChanged.value, false);
  const [sent] = backend.called('SaveCopyPreset').at(-1) ?? [];
  assert.deepEqual(Object.keys(sent as object).sort(), [
    'algorithms',
    'details',
    'failOnConflict',
    'id',
    'name',
    'namingTemplate',
    'reportFolder',
    'writeMhl',
  ]);
  copy.editSettings({ reportFolder: '/elsewhere' });
  assert.equal(copy.presetChanged.value, true);

  answer = false;
  await copy.deletePreset();
  assert.equal(copy.chosenPreset.value?.id, 'p1', 'kept when the question is answered no');
  answer = true;
  backend.answers.DeleteCopyPreset = () => {
    throw new Error('the presets could not be saved: read-only file system');
  };
  await copy.deletePreset();
  assert.ok(shown().includes('the presets could not be saved: read-only file system'));
  backend.answers.DeleteCopyPreset = () => [];
  await copy.deletePreset();
  assert.equal(copy.chosenPreset.value, null);
  assert.deepEqual(copy.presets.value, []);
  assert.deepEqual(asked, ["Delete preset 'Day 1'?", "Delete preset 'Day 1'?", "Delete preset 'Day 1'?"]);
  copy.editSettings({ reportFolder: '' });
  clearNotices();
});

test('a start that fails says why and stays in the setup', async () => {
  backend.answers.StartCopyQueue = () => {
    throw new Error('/b1 is not writable');
  };
  await run.startCopy();
  assert.equal(run.actionError.value, '/b1 is not writable');
  assert.equal(run.starting.value, false);
  delete backend.answers.StartCopyQueue;
  await run.startCopy();
  assert.equal(run.actionError.value, 'The copy could not be started');
  backend.answers.StartCopyQueue = () => ({ id: 'q1', state: 'running' });
  await run.startCopy();
  assert.equal(run.actionError.value, unreadable('StartCopyQueue', 'cancelRequested is not true or false'));
  assert.equal(copy.stage.value, 'setup');
});

test('during a run an unreadable reading is said on the run view, following goes on, and the result is shown', async () => {
  backend.answers.StartCopyQueue = () => runningQueue();
  await run.startCopy();
  assert.equal(run.actionError.value, '');
  assert.equal(copy.stage.value, 'run');
  assert.equal(run.queue.value?.progress?.filesDone, 1);
  assert.deepEqual(run.startedPlan.value, copy.plan.value);
  const [start] = backend.called('StartCopyQueue').at(-1) ?? [];
  assert.deepEqual(start, { ...copy.plan.value, details: copy.settings.value.details });

  // Drops count only in the setup.
  copy.takeDrop('copy-cards', { x: 0, y: 0, items: [{ path: '/m/B001', isDir: true }] });
  assert.equal(copy.cards.value.length, 1);

  backend.answers.GetCopyQueue = () => ({ ...runningQueue(), jobs: {} });
  clock.tick(400);
  await settle();
  assert.equal(run.runError.value, unreadable('GetCopyQueue', 'jobs is not a list'));
  assert.equal(copy.stage.value, 'run', 'the run view stays, with the text');

  // A failed call is only tried again.
  backend.answers.GetCopyQueue = () => {
    throw new Error('bridge hiccup');
  };
  clock.tick(400);
  await settle();
  assert.equal(backend.called('GetCopyQueue').length, 2);

  backend.answers.GetCopyQueue = () => ({ ...runningQueue(), progress: { ...runningQueue().progress, filesDone: 2 } });
  clock.tick(400);
  await settle();
  assert.equal(run.runError.value, '');
  assert.equal(run.queue.value?.progress?.filesDone, 2);
  assert.deepEqual(run.queueReading(run.queue.value!), {
    percent: 22.5,
    filesDone: 2,
    filesTotal: 3,
    bytesDone: 1000,
    bytesTotal: 3000,
    phase: 'copying',
    bytesPerSecond: 5000000,
    secondsRemaining: -1,
  });

  backend.answers.StopCopyQueueAfterCurrent = (id, on) => ({ ...runningQueue(id as string), stopAfterCurrent: on });
  await run.stopAfterCurrent(true);
  assert.equal(run.queue.value?.stopAfterCurrent, true);
  assert.deepEqual(backend.called('StopCopyQueueAfterCurrent'), [['q1', true]]);

  backend.answers.GetCopyQueue = () => finishedQueue();
  clock.tick(400);
  await settle();
  assert.equal(copy.stage.value, 'result');
  assert.equal(run.queue.value?.jobs[0]?.state, 'verified');
  assert.deepEqual(run.resultFacts(run.queue.value!, run.startedPlan.value), {
    mhlAsked: true,
    algorithms: ['xxh64', 'md5'],
    destinations: 1,
  });
  // Following ends with the verdict.
  clock.tick(4000);
  await settle();
  assert.equal(backend.called('GetCopyQueue').length, 4);
});

test('the result: its summary on the clipboard, opening what it made, and a new copy', async () => {
  const written: string[] = [];
  copy.outside.writeClipboard = async (value) => void written.push(value);
  await run.copyResultSummary();
  assert.match(written[0] ?? '', /^PASSED · Tallyvane verified offload\n1 card · 3 files · /);
  assert.ok(shown().includes('Copy summary is on the clipboard.'));

  backend.answers.OpenFolder = () => {
    throw new Error('no file manager');
  };
  await run.openFolder('/b1/A001');
  assert.ok(shown().includes('no file manager'));
  delete backend.answers.OpenOutput;
  await run.openReport('/r/A001.pdf');
  assert.ok(shown().includes('Opening files needs the installed desktop app.'), 'outside the app the screen says why it could not');
  clearNotices();

  run.leaveResult(true);
  assert.equal(copy.stage.value, 'setup');
  assert.equal(run.queue.value, null);
  assert.equal(copy.cards.value.length, 1, 'the cards stay for another copy');
  run.leaveResult(false);
  assert.deepEqual(copy.cards.value, []);
});

test('cancelling asks first; an unreadable answer is said and the run view keeps its reading', async () => {
  backend.answers.StartCopyQueue = () => runningQueue('q2');
  copy.addSource('/m/A001');
  await run.startCopy();
  assert.equal(copy.stage.value, 'run');
  answer = false;
  await run.cancelCopy();
  assert.deepEqual(backend.called('CancelCopyQueue'), []);
  answer = true;
  backend.answers.CancelCopyQueue = () => ({ id: 'q2' });
  await run.cancelCopy();
  assert.ok(shown().includes(unreadable('CancelCopyQueue', 'state is not a text')));
  assert.equal(run.queue.value?.cancelRequested, false);
  backend.answers.CancelCopyQueue = (id) => ({ ...runningQueue(id as string), cancelRequested: true });
  await run.cancelCopy();
  assert.equal(run.queue.value?.cancelRequested, true);
  assert.equal(asked.at(-1), 'Cancel this copy?');
  backend.answers.GetCopyQueue = () => ({ ...finishedQueue('q2'), state: 'cancelled' });
  clock.tick(400);
  await settle();
  assert.equal(copy.stage.value, 'result');
  run.leaveResult(false);
  clearNotices();
});

test('a path that is not UTF-8 is refused as a card or a backup drive, named once in its quoted form', async () => {
  // The page writer's form of /media/x/bad\xff: the bytes escaped, in quotes.
  const quoted = '"/media/x/bad\\xff"';
  const said = `The path ${quoted} is not valid UTF-8 and cannot be used from the window.`;
  copy.cards.value = [];
  copy.destinations.value = [];
  const fake = copy.outside.selectFolder;
  const { selectFiles, selectFolder } = await import('../../src/lib/dialogs');
  copy.outside.selectFolder = selectFolder;
  copy.outside.selectFiles = selectFiles;
  backend.answers.SelectFolder = () => quoted;
  backend.answers.SelectFiles = () => [quoted];
  const ways: Array<[string, () => unknown]> = [
    ['a drive tile as a card', () => copy.addSource(quoted, 'bad')],
    ['a drive tile as a backup drive', () => copy.addDestination(quoted)],
    ['a folder chosen as a card', () => copy.chooseSourceFolder()],
    ['files chosen as cards', () => copy.chooseSourceFiles()],
    ['a folder chosen as a backup drive', () => copy.chooseDestinationFolder()],
  ];
  for (const [way, act] of ways) {
    clearNotices();
    await act();
    assert.deepEqual(copy.cards.value, [], way);
    assert.deepEqual(copy.destinations.value, [], way);
    assert.deepEqual(shown(), [said], way);
  }
  // The rest of a choice is taken as usual.
  clearNotices();
  backend.answers.SelectFiles = () => [quoted, '/media/x/A001.MOV'];
  await copy.chooseSourceFiles();
  assert.deepEqual(copy.cards.value.map((c) => c.sources), [['/media/x/A001.MOV']]);
  assert.deepEqual(shown(), [said]);
  copy.cards.value = [];
  copy.outside.selectFolder = fake;
  // A typed path is text as the person wrote it, quotes and all.
  clearNotices();
  copy.typedPath.value = '"/media/x/A002"';
  copy.addTypedSource();
  assert.deepEqual(copy.cards.value.map((c) => c.sources), [['"/media/x/A002"']]);
  assert.deepEqual(shown(), []);
  copy.cards.value = [];
});
