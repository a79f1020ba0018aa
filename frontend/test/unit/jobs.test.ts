import assert from 'node:assert/strict';
import { test } from 'node:test';
import type { ActiveJob } from '../../src/api/app';
import { activity, showReading } from '../../src/lib/activity';
import { shownJobs } from '../../src/lib/jobs';
import { operations } from '../../src/lib/operations';

const listed = (id: string, source: string, kind: string): ActiveJob => ({
  id,
  source,
  kind,
  label: kind,
  writing: false,
  percent: 10,
  filesDone: 0,
  filesTotal: 0,
  bytesDone: 10,
  bytesTotal: 100,
  cancelRequested: false,
});

test('the activity bar shows the figures of the screen that follows a job, not a second reading', () => {
  activity.available.value = true;
  activity.status.value = { running: true, writing: false, closing: false, jobs: [listed('op', 'operation', 'hash'), listed('q', 'queue', 'copy')] };
  operations.status.value = { id: 'op', kind: 'hash', state: 'running', bytesRead: 50, totalBytes: 100, cancelRequested: false };
  showReading('queue', 'q', { percent: 75, filesDone: 3, filesTotal: 4, bytesDone: 75, bytesTotal: 100, bytesPerSecond: 0, secondsRemaining: -1 });
  assert.deepEqual(
    shownJobs().map((j) => [j.id, j.percent, j.bytesDone]),
    [
      ['op', 50, 50],
      ['q', 75, 75],
    ],
  );
  showReading('queue', 'q', null);
});

test('the activity bar takes speed and time left from the same reading as the percentage', () => {
  activity.available.value = true;
  const own = { ...listed('q', 'queue', 'copy'), bytesPerSecond: 210.7 * 1024 * 1024, secondsRemaining: 0.4 };
  activity.status.value = { running: true, writing: true, closing: false, jobs: [own] };
  operations.status.value = null;
  // The screen's reading: a speed of its own, and no time left known yet.
  const reading = { percent: 40, filesDone: 1, filesTotal: 2, bytesDone: 40, bytesTotal: 100, bytesPerSecond: 186.4 * 1024 * 1024, secondsRemaining: -1 };
  showReading('queue', 'q', reading);
  const [job] = shownJobs();
  assert.deepEqual([job?.percent, job?.bytesPerSecond, job?.secondsRemaining], [40, reading.bytesPerSecond, -1]);
  showReading('queue', 'q', null);
  assert.equal(shownJobs()[0]?.bytesPerSecond, own.bytesPerSecond);
});

test('without a list of jobs the followed operation alone is shown while it runs', () => {
  activity.available.value = false;
  operations.status.value = { id: 'op', kind: 'mhlCreate', state: 'running', bytesRead: 0, totalBytes: -1, cancelRequested: true, source: '/card' };
  const [job, ...rest] = shownJobs();
  assert.equal(rest.length, 0);
  assert.deepEqual([job?.writing, job?.percent, job?.cancelRequested, job?.path], [true, -1, true, '/card']);
  operations.status.value = { ...operations.status.value, state: 'completed' };
  assert.deepEqual(shownJobs(), []);
  operations.status.value = null;
  activity.available.value = true;
  activity.status.value = { running: false, writing: false, closing: false, jobs: [] };
});
