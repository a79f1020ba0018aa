// The Checksum lists tab of Verify: verifying a list against its folder and
// creating a list of a folder.

import { signal } from '@preact/signals';
import { decodeAnswer, errorText } from '../../api/call';
import { manifestResult, verificationResult, type ListVerification } from '../../api/operations';
import { parentFolder, verificationRow, type ResultRow } from '../../lib/checksums';
import { pick, pickInto, saveFile, selectFile, selectFolder } from '../../lib/dialogs';
import type { DropItem } from '../../lib/drop';
import { OperationFailure, operations } from '../../lib/operations';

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
// The list last created; `problems` when it was saved with items it could
// not read, a failure told in createError.
export const created = signal<{ outputPath: string; entries: number; problems: boolean } | null>(null);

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

interface VerifyRequest {
  manifestPath: string;
  basePath: string;
}

interface CreateRequest {
  basePath: string;
  outputPath: string;
  algorithms: string[];
  recursive: boolean;
}

// Each shows its result the same way whether the page waited for it or
// loaded again meanwhile.
const verifyRun = operations.follow('verify-list', '/api/v1/manifest/verify', verificationResult, {
  done: ({ verification: v }, request?: VerifyRequest) => {
    if (request) {
      listPath.value = request.manifestPath;
      basePath.value = request.basePath;
    }
    show(v);
  },
  failed: (err) => {
    verifyError.value = errorText(err, 'Checksum list verification failed');
  },
});

// The new list is ready to be verified against the folder it records.
function offer(manifest: { outputPath: string; entries: number }, problems: boolean, request?: CreateRequest): void {
  created.value = { ...manifest, problems };
  if (manifest.outputPath) {
    listPath.value = manifest.outputPath;
    if (request) basePath.value = request.basePath;
    verification.value = null;
  }
}

// The list a failed creation saved all the same, if it did.
function savedDespite(err: unknown): { outputPath: string; entries: number } | null {
  if (!(err instanceof OperationFailure) || !err.result) return null;
  try {
    const { manifest } = decodeAnswer('GetOperation', manifestResult, err.result);
    return manifest.outputPath ? manifest : null;
  } catch {
    return null;
  }
}

const createRun = operations.follow('create-list', '/api/v1/manifest/generate', manifestResult, {
  done: ({ manifest }, request?: CreateRequest) => offer(manifest, false, request),
  failed: (err, request?: CreateRequest) => {
    createError.value = errorText(err, 'Checksum list creation failed');
    const saved = savedDespite(err);
    if (saved) offer(saved, true, request);
  },
});

export async function verifyList(): Promise<void> {
  verifyError.value = '';
  const manifestPath = listPath.value.trim();
  if (!manifestPath) {
    verifyError.value = 'Choose a checksum list to verify';
    return;
  }
  await verifyRun({ manifestPath, basePath: basePath.value.trim() });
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
  await createRun({ basePath: folder, outputPath: createOutput.value.trim(), algorithms: createAlgorithms.value, recursive: true });
}

export const browseLists = {
  list: () => pick(() => selectFile('Choose a checksum list'), verifyError, setList),
  base: () => pickInto(basePath, () => selectFolder('Choose the base folder'), verifyError),
  folder: () => pickInto(createFolder, () => selectFolder('Choose the folder to record'), createError),
  output: () => pickInto(createOutput, () => saveFile('Save the list as', 'manifest.txt'), createError),
};
