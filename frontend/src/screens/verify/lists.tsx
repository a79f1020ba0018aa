// Verifying and creating checksum lists.

import type { JSX } from 'preact';
import { signal } from '@preact/signals';
import { AlgorithmPicker, PanelError, PathField, withDialog } from '../../components/Fields';
import { ResultList } from '../../components/ResultList';
import { backend } from '../../lib/backend';
import { parentFolder, verificationRow, type ResultRow } from '../../lib/checksums';
import type { DropItem } from '../../lib/drop';
import { operations } from '../../lib/operations';
import { errorText } from '../../api/call';

const listPath = signal('');
const basePath = signal('');
const verifyError = signal('');
const createFolder = signal('');
const createOutput = signal('');
const createAlgorithms = signal<string[]>(['sha256']);
const createError = signal('');

interface Verification {
  valid: boolean;
  totalFiles: number;
  matchedFiles: number;
  rows: ResultRow[];
}
const verification = signal<Verification | null>(null);
const created = signal<{ outputPath: string; entries: number } | null>(null);

function setList(path: string): void {
  listPath.value = path;
  basePath.value = parentFolder(path);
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

const record = (v: unknown): Record<string, unknown> => (v !== null && typeof v === 'object' ? (v as Record<string, unknown>) : {});
const num = (v: unknown) => (typeof v === 'number' ? v : 0);

function showVerification(answer: Record<string, unknown>): void {
  const v = record(answer.verification);
  const errors = Array.isArray(v.errors) ? v.errors.filter((e): e is string => typeof e === 'string') : [];
  verification.value = {
    valid: v.valid === true,
    totalFiles: num(v.totalFiles),
    matchedFiles: num(v.matchedFiles),
    rows: errors.map(verificationRow),
  };
}

// A verification that ended while the page reloaded.
operations.whenResumed('/api/v1/manifest/verify', showVerification);

async function verify(): Promise<void> {
  verifyError.value = '';
  const manifestPath = listPath.value.trim();
  if (!manifestPath) {
    verifyError.value = 'Choose a checksum list to verify';
    return;
  }
  try {
    showVerification(await operations.run('/api/v1/manifest/verify', { manifestPath, basePath: basePath.value.trim() }));
  } catch (err) {
    verifyError.value = errorText(err, 'Checksum list verification failed');
  }
}

async function create(): Promise<void> {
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
    const answer = await operations.run('/api/v1/manifest/generate', {
      basePath: folder,
      outputPath: createOutput.value.trim(),
      algorithms: createAlgorithms.value,
      recursive: true,
    });
    const m = record(answer.manifest);
    const out = typeof m.outputPath === 'string' ? m.outputPath : '';
    created.value = { outputPath: out, entries: num(m.entries) };
    if (out) {
      listPath.value = out;
      basePath.value = folder;
      verification.value = null;
    }
  } catch (err) {
    createError.value = errorText(err, 'Checksum list creation failed');
  }
}

export function ListsPanel(): JSX.Element {
  const v = verification.value;
  return (
    <div class="panels" data-drop-zone="verify-lists">
      <section class="card drop-zone" data-drop-zone="verify-list-verify" aria-label="Verify a checksum list">
        <h3>Verify a checksum list</h3>
        <PathField
          label="Checksum list"
          value={listPath}
          browse={async () => {
            const p = await withDialog(() => backend.selectFile('Choose a checksum list'), (t) => (verifyError.value = t));
            if (p) setList(p);
          }}
        />
        <PathField
          label="Base folder"
          value={basePath}
          browse={async () => {
            const p = await withDialog(() => backend.selectFolder('Choose the base folder'), (t) => (verifyError.value = t));
            if (p) basePath.value = p;
          }}
        />
        <button type="button" class="button button-small button-quiet" onClick={() => (basePath.value = parentFolder(listPath.value.trim()))}>
          Use the checksum list's folder
        </button>
        <button type="button" class="button button-primary" onClick={() => void verify()}>
          Verify checksum list
        </button>
        <PanelError text={verifyError.value} />
        {v ? (
          <div class="verify-result">
            <p class={v.valid ? 'verdict-passed' : 'verdict-failed'}>
              <strong>{v.valid ? 'PASSED' : 'FAILED'}</strong> {v.matchedFiles.toLocaleString('en-US')} of{' '}
              {v.totalFiles.toLocaleString('en-US')} listed files match.
            </p>
            <ResultList rows={v.rows} label="Checksum list results" />
          </div>
        ) : null}
      </section>
      <section class="card drop-zone" data-drop-zone="verify-list-create" aria-label="Create a checksum list">
        <h3>Create a checksum list</h3>
        <PathField
          label="Folder to record"
          value={createFolder}
          browse={async () => {
            const p = await withDialog(() => backend.selectFolder('Choose the folder to record'), (t) => (createError.value = t));
            if (p) createFolder.value = p;
          }}
        />
        <PathField
          label="Save the list as"
          value={createOutput}
          hint="Optional."
          browse={async () => {
            const p = await withDialog(() => backend.saveFile('Save the list as', 'manifest.txt'), (t) => (createError.value = t));
            if (p) createOutput.value = p;
          }}
        />
        <AlgorithmPicker chosen={createAlgorithms} label="Algorithms" />
        <button type="button" class="button button-primary" onClick={() => void create()}>
          Create checksum list
        </button>
        <PanelError text={createError.value} />
        {created.value ? (
          <p class="created">
            Saved {created.value.entries.toLocaleString('en-US')} entries to <span class="mono">{created.value.outputPath}</span>
          </p>
        ) : null}
      </section>
    </div>
  );
}
