// Hashing one file, a batch of paths or typed text, and comparing a known
// checksum with the values computed.

import type { JSX } from 'preact';
import { signal } from '@preact/signals';
import { AlgorithmPicker, CopyButton, PanelError, PathField, withDialog } from '../../components/Fields';
import { backend } from '../../lib/backend';
import { addUnique, compareChecksum, pageRows, showMoreText, uniqueLines, type Computed } from '../../lib/checksums';
import { useState } from 'preact/hooks';
import type { DropItem } from '../../lib/drop';
import { formatTime } from '../../lib/formats';
import { operations } from '../../lib/operations';
import { errorText } from '../../api/call';

type InputType = 'file' | 'batch';

const inputType = signal<InputType>('file');
const filePath = signal('');
const batchText = signal('');
const recursive = signal(true);
const text = signal('');
const algorithms = signal<string[]>(['sha256', 'blake3']);
const fileError = signal('');
const textError = signal('');
const expected = signal('');

interface HashOutcome {
  results: Array<Computed & { source: string }>;
  files?: number;
  errors?: string[];
  generatedAt?: string;
}
const fileOutcome = signal<HashOutcome | null>(null);
const textOutcome = signal<HashOutcome | null>(null);

export function dropOnFiles(items: readonly DropItem[]): void {
  const paths = items.map((i) => i.path);
  if (paths.length === 0) return;
  const oneFile = items.length === 1 && !items[0]!.isDir;
  if (oneFile && inputType.value === 'file') {
    filePath.value = paths[0]!;
    return;
  }
  inputType.value = 'batch';
  batchText.value = addUnique(uniqueLines(batchText.value), paths).join('\n');
}

const record = (v: unknown): Record<string, unknown> => (v !== null && typeof v === 'object' ? (v as Record<string, unknown>) : {});
const strings = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

function hashResults(v: unknown): HashOutcome['results'] {
  if (!Array.isArray(v)) return [];
  return v.map((x) => {
    const r = record(x);
    return { algorithm: String(r.algorithm ?? ''), value: String(r.value ?? ''), source: String(r.source ?? '') };
  });
}


function batchOutcome(answer: Record<string, unknown>): HashOutcome {
  const b = record(answer.batch);
  return {
    results: hashResults(b.results),
    files: typeof b.files === 'number' ? b.files : 0,
    errors: strings(b.errors),
    generatedAt: typeof b.generatedAt === 'string' ? b.generatedAt : '',
  };
}

// A batch that ended while the page reloaded.
operations.whenResumed('/api/v1/hash/batch', (answer) => (fileOutcome.value = batchOutcome(answer)));

async function compute(textMode: boolean): Promise<void> {
  const setError = (t: string): void => {
    if (textMode) textError.value = t;
    else fileError.value = t;
  };
  const setOutcome = (o: HashOutcome) => (textMode ? (textOutcome.value = o) : (fileOutcome.value = o));
  setError('');
  if (algorithms.value.length === 0) return setError('Select at least one hash algorithm');
  try {
    if (textMode) {
      const answer = await operations.run('/api/v1/hash', { text: text.value, path: '', algorithms: algorithms.value });
      const r = record(answer.hash ?? answer.results);
      setOutcome({ results: hashResults(Array.isArray(r.results) ? r.results : answer.results) });
    } else if (inputType.value === 'file') {
      const path = filePath.value.trim();
      if (!path) return setError('Choose a file to hash');
      const answer = await operations.run('/api/v1/hash', { path, algorithms: algorithms.value });
      const r = record(answer.hash ?? answer.results);
      setOutcome({ results: hashResults(Array.isArray(r.results) ? r.results : answer.results) });
    } else {
      const paths = uniqueLines(batchText.value);
      if (paths.length === 0) return setError('Add files or folders to hash');
      setOutcome(batchOutcome(await operations.run('/api/v1/hash/batch', { paths, algorithms: algorithms.value, recursive: recursive.value })));
    }
  } catch (err) {
    setError(errorText(err, 'Hash request failed'));
  }
}

function Comparison({ results }: { results: Computed[] }): JSX.Element {
  const outcome = compareChecksum(expected.value, results);
  return (
    <section class="compare" aria-label="Checksum comparison">
      <label class="field">
        <span class="field-label">Compare a known checksum</span>
        <input
          type="text"
          class="mono"
          spellcheck={false}
          value={expected.value}
          onInput={(e) => (expected.value = (e.currentTarget as HTMLInputElement).value)}
        />
      </label>
      {outcome.kind === 'match' ? <p class="compare-match">{outcome.text}</p> : null}
      {outcome.kind === 'mismatch' ? (
        <div class="compare-mismatch">
          <p>
            <strong>{outcome.text}</strong>
          </p>
          {outcome.nearest ? (
            <p class="mono compare-nearest">
              <span class="muted">{outcome.nearest.algorithm.toUpperCase()} </span>
              {outcome.differs
                ? [...outcome.nearest.value.toLowerCase()].map((ch, i) =>
                    outcome.differs![i] ? <u key={i}>{ch}</u> : <span key={i}>{ch}</span>,
                  )
                : outcome.nearest.value}
            </p>
          ) : null}
          <p class="muted">{outcome.explanation}</p>
        </div>
      ) : null}
    </section>
  );
}

function Results({ outcome }: { outcome: HashOutcome }): JSX.Element {
  const [shown, setShown] = useState(pageRows);
  const total = outcome.results.length;
  return (
    <section class="card" aria-label="Checksums">
      <table class="rows hash-results">
        <tbody>
          {outcome.results.slice(0, shown).map((r, i) => (
            <tr key={i}>
              <td>{r.algorithm.toUpperCase()}</td>
              <td class="mono hash-value">{r.value}</td>
              <td class="mono">{r.source}</td>
              <td>
                <CopyButton text={r.value} />
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      {total > shown ? (
        <button type="button" class="button button-small" onClick={() => setShown(shown + pageRows)}>
          {showMoreText(Math.min(pageRows, total - shown), total)}
        </button>
      ) : null}
      {outcome.files !== undefined ? (
        <p class="muted">
          {outcome.files.toLocaleString('en-US')} files
          {outcome.generatedAt ? ` · ${formatTime(outcome.generatedAt)}` : ''}
        </p>
      ) : null}
      {outcome.errors && outcome.errors.length > 0 ? (
        <div>
          <h4>Files that could not be hashed</h4>
          <ul>
            {outcome.errors.map((e, i) => (
              <li key={i} class="mono">
                {e}
              </li>
            ))}
          </ul>
        </div>
      ) : null}
      <Comparison results={outcome.results} />
    </section>
  );
}

export function FilesPanel({ textMode }: { textMode: boolean }): JSX.Element {
  const error = textMode ? textError : fileError;
  const outcome = textMode ? textOutcome.value : fileOutcome.value;
  const addPaths = (paths: string[]) => (batchText.value = addUnique(uniqueLines(batchText.value), paths).join('\n'));
  return (
    <div class="card drop-zone" data-drop-zone={textMode ? undefined : 'verify-files'}>
      {textMode ? (
        <label class="field">
          <span class="field-label">Text to hash</span>
          <textarea rows={5} value={text.value} onInput={(e) => (text.value = (e.currentTarget as HTMLTextAreaElement).value)} />
          <span class="field-hint muted">Hashed as its exact UTF-8 bytes.</span>
        </label>
      ) : (
        <>
          <div class="choices" role="radiogroup" aria-label="Input">
            <label class="choice">
              <input type="radio" name="verify-input" checked={inputType.value === 'file'} onChange={() => (inputType.value = 'file')} />
              One file
            </label>
            <label class="choice">
              <input type="radio" name="verify-input" checked={inputType.value === 'batch'} onChange={() => (inputType.value = 'batch')} />
              Files and folders
            </label>
          </div>
          {inputType.value === 'file' ? (
            <PathField
              label="File"
              value={filePath}
              browse={async () => {
                const p = await withDialog(() => backend.selectFile('Choose a file to hash'), (t) => (fileError.value = t));
                if (p) filePath.value = p;
              }}
            />
          ) : (
            <>
              <label class="field">
                <span class="field-label">Paths, one per line</span>
                <textarea
                  rows={5}
                  class="mono"
                  spellcheck={false}
                  value={batchText.value}
                  onInput={(e) => (batchText.value = (e.currentTarget as HTMLTextAreaElement).value)}
                />
              </label>
              <div class="button-row">
                <button
                  type="button"
                  class="button button-small"
                  onClick={async () => {
                    const p = await withDialog(() => backend.selectFiles('Add files'), (t) => (fileError.value = t));
                    if (p && p.length) addPaths(p);
                  }}
                >
                  Add files
                </button>
                <button
                  type="button"
                  class="button button-small"
                  onClick={async () => {
                    const p = await withDialog(() => backend.selectFolder('Add a folder'), (t) => (fileError.value = t));
                    if (p) addPaths([p]);
                  }}
                >
                  Add a folder
                </button>
                <label class="choice">
                  <input
                    type="checkbox"
                    checked={recursive.value}
                    onChange={(e) => (recursive.value = (e.currentTarget as HTMLInputElement).checked)}
                  />
                  Include subfolders
                </label>
              </div>
            </>
          )}
        </>
      )}
      <AlgorithmPicker chosen={algorithms} label="Algorithms" />
      <button type="button" class="button button-primary" onClick={() => void compute(textMode)}>
        Compute checksums
      </button>
      <PanelError text={error.value} />
      {outcome ? <Results outcome={outcome} /> : null}
    </div>
  );
}
