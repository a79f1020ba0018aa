// The Files and Text tabs of Verify: hashing one file, a batch of paths or
// typed text, and the checksum compared with the values computed.

import { signal } from '@preact/signals';
import { selectFile, selectFiles, selectFolder } from '../../api/app';
import { decodeAnswer, errorText } from '../../api/call';
import { batchResult, hashResult, type HashOutcome } from '../../api/operations';
import { addUnique, uniqueLines } from '../../lib/checksums';
import { pick, pickInto } from '../../lib/dialogs';
import type { DropItem } from '../../lib/drop';
import { operations } from '../../lib/operations';

export type { HashOutcome };
export type InputType = 'file' | 'batch';

export const inputType = signal<InputType>('file');
export const filePath = signal('');
export const batchText = signal('');
export const recursive = signal(true);
export const text = signal('');
export const algorithms = signal<string[]>(['sha256', 'blake3']);
export const fileError = signal('');
export const textError = signal('');
export const expected = signal('');
export const fileOutcome = signal<HashOutcome | null>(null);
export const textOutcome = signal<HashOutcome | null>(null);

export function addPaths(paths: readonly string[]): void {
  batchText.value = addUnique(uniqueLines(batchText.value), paths).join('\n');
}

export function dropOnFiles(items: readonly DropItem[]): void {
  const paths = items.map((i) => i.path);
  if (paths.length === 0) return;
  const oneFile = items.length === 1 && !items[0]!.isDir;
  if (oneFile && inputType.value === 'file') {
    filePath.value = paths[0]!;
    return;
  }
  inputType.value = 'batch';
  addPaths(paths);
}

// A batch that ended while the page reloaded.
operations.whenResumed('/api/v1/hash/batch', (answer) => {
  try {
    fileOutcome.value = decodeAnswer('GetOperation', batchResult, answer).batch;
  } catch (err) {
    fileError.value = errorText(err, 'Hash request failed');
  }
});

export async function compute(textMode: boolean): Promise<void> {
  const error = textMode ? textError : fileError;
  const outcome = textMode ? textOutcome : fileOutcome;
  error.value = '';
  if (algorithms.value.length === 0) {
    error.value = 'Select at least one hash algorithm';
    return;
  }
  try {
    if (textMode) {
      outcome.value = await operations.run('/api/v1/hash', { text: text.value, path: '', algorithms: algorithms.value }, hashResult);
    } else if (inputType.value === 'file') {
      const path = filePath.value.trim();
      if (!path) {
        error.value = 'Choose a file to hash';
        return;
      }
      outcome.value = await operations.run('/api/v1/hash', { path, algorithms: algorithms.value }, hashResult);
    } else {
      const paths = uniqueLines(batchText.value);
      if (paths.length === 0) {
        error.value = 'Add files or folders to hash';
        return;
      }
      const request = { paths, algorithms: algorithms.value, recursive: recursive.value };
      outcome.value = (await operations.run('/api/v1/hash/batch', request, batchResult)).batch;
    }
  } catch (err) {
    error.value = errorText(err, 'Hash request failed');
  }
}

export const browseFiles = {
  file: () => pickInto(filePath, () => selectFile('Choose a file to hash'), fileError),
  addFiles: () => pick(() => selectFiles('Add files'), fileError, addPaths),
  addFolder: () => pick(() => selectFolder('Add a folder'), fileError, (p) => addPaths([p])),
};
