import assert from 'node:assert/strict';
import { test } from 'node:test';
import { shortcutView, windowTitle } from '../../src/lib/nav';
import {
  archiveJobLabel,
  cardWord,
  copyVerdict,
  kindLabel,
  operationAmountsText,
  operationStateText,
  taskResultWords,
  viewOfKind,
} from '../../src/lib/verdicts';

test('overall verdict of a copy queue, first row that holds', () => {
  const v = (states: string[], queue = 'finished', outcome?: string) =>
    copyVerdict(
      states.map((state) => ({ state, ...(outcome ? { verdict: { outcome } } : {}) })),
      queue,
    );
  assert.deepEqual(v(['verified']), {
    word: 'PASSED',
    tone: 'success',
    headline: 'Every copy was read back and matches the card.',
  });
  assert.equal(v(['verified', 'verified']).headline, 'All 2 cards passed. Every copy was read back and matches its card.');
  const failed = v(['verified', 'failed', 'verified']);
  assert.equal(failed.word, 'FAILED');
  assert.equal(failed.headline, '1 of 3 cards did not pass. Keep those cards and do not format them.');
  assert.equal(v(['problems']).word, 'FAILED', 'problems count as failed');
  assert.equal(v(['problems']).headline, 'The copy did not pass. Keep the card and do not format it.');
  assert.equal(v(['verified', 'canceled']).headline, 'Cancelled after 1 card passed. The rest were not fully copied.');
  assert.equal(v(['canceled']).headline, 'Cancelled. The card was not fully copied, so keep it.');
  assert.equal(v(['verified'], 'cancelled').word, 'CANCELLED');
  const stopped = v(['verified', 'not-run', 'not-run']);
  assert.equal(stopped.word, 'STOPPED');
  assert.equal(stopped.headline, 'Stopped as asked: 1 card passed, 2 cards not copied yet.');
  assert.equal(v(['verified'], 'finished', 'attention').word, 'ATTENTION');
  assert.equal(
    v(['verified', 'verified'], 'finished', 'attention').headline,
    'All 2 cards match their copies, but something below needs a look.',
  );
});

test('card words', () => {
  const cases: Array<[string, string]> = [
    ['waiting', 'Waiting'],
    ['running', 'Copying'],
    ['problems', 'Problems'],
    ['failed', 'Failed'],
    ['canceled', 'Cancelled'],
    ['not-run', 'Not copied'],
    ['verified', 'Passed'],
  ];
  for (const [state, word] of cases) assert.equal(cardWord({ state }), word, state);
  assert.equal(cardWord({ state: 'verified', verdict: { word: 'PASSED' } }), 'PASSED');
});

test('labels of kinds, archive jobs and operation states', () => {
  assert.equal(kindLabel('verifyManifest'), 'Verifying a checksum list');
  assert.equal(archiveJobLabel('check', 'Footage'), 'Checking Footage');
  assert.equal(archiveJobLabel('add', ''), 'Recording a watched folder');
  assert.equal(archiveJobLabel('rebuild', 'X'), 'Recording again X');
  assert.equal(operationStateText('running', true), 'Cancelling: waiting for the current file to stop');
  assert.equal(operationStateText('completed', false), 'Completed');
});

test("an operation card's amounts: known totals in bytes, an unknown one only while at work", () => {
  const cases: Array<[string, number, number, boolean, string]> = [
    ['running', 500, 2000, true, '500 bytes of 2.0 kB in total'],
    ['running', 500, 2000, false, '500 bytes of 2.0 kB for this file'],
    ['failed', 500, 2000, true, '500 bytes of 2.0 kB in total'],
    ['running', 500, -1, true, 'Working. The total is not known yet.'],
    ['failed', 0, -1, true, ''],
    ['cancelled', 500, -1, false, ''],
    ['completed', 500, -1, true, ''],
  ];
  for (const [state, bytesRead, totalBytes, whole, want] of cases) {
    assert.equal(operationAmountsText({ state, bytesRead, totalBytes, whole }), want, `${state} ${bytesRead}/${totalBytes}`);
  }
});

test('jobs belong to views', () => {
  const cases: Array<[string, string]> = [
    ['copy', 'copy'],
    ['queue', 'copy'],
    ['report', 'reports'],
    ['evidence', 'reports'],
    ['archive', 'archive'],
    ['hash', 'verify'],
    ['mhlCreate', 'verify'],
  ];
  for (const [kind, view] of cases) assert.equal(viewOfKind(kind), view, kind);
});

test('task results in words, hexadecimal texts read as numbers', () => {
  assert.equal(taskResultWords(0), 'the last check found nothing wrong');
  assert.equal(taskResultWords('0x41303'), 'it has not run yet');
  assert.equal(taskResultWords(267009), 'it is running now');
  assert.equal(taskResultWords(5), 'the last check was incomplete or the drive was not connected');
  assert.equal(taskResultWords(42), 'it last finished with code 42');
});

test('shortcuts: Ctrl with 1 to 6 and no other modifier', () => {
  const key = (code: string, mods: Partial<{ ctrlKey: boolean; shiftKey: boolean; altKey: boolean; metaKey: boolean }> = {}) => ({
    key: code.replace('Digit', ''),
    code,
    ctrlKey: true,
    shiftKey: false,
    altKey: false,
    metaKey: false,
    ...mods,
  });
  assert.equal(shortcutView(key('Digit1')), 'copy');
  assert.equal(shortcutView(key('Digit3')), 'archive');
  assert.equal(shortcutView(key('Digit6')), 'help');
  assert.equal(shortcutView(key('Digit7')), null);
  assert.equal(shortcutView(key('Digit3', { shiftKey: true })), null);
  assert.equal(shortcutView(key('Digit3', { altKey: true })), null);
  assert.equal(shortcutView(key('Digit3', { ctrlKey: false })), null);
  assert.equal(windowTitle('archive'), 'Archive · Tallyvane');
  assert.equal(windowTitle('copy'), 'Copy & Verify · Tallyvane');
});
