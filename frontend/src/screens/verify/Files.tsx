// Hashing one file, a batch of paths or typed text, and comparing a known
// checksum with the values computed.

import type { JSX } from 'preact';
import { useId, useState } from 'preact/hooks';
import { AlgorithmPicker, CopyButton, PanelError, PathField } from '../../components/Fields';
import { compareChecksum, pageRows, showMoreText, type Computed } from '../../lib/checksums';
import { formatCount, formatTime } from '../../lib/formats';
import {
  algorithms,
  batchText,
  browseFiles,
  compute,
  expected,
  fileError,
  fileOutcome,
  filePath,
  inputType,
  recursive,
  text,
  textError,
  textOutcome,
  type HashOutcome,
} from './files-state';
import { shownName, shownText } from '../../lib/names';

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
              <td class="mono">{shownName(r.source)}</td>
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
          {formatCount(outcome.files, 'file', 'files')}
          {outcome.generatedAt ? ` · ${formatTime(outcome.generatedAt)}` : ''}
        </p>
      ) : null}
      {outcome.errors && outcome.errors.length > 0 ? (
        <div>
          <h4>Files that could not be hashed</h4>
          <ul>
            {outcome.errors.map((e, i) => (
              <li key={i} class="mono">
                {shownText(e)}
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
  // The hint describes the text box; inside its label it would be part of its name.
  const textId = useId();
  const error = textMode ? textError : fileError;
  const outcome = textMode ? textOutcome.value : fileOutcome.value;
  return (
    <div class="card drop-zone" data-drop-zone={textMode ? undefined : 'verify-files'}>
      {textMode ? (
        <div class="field">
          <label class="field-label" for={textId}>
            Text to hash
          </label>
          <textarea
            id={textId}
            rows={5}
            aria-describedby={`${textId}-hint`}
            value={text.value}
            onInput={(e) => (text.value = (e.currentTarget as HTMLTextAreaElement).value)}
          />
          <span id={`${textId}-hint`} class="field-hint muted">
            Hashed as its exact UTF-8 bytes.
          </span>
        </div>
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
            <PathField label="File" value={filePath} browse={() => void browseFiles.file()} />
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
                  onClick={() => void browseFiles.addFiles()}
                >
                  Add files
                </button>
                <button
                  type="button"
                  class="button button-small"
                  onClick={() => void browseFiles.addFolder()}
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
