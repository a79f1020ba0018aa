// The ASC MHL tab of Verify: verifying a delivery against its history and
// recording a new generation.

import { signal } from '@preact/signals';
import { errorText } from '../../api/call';
import { mhlCreateResult, mhlVerifyResult, type MhlCreation, type MhlLists, type MhlVerification } from '../../api/operations';
import type { ResultRow } from '../../lib/checksums';
import { pickInto, selectFile, selectFolder } from '../../lib/dialogs';
import type { DropItem } from '../../lib/drop';
import { shownName } from '../../lib/names';
import { operations } from '../../lib/operations';

export const mhlFormats = ['xxh64', 'xxh3', 'xxh128', 'md5', 'sha1', 'c4'];

export const target = signal('');
export const verifyError = signal('');
export const folder = signal('');
export const formats = signal<string[]>(['xxh64']);
export const author = signal('');
export const comment = signal('');
export const createError = signal('');

export interface MhlOutcome {
  valid: boolean;
  summary: string;
  rows: ResultRow[];
}
export const verified = signal<MhlOutcome | null>(null);
export const created = signal<MhlOutcome | null>(null);

export function dropOnMhl(zone: string, items: readonly DropItem[]): void {
  const first = items[0];
  if (!first) return;
  if (zone === 'verify-mhl-create') {
    if (first.isDir) folder.value = first.path;
    return;
  }
  target.value = first.path;
}

// The lists of a verification or creation result as rows.
export function mhlRows(r: MhlLists): ResultRow[] {
  const rows: ResultRow[] = [];
  for (const i of r.failed) rows.push({ state: 'failed', path: i.path, detail: i.problem });
  for (const p of r.missing) rows.push({ state: 'missing', path: p, detail: 'Recorded file is missing' });
  for (const p of r.newFiles ?? []) rows.push({ state: 'new', path: p, detail: 'Not in the history' });
  for (const p of r.unverifiable) {
    rows.push({
      state: 'failed',
      path: p,
      detail: 'No hash Tallyvane can check, for example a null entry or an unsupported hash format',
    });
  }
  for (const c of r.chainIssues) rows.push({ state: 'failed', path: '', detail: c });
  return rows;
}

const count = (n: number) => n.toLocaleString('en-US');

// Files new to the history do not fail a delivery.
export function verificationOutcome(r: MhlVerification): MhlOutcome {
  const rows = mhlRows(r);
  return {
    valid: r.valid || rows.every((x) => x.state === 'new'),
    summary: `${count(r.verifiedFiles)} of ${count(r.recordedFiles)} recorded files verified.`,
    rows,
  };
}

export function creationOutcome(r: MhlCreation): MhlOutcome {
  return {
    valid: r.valid,
    summary: `Generation ${r.generation} written to ${shownName(r.generationFile)}: ${count(r.files)} ${r.files === 1 ? 'file' : 'files'}.`,
    rows: mhlRows(r),
  };
}

interface CreateRequest {
  folder: string;
  formats: string[];
  author: string;
  comment: string;
}

// Each shows its result the same way whether the page waited for it or
// loaded again meanwhile.
const verifyRun = operations.follow('verify-mhl', '/api/v1/mhl/verify', mhlVerifyResult, {
  done: ({ mhlVerification }, request?: { target: string }) => {
    if (request) target.value = request.target;
    verified.value = verificationOutcome(mhlVerification);
  },
  failed: (err) => {
    verifyError.value = errorText(err, 'ASC MHL verification failed');
  },
});

const createRun = operations.follow('create-mhl', '/api/v1/mhl/create', mhlCreateResult, {
  done: ({ mhl }, request?: CreateRequest) => {
    created.value = creationOutcome(mhl);
    // The folder just recorded is the one to verify next.
    if (request) target.value = request.folder;
  },
  failed: (err) => {
    createError.value = errorText(err, 'ASC MHL generation failed');
  },
});

export async function verifyDelivery(): Promise<void> {
  verifyError.value = '';
  const t = target.value.trim();
  if (!t) {
    verifyError.value = 'Choose a folder or MHL file to verify';
    return;
  }
  await verifyRun({ target: t });
}

export async function createGeneration(): Promise<void> {
  createError.value = '';
  const f = folder.value.trim();
  if (!f) {
    createError.value = 'Choose a folder to record';
    return;
  }
  if (formats.value.length === 0) {
    createError.value = 'Select at least one hash format';
    return;
  }
  await createRun({ folder: f, formats: formats.value, author: author.value.trim(), comment: comment.value.trim() });
}

export const browseMhl = {
  delivered: () => pickInto(target, () => selectFolder('Choose the delivered folder'), verifyError),
  mhlFile: () => pickInto(target, () => selectFile('Choose an MHL file'), verifyError),
  folder: () => pickInto(folder, () => selectFolder('Choose the folder to record'), createError),
};
