import assert from 'node:assert/strict';
import { test } from 'node:test';
import { AnswerError, errorText } from '../../src/api/call';
import {
  checkCopy,
  copyPresets,
  copySettings,
  defaultCopySettings,
  getCopyQueue,
  listDrives,
  namingPresets,
  previewFolderNames,
  saveCopyPreset,
  startCopyQueue,
} from '../../src/api/copy';
import { planRequest } from '../../src/screens/copy/plan';
import {
  copyCheckAnswer,
  driveAnswer,
  fakeBridge,
  finishedQueue,
  presetAnswer,
  previewAnswer,
  runningQueue,
} from './fake-bridge';

const plan = planRequest([{ name: 'A001', sources: ['/m/A001'], reel: '', card: '' }], ['/b1'], defaultCopySettings(), false, false);

test('queue answers as the backend writes them: null lists are empty, figures it cannot tell are -1', async () => {
  const backend = fakeBridge();
  backend.answers.GetCopyQueue = () => runningQueue();
  const running = await getCopyQueue('q1');
  assert.equal(running.progress?.percent, 22.5);
  assert.equal(running.progress?.secondsRemaining, -1);
  assert.deepEqual(running.progress?.destinations, [{ root: '/b1', bytesWritten: 1000, bytesVerified: 0, failed: 0 }]);
  assert.equal(running.jobs[0]?.result, undefined);

  backend.answers.GetCopyQueue = () => ({ ...runningQueue(), progress: { ...runningQueue().progress, percent: null } });
  assert.equal((await getCopyQueue('q1')).progress?.percent, -1);

  backend.answers.StartCopyQueue = () => finishedQueue();
  const finished = await startCopyQueue({ ...plan, details: defaultCopySettings().details });
  const job = finished.jobs[0]!;
  assert.equal(finished.progress, undefined);
  assert.deepEqual(job.result?.issues, []);
  assert.deepEqual(job.result?.skipped, []);
  assert.deepEqual(job.result?.folders, [{ source: '/m/A001', name: 'A001' }]);
  assert.deepEqual(job.result?.destinations?.[0]?.mhlGenerations, ['/b1/A001/ascmhl/0001_A001_2026-12-15_100000Z.mhl']);
  assert.equal(job.result?.destinations?.[0]?.mhlNotWritten, undefined);
  assert.equal(job.verdict?.word, 'PASSED');
  assert.equal(finished.summary?.files, 3);
  assert.deepEqual(backend.called('StartCopyQueue'), [[{ ...plan, details: defaultCopySettings().details }]]);
});

test('planning answers, drives and presets as the backend writes them', async () => {
  const backend = fakeBridge();
  backend.answers.CheckCopy = () => copyCheckAnswer();
  backend.answers.PreviewFolderNames = () => previewAnswer();
  backend.answers.ListDrives = () => [
    driveAnswer('/media/card', { label: 'CARD', model: 'Reader', readOnly: true }),
    driveAnswer('/', { system: true, removable: false, destinationNote: 'Linux runs from this drive.', notDestination: true }),
  ];
  backend.answers.CopyPresets = () => [presetAnswer('p1', 'Day 1')];
  backend.answers.NamingPresets = () => [{ name: 'label', template: '{label}', description: 'The card name' }];
  backend.answers.SaveCopyPreset = () => [presetAnswer('p1', 'Day 1'), presetAnswer('p2', 'Day 2')];

  const check = await checkCopy(plan);
  assert.equal(check.ok, true);
  assert.equal(check.destinations[0]?.problem, undefined);
  assert.deepEqual(check.cards, [{ index: 0, name: 'A001', files: 3, bytes: 3000, unreadable: 0 }]);
  assert.equal((await previewFolderNames(plan)).cards[0]?.folders[0]?.destinations[0]?.state, 'new');
  assert.deepEqual(backend.called('CheckCopy'), [[plan]]);

  const [card, system] = await listDrives();
  assert.equal(card?.readOnly, true);
  assert.equal(card?.notDestination, undefined);
  assert.equal(system?.notDestination, true);
  assert.equal((await copyPresets())[0]?.name, 'Day 1');
  assert.equal((await namingPresets())[0]?.template, '{label}');
  assert.deepEqual(
    (await saveCopyPreset(presetAnswer('', 'Day 2'))).map((p) => p.id),
    ['p1', 'p2'],
  );
});

test('copy settings: what the file lacks comes from the defaults; without the app, the defaults and no presets', async () => {
  const backend = fakeBridge();
  backend.answers.CopySettings = () => ({
    details: { project: 'X', client: '', operator: '', note: '' },
    reportFolder: '',
    defaultReportFolder: '/home/op/Documents/Tallyvane Reports',
    namingTemplate: '',
    algorithms: ['md5'],
    writeMhl: false,
  });
  assert.deepEqual(await copySettings(), {
    details: { project: 'X', client: '', operator: '', note: '' },
    reportFolder: '',
    defaultReportFolder: '/home/op/Documents/Tallyvane Reports',
    namingTemplate: 'label',
    algorithms: ['md5'],
    writeMhl: false,
  });
  delete backend.answers.CopySettings;
  assert.deepEqual(await copySettings(), defaultCopySettings());
  assert.deepEqual(await copyPresets(), []);
  assert.deepEqual(await namingPresets(), []);
  // The defaults are the caller's own to change.
  (await copySettings()).algorithms.push('md5');
  assert.deepEqual((await copySettings()).algorithms, ['xxh64']);
});

test('an answer of the wrong shape fails with the page error text naming the method and the field', async () => {
  const backend = fakeBridge();
  const running = runningQueue();
  const cases: Array<[string, unknown, () => Promise<unknown>, string]> = [
    ['GetCopyQueue', null, () => getCopyQueue('q1'), 'the answer is not an object'],
    ['GetCopyQueue', [], () => getCopyQueue('q1'), 'the answer is not an object'],
    ['GetCopyQueue', { ...running, jobs: null }, () => getCopyQueue('q1'), 'jobs is not a list'],
    ['GetCopyQueue', { ...running, id: 7 }, () => getCopyQueue('q1'), 'id is not a text'],
    [
      'GetCopyQueue',
      { ...running, jobs: [{ ...running.jobs[0], state: 2 }] },
      () => getCopyQueue('q1'),
      'jobs[0].state is not a text',
    ],
    [
      'GetCopyQueue',
      { ...running, progress: { ...running.progress, filesDone: '1' } },
      () => getCopyQueue('q1'),
      'progress.filesDone is not a number',
    ],
    ['StartCopyQueue', 'started', () => startCopyQueue({ ...plan, details: defaultCopySettings().details }), 'the answer is not an object'],
    ['ListDrives', {}, () => listDrives(), 'the answer is not a list'],
    ['ListDrives', [driveAnswer('/m', { ready: 'yes' })], () => listDrives(), '[0].ready is not true or false'],
    ['CheckCopy', { ...copyCheckAnswer(), ok: 'true' }, () => checkCopy(plan), 'ok is not true or false'],
    ['PreviewFolderNames', { cards: [{ index: 0, name: 'A001' }] }, () => previewFolderNames(plan), 'cards[0].folders is not a list'],
    ['CopyPresets', [{ ...presetAnswer('p1', 'Day 1'), algorithms: 'xxh64' }], () => copyPresets(), '[0].algorithms is not a list'],
    ['CopySettings', { algorithms: 'md5' }, () => copySettings(), 'algorithms is not a list'],
  ];
  for (const [method, answer, call, detail] of cases) {
    backend.answers[method] = () => answer;
    const err = await call().then(
      () => assert.fail(`${method} accepted ${JSON.stringify(answer)}`),
      (e: unknown) => e,
    );
    assert.ok(err instanceof AnswerError, method);
    assert.equal(errorText(err, 'fallback'), `The app sent an answer this page cannot read (${method}: ${detail}).`);
  }
});
