import assert from 'node:assert/strict';
import { test } from 'node:test';
import { checkForUpdates, checking, loadVersion, update, updateError, version } from '../../src/screens/help/state';
import { installBridge, removeBridge } from './fake-bridge';

test("the version shown is the app's, or Unknown when it cannot be read", async () => {
  installBridge({ AppInfo: () => ({ productName: 'Tallyvane', version: '3.2.1' }) });
  await loadVersion();
  assert.equal(version.value, '3.2.1');
  installBridge({ AppInfo: () => [] });
  await loadVersion();
  assert.equal(version.value, 'Unknown');
  removeBridge();
  await loadVersion();
  assert.equal(version.value, 'Unknown');
});

test('an update check shows its answer, or an error line in place of an earlier answer', async () => {
  const answer = { current: '3.2.1', latest: '3.2.1', updateAvailable: false, url: '', notes: '', released: '' };
  installBridge({ CheckForUpdates: () => answer });
  const pending = checkForUpdates();
  assert.equal(checking.value, true);
  await pending;
  assert.equal(checking.value, false);
  assert.deepEqual(update.value, answer);
  installBridge({ CheckForUpdates: () => ({ ...answer, updateAvailable: null }) });
  await checkForUpdates();
  assert.equal(update.value, null);
  assert.equal(updateError.value, 'The app sent an answer this page cannot read (CheckForUpdates: updateAvailable is not true or false).');
  installBridge({ CheckForUpdates: () => Promise.reject(new Error('the update feed could not be reached')) });
  await checkForUpdates();
  assert.equal(updateError.value, 'the update feed could not be reached');
  removeBridge();
  await checkForUpdates();
  assert.equal(updateError.value, 'Update checks are available in the installed app.');
});
