// Verifying a delivery against its ASC MHL history and recording a new
// generation.

import type { JSX } from 'preact';
import { signal } from '@preact/signals';
import { ChoiceSet, PanelError, PathField, withDialog } from '../../components/Fields';
import { ResultList } from '../../components/ResultList';
import { backend } from '../../lib/backend';
import type { ResultRow } from '../../lib/checksums';
import type { DropItem } from '../../lib/drop';
import { shownName } from '../../lib/names';
import { operations } from '../../lib/operations';
import { errorText } from '../../api/call';

export const mhlFormats = ['xxh64', 'xxh3', 'xxh128', 'md5', 'sha1', 'c4'];

const target = signal('');
const verifyError = signal('');
const folder = signal('');
const formats = signal<string[]>(['xxh64']);
const author = signal('');
const comment = signal('');
const createError = signal('');

interface MhlOutcome {
  valid: boolean;
  summary: string;
  rows: ResultRow[];
}
const verified = signal<MhlOutcome | null>(null);
const created = signal<MhlOutcome | null>(null);

export function dropOnMhl(zone: string, items: readonly DropItem[]): void {
  const first = items[0];
  if (!first) return;
  if (zone === 'verify-mhl-create') {
    if (first.isDir) folder.value = first.path;
    return;
  }
  target.value = first.path;
}

const record = (v: unknown): Record<string, unknown> => (v !== null && typeof v === 'object' ? (v as Record<string, unknown>) : {});
const strings = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);
const num = (v: unknown) => (typeof v === 'number' ? v : 0);

// The lists of a verification or creation result as rows.
export function mhlRows(r: Record<string, unknown>): ResultRow[] {
  const rows: ResultRow[] = [];
  for (const raw of Array.isArray(r.failed) ? r.failed : []) {
    const i = record(raw);
    rows.push({ state: 'failed', path: String(i.path ?? ''), detail: String(i.problem ?? '') });
  }
  for (const p of strings(r.missing)) rows.push({ state: 'missing', path: p, detail: 'Recorded file is missing' });
  if (Array.isArray(r.newFiles)) for (const p of strings(r.newFiles)) rows.push({ state: 'new', path: p, detail: 'Not in the history' });
  for (const p of strings(r.unverifiable)) {
    rows.push({
      state: 'failed',
      path: p,
      detail: 'No hash Tallyvane can check, for example a null entry or an unsupported hash format',
    });
  }
  for (const c of strings(r.chainIssues)) rows.push({ state: 'failed', path: '', detail: c });
  return rows;
}

function showVerification(answer: Record<string, unknown>): void {
  const r = record(answer.mhlVerification);
  verified.value = {
    valid: r.valid === true || mhlRows(r).every((x) => x.state === 'new'),
    summary: `${num(r.verifiedFiles).toLocaleString('en-US')} of ${num(r.recordedFiles).toLocaleString('en-US')} recorded files verified.`,
    rows: mhlRows(r),
  };
}

function showCreated(answer: Record<string, unknown>): void {
  const r = record(answer.mhl);
  created.value = {
    valid: r.valid === true,
    summary: `Generation ${num(r.generation)} written to ${shownName(String(r.generationFile ?? ''))}: ${num(r.files).toLocaleString('en-US')} files.`,
    rows: mhlRows({ ...r, newFiles: null }),
  };
}

// A verification or generation that ended while the page reloaded.
operations.whenResumed('/api/v1/mhl/verify', showVerification);
operations.whenResumed('/api/v1/mhl/create', showCreated);

async function verify(): Promise<void> {
  verifyError.value = '';
  const t = target.value.trim();
  if (!t) {
    verifyError.value = 'Choose a folder or MHL file to verify';
    return;
  }
  try {
    showVerification(await operations.run('/api/v1/mhl/verify', { target: t }));
  } catch (err) {
    verifyError.value = errorText(err, 'ASC MHL verification failed');
  }
}

async function create(): Promise<void> {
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
  try {
    const answer = await operations.run('/api/v1/mhl/create', {
      folder: f,
      formats: formats.value,
      author: author.value.trim(),
      comment: comment.value.trim(),
    });
    showCreated(answer);
    target.value = f;
  } catch (err) {
    createError.value = errorText(err, 'ASC MHL generation failed');
  }
}

function Outcome({ outcome, label }: { outcome: MhlOutcome; label: string }): JSX.Element {
  return (
    <div class="verify-result">
      <p class={outcome.valid ? 'verdict-passed' : 'verdict-failed'}>
        <strong>{outcome.valid ? 'PASSED' : 'FAILED'}</strong> {outcome.summary}
      </p>
      <ResultList rows={outcome.rows} label={label} />
    </div>
  );
}

export function MhlPanel(): JSX.Element {
  return (
    <div class="panels">
      <section class="card drop-zone" data-drop-zone="verify-mhl" aria-label="Verify a delivery">
        <h3>Verify a delivery</h3>
        <PathField
          label="Folder or MHL file"
          value={target}
          browse={async () => {
            const p = await withDialog(() => backend.selectFolder('Choose the delivered folder'), (t) => (verifyError.value = t));
            if (p) target.value = p;
          }}
          browseLabel="Choose folder"
        />
        <button
          type="button"
          class="button button-small button-quiet"
          onClick={async () => {
            const p = await withDialog(() => backend.selectFile('Choose an MHL file'), (t) => (verifyError.value = t));
            if (p) target.value = p;
          }}
        >
          Choose MHL file
        </button>
        <button type="button" class="button button-primary" onClick={() => void verify()}>
          Verify delivery
        </button>
        <PanelError text={verifyError.value} />
        {verified.value ? <Outcome outcome={verified.value} label="ASC MHL results" /> : null}
      </section>
      <section class="card drop-zone" data-drop-zone="verify-mhl-create" aria-label="Create an ASC MHL generation">
        <h3>Create an ASC MHL generation</h3>
        <PathField
          label="Folder"
          value={folder}
          browse={async () => {
            const p = await withDialog(() => backend.selectFolder('Choose the folder to record'), (t) => (createError.value = t));
            if (p) folder.value = p;
          }}
        />
        <ChoiceSet label="Hash formats" options={mhlFormats} chosen={formats} />
        <label class="field">
          <span class="field-label">Author</span>
          <input type="text" placeholder="Name or role, for example DIT" value={author.value} onInput={(e) => (author.value = (e.currentTarget as HTMLInputElement).value)} />
        </label>
        <label class="field">
          <span class="field-label">Comment</span>
          <input type="text" value={comment.value} onInput={(e) => (comment.value = (e.currentTarget as HTMLInputElement).value)} />
        </label>
        <button type="button" class="button button-primary" onClick={() => void create()}>
          Create generation
        </button>
        <PanelError text={createError.value} />
        {created.value ? <Outcome outcome={created.value} label="ASC MHL generation results" /> : null}
      </section>
    </div>
  );
}
