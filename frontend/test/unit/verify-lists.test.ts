import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  basePath,
  browseLists,
  createAlgorithms,
  created,
  createError,
  createFolder,
  createList,
  createOutput,
  dropOnLists,
  listPath,
  verification,
  verifyError,
  verifyList,
} from '../../src/screens/verify/lists-state';
import { installBridge } from './fake-bridge';

test('verifying a list sends it with its folder and shows each problem as a row', async () => {
  const calls = installBridge({
    VerifyManifest: () => ({
      manifestPath: '/d/manifest.txt',
      basePath: '/d',
      valid: false,
      totalFiles: 3,
      matchedFiles: 1,
      mismatchedFiles: 1,
      missingFiles: 1,
      unreadableFiles: 0,
      errors: ['MISMATCH a.mov', 'MISSING b.mov'],
      verifiedAt: 't',
    }),
  });
  await verifyList();
  assert.equal(verifyError.value, 'Choose a checksum list to verify');
  assert.equal(calls.length, 0);
  dropOnLists('verify-list-verify', [{ path: '/d/manifest.txt', isDir: false }]);
  assert.equal(basePath.value, '/d', 'a list is checked against its own folder');
  await verifyList();
  assert.deepEqual(calls[0], ['VerifyManifest', [{ manifestPath: '/d/manifest.txt', basePath: '/d' }]]);
  assert.equal(verifyError.value, '');
  assert.equal(verification.value?.valid, false);
  assert.equal(verification.value?.matchedFiles, 1);
  assert.equal(verification.value?.rows.length, 2);

  installBridge({ VerifyManifest: () => ({ valid: 'no', totalFiles: 1, matchedFiles: 1 }) });
  await verifyList();
  assert.equal(verifyError.value, 'The app sent an answer this page cannot read (VerifyManifest: verification.valid is not true or false).');
});

test('creating a list records the folder and makes the new list the one to verify', async () => {
  verification.value = { valid: true, totalFiles: 1, matchedFiles: 1, rows: [] };
  createFolder.value = '';
  await createList();
  assert.equal(createError.value, 'Choose a folder to record');
  dropOnLists('verify-list-create', [{ path: '/shoot/day1/clip.mov', isDir: false }]);
  assert.equal(createFolder.value, '/shoot/day1', 'a dropped file records its folder');
  createAlgorithms.value = [];
  await createList();
  assert.equal(createError.value, 'Select at least one hash algorithm');
  createAlgorithms.value = ['sha256'];
  const calls = installBridge({
    GenerateManifest: () => ({ outputPath: '/shoot/day1/manifest.txt', algorithms: ['sha256'], recursive: true, entries: 12, generatedAt: 't' }),
  });
  await createList();
  assert.deepEqual(calls[0], ['GenerateManifest', [{ basePath: '/shoot/day1', outputPath: '', algorithms: ['sha256'], recursive: true }]]);
  assert.deepEqual(created.value, { outputPath: '/shoot/day1/manifest.txt', entries: 12, problems: false });
  assert.equal(listPath.value, '/shoot/day1/manifest.txt');
  assert.equal(basePath.value, '/shoot/day1');
  assert.equal(verification.value, null, 'the old verification no longer belongs to the list shown');
});

test('a list saved with unreadable items is a failure that still names the list and offers it to verify', async () => {
  verification.value = { valid: true, totalFiles: 1, matchedFiles: 1, rows: [] };
  createFolder.value = '/shoot/day2';
  createAlgorithms.value = ['sha256'];
  const why = '1 item(s) could not be read and are not in the manifest (pipe: not a regular file)';
  const running = { id: 'op1', kind: 'manifest', state: 'running', bytesRead: 0, totalBytes: -1 };
  const cases = [
    { name: 'saved', result: { manifest: { outputPath: '/lists/day2.txt', entries: 3 } }, offered: true },
    { name: 'nothing saved', result: undefined, offered: false },
    { name: 'a result of another shape', result: { manifest: { entries: 'many' } }, offered: false },
  ];
  for (const c of cases) {
    created.value = null;
    listPath.value = '/older/list.txt';
    basePath.value = '/older';
    installBridge({
      StartOperation: () => running,
      GetOperation: () => ({ ...running, state: 'failed', error: why, ...(c.result ? { result: c.result } : {}) }),
      CancelOperation: () => running,
    });
    await createList();
    assert.equal(createError.value, why, c.name);
    if (c.offered) {
      assert.deepEqual(created.value, { outputPath: '/lists/day2.txt', entries: 3, problems: true }, c.name);
      assert.equal(listPath.value, '/lists/day2.txt', c.name);
      assert.equal(basePath.value, '/shoot/day2', c.name);
      assert.equal(verification.value, null, c.name);
    } else {
      assert.equal(created.value, null, c.name);
      assert.equal(listPath.value, '/older/list.txt', c.name);
    }
  }
});

test('the dialogs of both panels fill their fields; a list chosen sets its folder too', async () => {
  installBridge({ SelectFile: () => '/e/list.md5', SelectFolder: () => '/e/base', SaveFile: () => '/e/out.txt' });
  await browseLists.list();
  assert.deepEqual([listPath.value, basePath.value], ['/e/list.md5', '/e']);
  await browseLists.base();
  assert.equal(basePath.value, '/e/base');
  await browseLists.output();
  assert.equal(createOutput.value, '/e/out.txt');
  installBridge({ SaveFile: () => Promise.reject(new Error('')) });
  await browseLists.output();
  assert.equal(createError.value, 'Unable to open the file dialog: no answer');
});
