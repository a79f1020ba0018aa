// The copy screen of a page that loaded again while, or after, its queue ran.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { activity } from '../../src/lib/activity';
import { notices } from '../../src/lib/notices';
import * as run from '../../src/screens/copy/run-state';
import * as copy from '../../src/screens/copy/state';
import { fakeBridge, finishedQueue, runningQueue, sessionStore, settle } from './fake-bridge';
import { FakeTimers } from './fake-timers';

const clock = new FakeTimers();
copy.outside.timers = clock;
const backend = fakeBridge();
const kept = sessionStore();
const key = 'tallyvane:copy-queue';
const plan = {
  cards: [{ name: 'A001', sources: ['/m/A001'], reel: '', card: '' }],
  destinations: ['/b1', '/b2'],
  algorithms: ['sha256'],
  writeMhl: false,
  naming: { template: 'label', failOnConflict: false },
};

const listsQueue = (id: string) =>
  activity.takeEvent({ running: true, jobs: [{ id, source: 'queue', kind: 'queue', label: 'Copy & Verify' }] });

after(() => {
  for (const n of notices.list.value) notices.withdraw(n.id);
  delete (globalThis as { sessionStorage?: unknown }).sessionStorage;
});

test('a queue kept before the reload is shown with the plan it was started with', async () => {
  kept.set(key, JSON.stringify({ id: 'q1', plan }));
  backend.answers.GetCopyQueue = (id) => finishedQueue(id as string);
  run.resumeQueue();
  await copy.openScreen();
  await settle();
  assert.deepEqual(backend.called('GetCopyQueue'), [['q1']]);
  assert.equal(copy.stage.value, 'result');
  assert.deepEqual(run.startedPlan.value, plan);
  assert.deepEqual(run.resultFacts(run.queue.value!, run.startedPlan.value), {
    mhlAsked: false,
    algorithms: ['sha256'],
    destinations: 2,
  });
  run.leaveResult(false);
  assert.equal(kept.has(key), false, 'a result left is forgotten');
});

test('a kept queue the backend no longer knows is forgotten', async () => {
  kept.set(key, JSON.stringify({ id: 'q4', plan }));
  backend.answers.GetCopyQueue = (id) => {
    throw new Error(`unknown copy queue ${String(id)}`);
  };
  listsQueue('q4');
  await settle();
  assert.equal(copy.stage.value, 'setup');
  assert.equal(kept.has(key), false);
});

test('an unreadable answer about a running queue is said and the queue kept; a kept plan unreadable is left out', async () => {
  kept.set(key, JSON.stringify({ id: 'q3', plan: { cards: 'A001' } }));
  backend.answers.GetCopyQueue = () => ({ id: 'q3', state: 'running', jobs: [] });
  listsQueue('q3');
  await settle();
  assert.equal(copy.stage.value, 'setup');
  assert.deepEqual(
    notices.list.value.map((n) => n.text),
    ['The app sent an answer this page cannot read (GetCopyQueue: cancelRequested is not true or false).'],
  );
  assert.equal(kept.has(key), true);

  backend.answers.GetCopyQueue = (id) => runningQueue(id as string);
  listsQueue('q3');
  await settle();
  assert.equal(copy.stage.value, 'run');
  assert.equal(run.queue.value?.id, 'q3');
  assert.equal(run.startedPlan.value, null);
  // Without its plan the result knows no checksums, and says no reason for a
  // missing ASC MHL rather than claiming none could carry it.
  assert.equal(run.resultFacts(run.queue.value!, run.startedPlan.value).algorithms, null);
});

test('something else kept under the queue name is no queue', async () => {
  run.leaveResult(false);
  backend.calls.length = 0;
  backend.answers.GetCopyQueue = (id) => {
    throw new Error(`unknown copy queue ${String(id)}`);
  };
  for (const junk of ['not json', '"q5"', '{"id":5}', '{"id":""}']) {
    kept.set(key, junk);
    listsQueue('q6');
    await settle();
  }
  assert.deepEqual(
    backend.called('GetCopyQueue').map(([id]) => id),
    ['q6', 'q6', 'q6', 'q6'],
    'the running queue is still found through the activity list',
  );
});
