// The Help screen's state and actions: the tab shown, the version and the
// update check.

import { signal } from '@preact/signals';
import { appInfo, checkForUpdates as askForUpdates, type UpdateResult } from '../../api/app';
import { errorText } from '../../api/call';

export const tab = signal('about');
export const version = signal('');
export const checking = signal(false);
export const update = signal<UpdateResult | null>(null);
export const updateError = signal('');

export async function loadVersion(): Promise<void> {
  try {
    version.value = (await appInfo()).version;
  } catch {
    version.value = 'Unknown';
  }
}

export async function checkForUpdates(): Promise<void> {
  checking.value = true;
  updateError.value = '';
  try {
    update.value = await askForUpdates();
  } catch (err) {
    update.value = null;
    updateError.value = errorText(err, 'The update check failed');
  } finally {
    checking.value = false;
  }
}
