import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  algorithms,
  batchText,
  browseFiles,
  compute,
  dropOnFiles,
  fileError,
  fileOutcome,
  filePath,
  inputType,
  recursive,
  text,
  textError,
  textOutcome,
} from '../../src/screens/verify/files-state';
import { operations } from '../../src/lib/operations';
import { installBridge, sessionStore } from './fake-bridge';

const sha = { algorithm: 'sha256', value: 'ab12', source: '/card/a.mov', bytes: 3 };

function reset(): void {
  inputType.value = 'file';
  filePath.value = '';
  batchText.value = '';
  recursive.value = true;
  text.value = '';
  algorithms.value = ['sha256'];
  fileError.value = '';
  textError.value = '';
  fileOutcome.value = null;
  textOutcome.value = null;
}

test('hashing one file, a batch and text sends the request each needs and shows the values', async () => {
  reset();
  const calls = installBridge({
    Hash: () => [sha],
    BatchHash: () => ({ results: [sha, { ...sha, source: '/card/b.mov' }], files: 2, errors: ['/card/c.mov: permission denied'], generatedAt: 't' }),
  });
  filePath.value = '  /card/a.mov ';
  await compute(false);
  assert.deepEqual(calls.at(-1), ['Hash', [{ path: '/card/a.mov', algorithms: ['sha256'] }]]);
  assert.deepEqual(fileOutcome.value, { results: [{ algorithm: 'sha256', value: 'ab12', source: '/card/a.mov' }] });

  inputType.value = 'batch';
  batchText.value = '/card/a.mov\n\n/card/b.mov\n/card/a.mov';
  recursive.value = false;
  await compute(false);
  assert.deepEqual(calls.at(-1), ['BatchHash', [{ paths: ['/card/a.mov', '/card/b.mov'], algorithms: ['sha256'], recursive: false }]]);
  assert.equal(fileOutcome.value?.files, 2);
  assert.deepEqual(fileOutcome.value?.errors, ['/card/c.mov: permission denied']);

  text.value = 'abc';
  await compute(true);
  assert.deepEqual(calls.at(-1), ['Hash', [{ text: 'abc', path: '', algorithms: ['sha256'] }]]);
  assert.equal(textOutcome.value?.results.length, 1);
  assert.equal(fileOutcome.value?.files, 2, 'the text tab keeps its own result');
});

test('missing input is named before anything is sent', async () => {
  const calls = installBridge({ Hash: () => [sha], BatchHash: () => ({}) });
  const cases: Array<[() => void, boolean, string]> = [
    [() => (algorithms.value = []), false, 'Select at least one hash algorithm'],
    [() => (filePath.value = '   '), false, 'Choose a file to hash'],
    [() => ((inputType.value = 'batch'), (batchText.value = '\n \n')), false, 'Add files or folders to hash'],
    [() => (algorithms.value = []), true, 'Select at least one hash algorithm'],
  ];
  for (const [arrange, textMode, message] of cases) {
    reset();
    arrange();
    await compute(textMode);
    assert.equal((textMode ? textError : fileError).value, message);
  }
  assert.equal(calls.length, 0);
});

test('a Hash answer of the wrong shape shows an error line, not a blank result', async () => {
  reset();
  filePath.value = '/card/a.mov';
  const answers: unknown[] = [{ results: [sha] }, [{ algorithm: 'sha256' }], null];
  const details = ['results is not a list', 'results[0].value is not a text', 'results is not a list'];
  for (const [i, answer] of answers.entries()) {
    installBridge({ Hash: () => answer });
    await compute(false);
    assert.equal(fileError.value, `The app sent an answer this page cannot read (Hash: ${details[i]}).`);
    assert.equal(fileOutcome.value, null);
  }
  installBridge({ BatchHash: () => ({ results: [], files: '2' }) });
  inputType.value = 'batch';
  batchText.value = '/card';
  await compute(false);
  assert.equal(fileError.value, 'The app sent an answer this page cannot read (BatchHash: batch.files is not a number).');
  // A failure of the backend shows its own words.
  installBridge({ Hash: () => Promise.reject(new Error('open /card/a.mov: no such file')) });
  await compute(true);
  assert.equal(textError.value, 'open /card/a.mov: no such file');
});

test('dropped files fill the path or the batch, and dialogs add to it', async () => {
  reset();
  dropOnFiles([{ path: '/card/a.mov', isDir: false }]);
  assert.equal(filePath.value, '/card/a.mov');
  assert.equal(inputType.value, 'file');
  dropOnFiles([{ path: '/card/A', isDir: true }]);
  assert.equal(inputType.value, 'batch');
  dropOnFiles([
    { path: '/card/A', isDir: true },
    { path: '/card/b.mov', isDir: false },
  ]);
  assert.equal(batchText.value, '/card/A\n/card/b.mov');

  installBridge({ SelectFiles: () => ['/card/b.mov', '/card/c.mov'], SelectFolder: () => '', SelectFile: () => '/x.mov' });
  await browseFiles.addFiles();
  await browseFiles.addFolder();
  assert.equal(batchText.value, '/card/A\n/card/b.mov\n/card/c.mov', 'a cancelled dialog adds nothing');
  await browseFiles.file();
  assert.equal(filePath.value, '/x.mov');
  installBridge({ SelectFolder: () => Promise.reject(new Error('no display')) });
  await browseFiles.addFolder();
  assert.equal(fileError.value, 'Unable to open the file dialog: no display');
});

test('a batch that ended while the page reloaded shows its values, or why they cannot be shown', async () => {
  const kept = sessionStore();
  try {
    const ended = (result: unknown) => ({ id: 'op', kind: 'batch', state: 'completed', bytesRead: 1, totalBytes: 1, cancelRequested: false, result });
    const cases: Array<[unknown, number | null, string]> = [
      [{ batch: { results: [sha], files: 1, generatedAt: 't' } }, 1, ''],
      [{ batch: { results: [sha], files: -1, errors: 'none' } }, null, 'The app sent an answer this page cannot read (GetOperation: batch.errors is not a list).'],
    ];
    for (const [result, files, message] of cases) {
      reset();
      kept.set('tallyvane:operation', JSON.stringify({ id: 'op', path: '/api/v1/hash/batch' }));
      installBridge({ GetOperation: () => ended(result) });
      operations.status.value = null;
      await operations.resume();
      assert.equal(fileOutcome.value?.files ?? null, files);
      assert.equal(fileError.value, message);
    }
  } finally {
    delete (globalThis as { sessionStorage?: unknown }).sessionStorage;
  }
});

test('a hash that failed or was cancelled while the page reloaded says why and keeps what was hashed', async () => {
  const kept = sessionStore();
  try {
    const ended = (state: string, error?: string) => ({ id: 'op', kind: 'hash', state, bytesRead: 0, totalBytes: -1, cancelRequested: false, error });
    const gone = 'open /card/gone.mov: no such file or directory';
    const cases: Array<[string, unknown, ReturnType<typeof ended>, () => [string, string]]> = [
      ['verify-file', { path: '/card/gone.mov', algorithms: ['sha256'] }, ended('failed', gone), () => [filePath.value, fileError.value]],
      ['verify-file', { path: '/card/slow.mov', algorithms: ['sha256'] }, ended('cancelled'), () => [filePath.value, fileError.value]],
      ['verify-text', { text: 'typed words', path: '', algorithms: ['sha256'] }, ended('cancelled'), () => [text.value, textError.value]],
    ];
    const want: Array<[string, string]> = [
      ['/card/gone.mov', gone],
      ['/card/slow.mov', 'Operation cancelled. No successful result was returned.'],
      ['typed words', 'Operation cancelled. No successful result was returned.'],
    ];
    for (const [i, [name, request, status, shown]] of cases.entries()) {
      reset();
      inputType.value = 'batch';
      kept.set('tallyvane:operation', JSON.stringify({ id: 'op', path: '/api/v1/hash', name, request }));
      installBridge({ GetOperation: () => status });
      operations.status.value = null;
      await operations.resume();
      assert.deepEqual(shown(), want[i], name);
      if (name === 'verify-file') assert.equal(inputType.value, 'file');
    }
  } finally {
    delete (globalThis as { sessionStorage?: unknown }).sessionStorage;
  }
});
