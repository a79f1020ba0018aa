import assert from 'node:assert/strict';
import { test } from 'node:test';
import { AnswerError, decodeAnswer, errorText } from '../../src/api/call';
import {
  batchResult,
  capabilities,
  evidenceResult,
  manifestResult,
  mhlCreateResult,
  mhlVerifyResult,
  operationStatus,
  reportResult,
  verificationResult,
} from '../../src/api/operations';
import { OperationRunner } from '../../src/lib/operations';
import { installBridge } from './fake-bridge';

test('results as the backend writes them decode, with null lists read as empty', () => {
  // ASC MHL results write null for an empty list, and a creation counts its new files.
  const created = mhlCreateResult(
    {
      mhl: {
        root: '/card',
        generationFile: '/card/ascmhl/0002_card_2026-12-15_100000Z.mhl',
        generation: 2,
        formats: ['xxh64'],
        files: 3,
        bytes: 30,
        newFiles: 1,
        verifiedFiles: 2,
        failed: null,
        missing: null,
        skipped: null,
        chainIssues: null,
        valid: true,
      },
    },
    '',
  ).mhl;
  assert.deepEqual(
    { failed: created.failed, missing: created.missing, unverifiable: created.unverifiable, chainIssues: created.chainIssues },
    { failed: [], missing: [], unverifiable: [], chainIssues: [] },
  );
  assert.equal(created.newFiles, undefined);
  const verified = mhlVerifyResult(
    {
      mhlVerification: {
        kind: 'ascmhl',
        root: '/card',
        source: '/card',
        generations: null,
        recordedFiles: 3,
        verifiedFiles: 2,
        bytes: 30,
        failed: [{ path: 'A/b.mov', problem: 'xxh64 differs', kind: 'content' }],
        missing: null,
        newFiles: ['c.mov'],
        unverifiable: null,
        chainIssues: null,
        skipped: null,
        directoryHashesChecked: 0,
        valid: false,
      },
    },
    '',
  ).mhlVerification;
  assert.deepEqual(verified.failed, [{ path: 'A/b.mov', problem: 'xxh64 differs' }]);
  assert.deepEqual(verified.newFiles, ['c.mov']);
  // A list verification without errors leaves them out.
  const list = verificationResult(
    {
      verification: {
        manifestPath: '/m.txt',
        basePath: '/',
        valid: true,
        totalFiles: 2,
        matchedFiles: 2,
        mismatchedFiles: 0,
        missingFiles: 0,
        unreadableFiles: 0,
        verifiedAt: 't',
      },
    },
    '',
  ).verification;
  assert.deepEqual(list.errors, []);
  const batch = batchResult({ batch: { results: [], files: 0, generatedAt: 't' } }, '').batch;
  assert.deepEqual(batch, { results: [], files: 0, errors: [], generatedAt: 't' });
  const report = reportResult(
    {
      report: {
        kind: 'hashes',
        outputPath: '',
        outputPaths: ['/r/a.pdf', '/r/a.csv'],
        format: 'pdf',
        formats: ['pdf', 'csv'],
        verdict: { outcome: 'passed', word: 'PASSED', headline: 'All good.' },
        results: [],
        generatedAt: 't',
      },
    },
    '',
  ).report;
  assert.deepEqual(report.outputPaths, ['/r/a.pdf', '/r/a.csv']);
  assert.equal(evidenceResult({ evidence: { outputPath: '/e.zip', files: 3, generatedAt: 't' } }, '').evidence.files, 3);
});

test('capabilities are read and decoded', async () => {
  installBridge({ Capabilities: () => ({ hashAlgorithms: ['xxh64', 'sha256'], reportFormats: ['pdf'] }) });
  assert.deepEqual(await capabilities(), { hashAlgorithms: ['xxh64', 'sha256'], reportFormats: ['pdf'] });
});

// A runner whose background operation ends at once with `result`.
function endingWith(result: unknown, status: Record<string, unknown> = {}) {
  return new OperationRunner({
    start: async () => ({ id: 'op', kind: 'report', state: 'completed', bytesRead: 0, totalBytes: 0, cancelRequested: false, result: result as Record<string, unknown>, ...status }),
    read: async () => assert.fail('no reads'),
    last: async () => null,
    cancel: async () => assert.fail('no cancel'),
    direct: async () => assert.fail('no direct call'),
    sleep: async () => {},
    has: () => true,
  });
}

test('a result of another shape fails the run with the page error text', async () => {
  const cases: Array<[unknown, string]> = [
    [{ report: { outputPaths: 'a.pdf', verdict: {} } }, 'report.outputPaths is not a list'],
    [{ report: { outputPaths: [] } }, 'report.verdict is not an object'],
    [{ other: 1 }, 'report is not an object'],
  ];
  for (const [result, detail] of cases) {
    const err = await endingWith(result)
      .run('/api/v1/reports/generate', {}, reportResult)
      .then(() => assert.fail('accepted'), (e: unknown) => e);
    assert.equal(errorText(err, 'fallback'), `The app sent an answer this page cannot read (GetOperation: ${detail}).`);
  }
});

test('on a backend without background operations the direct call is named in the error text', async () => {
  const calls = installBridge({ GenerateManifest: () => ({ outputPath: 5 }) });
  const err = await new OperationRunner().run('/api/v1/manifest/generate', { basePath: '/f' }, manifestResult).then(
    () => assert.fail('accepted'),
    (e: unknown) => e,
  );
  assert.ok(err instanceof AnswerError);
  assert.equal(err.message, 'The app sent an answer this page cannot read (GenerateManifest: manifest.outputPath is not a text).');
  assert.deepEqual(calls[0], ['GenerateManifest', [{ basePath: '/f' }]]);
});

test('a progress read of another shape is explained and retried like a failed read', async () => {
  let reads = 0;
  const explained: string[] = [];
  const runner = new OperationRunner({
    start: async () => ({ id: 'op', kind: 'hash', state: 'running', bytesRead: 0, totalBytes: -1, cancelRequested: false }),
    read: async () => {
      reads++;
      if (reads === 1) {
        return decodeAnswer('GetOperation', operationStatus, { id: 'op', state: 3 });
      }
      return { id: 'op', kind: 'hash', state: 'completed', bytesRead: 1, totalBytes: 1, cancelRequested: false, result: { results: [] } };
    },
    last: async () => null,
    cancel: async () => assert.fail('no cancel'),
    direct: async () => assert.fail('no direct call'),
    sleep: async () => {},
    has: () => true,
  });
  runner.onProgressError = (t) => explained.push(t);
  assert.deepEqual(await runner.run('/api/v1/hash', {}), { results: [] });
  assert.deepEqual(explained, [
    'Cannot read progress: The app sent an answer this page cannot read (GetOperation: kind is not a text). Retrying; the operation may still be running.',
  ]);
});
