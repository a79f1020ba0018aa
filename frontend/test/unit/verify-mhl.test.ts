import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  createError,
  created,
  createGeneration,
  creationOutcome,
  dropOnMhl,
  folder,
  formats,
  target,
  verified,
  verifyDelivery,
  verifyError,
} from '../../src/screens/verify/mhl-state';
import { installBridge } from './fake-bridge';

// ASC MHL runs only as background operations: this backend ends each at once.
function finishing(kind: string, result: unknown) {
  return installBridge({
    StartOperation: () => ({ id: 'op', kind, state: 'completed', bytesRead: 0, totalBytes: 0, cancelRequested: false, result, startedAt: 't' }),
    GetOperation: () => assert.fail('no reads'),
    CancelOperation: () => assert.fail('no cancel'),
  });
}

const delivery = {
  kind: 'ascmhl',
  root: '/d',
  source: '/d',
  generations: null,
  recordedFiles: 1200,
  verifiedFiles: 1198,
  bytes: 1,
  failed: [{ path: 'A001/C001.mov', problem: 'xxh64 differs' }],
  missing: ['A001/C002.mov'],
  newFiles: null,
  unverifiable: null,
  chainIssues: null,
  skipped: null,
  directoryHashesChecked: 0,
  valid: false,
};

test('a verified delivery shows its counts and one row per problem; new files alone do not fail it', async () => {
  await verifyDelivery();
  assert.equal(verifyError.value, 'Choose a folder or MHL file to verify');
  dropOnMhl('verify-mhl', [{ path: '/d', isDir: true }]);
  const calls = finishing('mhlVerify', { mhlVerification: delivery });
  await verifyDelivery();
  assert.deepEqual(calls[0], ['StartOperation', [{ kind: 'mhlVerify', mhlVerify: { target: '/d' } }]]);
  assert.equal(verified.value?.valid, false);
  assert.equal(verified.value?.summary, '1,198 of 1,200 recorded files verified.');
  assert.deepEqual(
    verified.value?.rows.map((r) => [r.state, r.path]),
    [
      ['failed', 'A001/C001.mov'],
      ['missing', 'A001/C002.mov'],
    ],
  );
  finishing('mhlVerify', { mhlVerification: { ...delivery, failed: null, missing: null, newFiles: ['A001/C003.mov'] } });
  await verifyDelivery();
  assert.equal(verified.value?.valid, true);
  finishing('mhlVerify', { mhlVerification: { ...delivery, failed: [{ path: 3 }] } });
  await verifyDelivery();
  assert.equal(verifyError.value, 'The app sent an answer this page cannot read (GetOperation: mhlVerification.failed[0].path is not a text).');
});

test('a new generation is summed up and its folder becomes the one to verify', async () => {
  target.value = '';
  folder.value = '';
  await createGeneration();
  assert.equal(createError.value, 'Choose a folder to record');
  dropOnMhl('verify-mhl-create', [{ path: '/d/clip.mov', isDir: false }]);
  assert.equal(folder.value, '', 'only a folder can be recorded');
  dropOnMhl('verify-mhl-create', [{ path: '/d', isDir: true }]);
  formats.value = [];
  await createGeneration();
  assert.equal(createError.value, 'Select at least one hash format');
  formats.value = ['xxh64'];
  finishing('mhlCreate', {
    mhl: {
      root: '/d',
      generationFile: '/d/ascmhl/0003_d.mhl',
      generation: 3,
      formats: ['xxh64'],
      files: 1500,
      bytes: 1,
      newFiles: 2,
      verifiedFiles: 1498,
      failed: null,
      missing: null,
      skipped: null,
      chainIssues: null,
      valid: true,
    },
  });
  await createGeneration();
  assert.equal(createError.value, '');
  assert.deepEqual(created.value, { valid: true, summary: 'Generation 3 written to /d/ascmhl/0003_d.mhl: 1,500 files.', rows: [] });
  assert.equal(target.value, '/d');
});

test('a generation of one file says 1 file', () => {
  const said = creationOutcome({
    valid: true,
    generation: 1,
    generationFile: '/d/ascmhl/0001_d.mhl',
    files: 1,
    failed: [],
    missing: [],
    unverifiable: [],
    chainIssues: [],
  });
  assert.equal(said.summary, 'Generation 1 written to /d/ascmhl/0001_d.mhl: 1 file.');
});
