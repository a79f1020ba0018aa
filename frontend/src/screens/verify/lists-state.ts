// The Checksum lists tab of Verify: verifying a list against its folder and
// creating a list of a folder.

import { signal } from '@preact/signals';
import { saveFile, selectFile, selectFolder } from '../../api/app';
import { decodeAnswer, errorText } from '../../api/call';
import { manifestResult, verificationResult, type ListVerification } from '../../api/operations';
import { parentFolder, verificationRow, type ResultRow } from '../../lib/checksums';
import { pick, pickInto } from '../../lib/dialogs';
import type { DropItem } from '../../lib/drop';
import { operations } from '../../lib/operations';

export const listPath = signal('');
export const basePath = signal('');
export const verifyError = signal('');
export const createFolder = signal('');
export const createOutput = signal('');
export const createAlgorithms = signal<string[]>(['sha256']);
export const createError = signal('');

export interface Verification {
  valid: boolean;
  totalFiles: number;
  matchedFiles: number;
  rows: ResultRow[];
}
export const verification = signal<Verification | null>(null);
export const created = signal<{ outputPath: string; entries: number } | null>(null);

// A chosen list is checked against its own folder unless told otherwise.
export function setList(path: string): void {
  listPath.value = path;
  basePath.value = parentFolder(path);
}

export function baseFromList(): void {
  basePath.value = parentFolder(listPath.value.trim());
}

export function dropOnLists(zone: string, items: readonly DropItem[]): void {
  const first = items[0];
  if (!first) return;
  if (zone === 'verify-list-create') {
    createFolder.value = first.isDir ? first.path : parentFolder(first.path);
    return;
  }
  if (first.isDir) basePath.value = first.path;
  else setList(first.path);
}

function show(v: ListVerification): void {
  verification.value = {
    valid: v.valid,
    totalFiles: v.totalFiles,
    matchedFiles: v.matchedFiles,
    rows: v.errors.map(verificationRow),
  };
}

// A verification that ended while the page reloaded.
operations.whenResumed('/api/v1/manifest/verify', (answer) => {
  try {
    show(decodeAnswer('GetOperation', verificationResult, answer).verification);
  } catch (err) {
    verifyError.value = errorText(err, 'Checksum list verification failed');
  }
});

export async function verifyList(): Promise<void> {
  verifyError.value = '';
  const manifestPath = listPath.value.trim();
  if (!manifestPath) {
    verifyError.value = 'Choose a checksum list to verify';
    return;
  }
  try {
    const request = { manifestPath, basePath: basePath.value.trim() };
    show((await operations.run('/api/v1/manifest/verify', request, verificationResult)).verification);
  } catch (err) {
    verifyError.value = errorText(err, 'Checksum list verification failed');
  }
}

export async function createList(): Promise<void> {
  createError.value = '';
  const folder = createFolder.value.trim();
  if (!folder) {
    createError.value = 'Choose a folder to record';
    return;
  }
  if (createAlgorithms.value.length === 0) {
    createError.value = 'Select at least one hash algorithm';
    return;
  }
  try {
    const request = { basePath: folder, outputPath: createOutput.value.trim(), algorithms: createAlgorithms.value, recursive: true };
    const { manifest } = await operations.run('/api/v1/manifest/generate', request, manifestResult);
    created.value = manifest;
    // The new list is ready to be verified against the folder it records.
    if (manifest.outputPath) {
      listPath.value = manifest.outputPath;
      basePath.value = folder;
      verification.value = null;
    }
  } catch (err) {
    createError.value = errorText(err, 'Checksum list creation failed');
  }
}

export const browseLists = {
  list: () => pick(() => selectFile('Choose a checksum list'), verifyError, setList),
  base: () => pickInto(basePath, () => selectFolder('Choose the base folder'), verifyError),
  folder: () => pickInto(createFolder, () => selectFolder('Choose the folder to record'), createError),
  output: () => pickInto(createOutput, () => saveFile('Save the list as', 'manifest.txt'), createError),
};
