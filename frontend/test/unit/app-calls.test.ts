import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  activeJobs,
  appInfo,
  checkForUpdates,
  exportSupportInfo,
  jobsChanged,
  openOutput,
  reportDefaults,
  saveAppPreferences,
  selectFiles,
  supportInfo,
} from '../../src/api/app';
import { AnswerError, errorText } from '../../src/api/call';
import { cancelCopyQueue } from '../../src/api/copy';
import { ActivityPoller } from '../../src/lib/activity';
import { installBridge, removeBridge, runningQueue } from './fake-bridge';

const cannotRead = (detail: string) => `The app sent an answer this page cannot read (${detail}).`;

async function failureText(pending: Promise<unknown>): Promise<string> {
  const err = await pending.then(
    (v) => assert.fail(`accepted, answered ${JSON.stringify(v)}`),
    (e: unknown) => e,
  );
  return errorText(err, 'fallback');
}

test('the answers the backend writes decode to what the screens show', async () => {
  installBridge({
    AppInfo: () => ({ productName: 'Tallyvane', version: '3.2.1', productUrl: 'https://example.invalid' }),
    CheckForUpdates: () => ({
      current: '3.2.1',
      latest: '3.3.0',
      updateAvailable: true,
      url: 'https://example.invalid/get',
      notes: 'Faster',
      released: '2026-12-01',
      checkedAt: '2026-12-15T10:00:00Z',
    }),
    // The report folder left empty means the default one.
    CopySettings: () => ({
      details: { project: 'P', client: 'C', operator: 'O', note: '' },
      reportFolder: '',
      defaultReportFolder: '/home/op/Documents/Tallyvane',
      namingTemplate: 'label',
      algorithms: ['xxh64'],
      writeMhl: false,
    }),
    // Without a logo the backend leaves out its preview.
    SaveAppPreferences: (p) => ({ playCompletionSound: false, studioName: 'Studio', studioLogoPath: '', ...(p as object) }),
    SupportInfo: () => ({ product: 'Tallyvane', version: '3.2.1', settings: {}, activeJobs: [], logLines: [], text: 'Support text' }),
    ExportSupportInfo: () => ({ path: '/data/exports/support/s.txt', info: { text: 'x' } }),
    SelectFiles: () => ['/a', '/b'],
    OpenOutput: () => null,
    CancelCopyQueue: () => ({ ...runningQueue('q'), cancelRequested: true }),
    ActiveJobs: () => ({
      running: true,
      writing: true,
      closing: false,
      jobs: [
        {
          id: 'q1',
          source: 'queue',
          kind: 'copy',
          label: 'Copy & Verify',
          writing: true,
          phase: 'copy',
          percent: 12.5,
          filesDone: 1,
          filesTotal: 8,
          bytesDone: 100,
          bytesTotal: 800,
          destinations: 2,
          cancelRequested: false,
          startedAt: '2026-12-15T10:00:00Z',
        },
      ],
    }),
  });
  assert.deepEqual(await appInfo(), { productName: 'Tallyvane', version: '3.2.1' });
  assert.equal((await checkForUpdates()).latest, '3.3.0');
  assert.deepEqual(await reportDefaults(), {
    details: { project: 'P', client: 'C', operator: 'O', note: '' },
    reportFolder: '/home/op/Documents/Tallyvane',
  });
  assert.deepEqual(await saveAppPreferences({ playCompletionSound: false }), {
    playCompletionSound: false,
    studioName: 'Studio',
    studioLogoPath: '',
    studioLogoPreview: '',
  });
  assert.equal(await supportInfo(), 'Support text');
  assert.equal(await exportSupportInfo(), '/data/exports/support/s.txt');
  assert.deepEqual(await selectFiles('Add files'), ['/a', '/b']);
  assert.equal(await openOutput('/r.pdf'), undefined);
  assert.equal((await cancelCopyQueue('q')).cancelRequested, true);
  const jobs = await activeJobs();
  assert.equal(jobs.jobs[0]?.percent, 12.5);
  assert.equal(jobs.jobs[0]?.destinations, 2);
  assert.equal(jobs.jobs[0]?.card, undefined);
});

test('an answer of another shape fails with the page error text, naming the call and the field', async () => {
  const cases: Array<[string, unknown, () => Promise<unknown>, string]> = [
    ['AppInfo', 'Tallyvane 3', appInfo, 'AppInfo: the answer is not an object'],
    ['CheckForUpdates', { current: '1', latest: '2', updateAvailable: 'yes', url: '' }, checkForUpdates, 'CheckForUpdates: updateAvailable is not true or false'],
    ['CopySettings', { details: 'none' }, reportDefaults, 'CopySettings: details is not an object'],
    ['SaveAppPreferences', { studioName: 'S' }, () => saveAppPreferences({}), 'SaveAppPreferences: playCompletionSound is not true or false'],
    ['SupportInfo', { lines: [] }, supportInfo, 'SupportInfo: text is not a text'],
    ['ExportSupportInfo', 42, exportSupportInfo, 'ExportSupportInfo: the answer is not an object'],
    ['SelectFiles', ['/a', 7], () => selectFiles('t'), 'SelectFiles: [1] is not a text'],
    ['ActiveJobs', { running: true, jobs: [{ id: 'j', source: 'operation', kind: 'hash', percent: '50%' }] }, activeJobs, 'ActiveJobs: jobs[0].percent is not a number'],
  ];
  for (const [method, answer, call, detail] of cases) {
    installBridge({ [method]: () => answer });
    assert.equal(await failureText(call()), cannotRead(detail), method);
  }
  // Details nested one level down name their place.
  installBridge({ CopySettings: () => ({ details: { project: 1 } }) });
  assert.equal(await failureText(reportDefaults()), cannotRead('CopySettings: details.project is not a text'));
});

test('outside the desktop program each call answers its fallback or says why it cannot', async () => {
  removeBridge();
  assert.deepEqual(await appInfo(), { productName: 'Tallyvane', version: 'Unknown' });
  assert.deepEqual(await reportDefaults(), { details: { project: '', client: '', operator: '', note: '' }, reportFolder: '' });
  await assert.rejects(checkForUpdates(), new Error('Update checks are available in the installed app.'));
  await assert.rejects(openOutput('/r.pdf'), new Error('Opening files needs the installed desktop app.'));
});

test('a jobs-changed payload of another shape is passed over; the next read brings the list', async () => {
  assert.throws(() => jobsChanged({ running: 'yes' }), AnswerError);
  const poller = new ActivityPoller(async () => ({ running: false, writing: false, closing: false, jobs: [] }));
  poller.takeEvent({ running: true, jobs: [{ id: 'q', source: 'queue', kind: 'queue', label: 'Copy & Verify' }] });
  for (const bad of [null, 'jobs', { jobs: {} }, { jobs: [{ id: 7, source: 'queue', kind: 'queue' }] }]) {
    poller.takeEvent(bad);
    assert.equal(poller.status.value.jobs[0]?.id, 'q', `kept the list after ${JSON.stringify(bad)}`);
  }
  poller.stop();
});
