// The Files and Text tabs of Verify: hashing one file, a batch of paths or
// typed text, and the checksum compared with the values computed.

import { signal } from '@preact/signals';
import { errorText } from '../../api/call';
import { batchResult, hashResult, type HashOutcome } from '../../api/operations';
import { addUnique, uniqueLines } from '../../lib/checksums';
import { pick, pickInto, selectFile, selectFiles, selectFolder } from '../../lib/dialogs';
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

interface HashRequest {
  text?: string;
  path: string;
  algorithms: string[];
}

interface BatchRequest {
  paths: string[];
  algorithms: string[];
  recursive: boolean;
}

const failedWith = (error: typeof fileError) => (err: unknown) => {
  error.value = errorText(err, 'Hash request failed');
};

// The fields a request was made from, put back as it ended: a page that
// loaded again meanwhile has them empty, and after a failure the message
// asks to try again.
const showText = (request: HashRequest | undefined) => {
  if (request) text.value = request.text ?? '';
};
const showFile = (request: HashRequest | undefined) => {
  inputType.value = 'file';
  if (request) filePath.value = request.path;
};
const showBatch = (request: BatchRequest | undefined) => {
  inputType.value = 'batch';
  if (request && !batchText.value.trim()) batchText.value = request.paths.join('\n');
};

// Each kind shows its result, or why it failed, the same way whether the
// page waited for it or loaded again meanwhile; the fields say what was
// hashed.
const hashText = operations.follow<HashOutcome, HashRequest>('verify-text', '/api/v1/hash', hashResult, {
  done: (outcome, request) => {
    showText(request);
    textOutcome.value = outcome;
  },
  failed: (err, request) => {
    showText(request);
    failedWith(textError)(err);
  },
});

const hashFile = operations.follow<HashOutcome, HashRequest>('verify-file', '/api/v1/hash', hashResult, {
  done: (outcome, request) => {
    showFile(request);
    fileOutcome.value = outcome;
  },
  failed: (err, request) => {
    showFile(request);
    failedWith(fileError)(err);
  },
});

const hashBatch = operations.follow('verify-batch', '/api/v1/hash/batch', batchResult, {
  done: ({ batch }, request?: BatchRequest) => {
    showBatch(request);
    fileOutcome.value = batch;
  },
  failed: (err, request?: BatchRequest) => {
    showBatch(request);
    failedWith(fileError)(err);
  },
});

export async function compute(textMode: boolean): Promise<void> {
  const error = textMode ? textError : fileError;
  error.value = '';
  if (algorithms.value.length === 0) {
    error.value = 'Select at least one hash algorithm';
    return;
  }
  if (textMode) {
    await hashText({ text: text.value, path: '', algorithms: algorithms.value });
  } else if (inputType.value === 'file') {
    const path = filePath.value.trim();
    if (!path) {
      error.value = 'Choose a file to hash';
      return;
    }
    await hashFile({ path, algorithms: algorithms.value });
  } else {
    const paths = uniqueLines(batchText.value);
    if (paths.length === 0) {
      error.value = 'Add files or folders to hash';
      return;
    }
    await hashBatch({ paths, algorithms: algorithms.value, recursive: recursive.value });
  }
}

export const browseFiles = {
  file: () => pickInto(filePath, () => selectFile('Choose a file to hash'), fileError),
  addFiles: () => pick(() => selectFiles('Add files'), fileError, addPaths),
  addFolder: () => pick(() => selectFolder('Add a folder'), fileError, (p) => addPaths([p])),
};
