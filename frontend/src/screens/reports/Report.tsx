// The "Create a report" panel.

import type { JSX } from 'preact';
import type { JobDetails } from '../../api/app';
import { AlgorithmPicker, ChoiceSet, PanelError, PathField } from '../../components/Fields';
import {
  algorithms,
  browse,
  details,
  error,
  formats,
  generate,
  input,
  kind,
  listBase,
  made,
  manifestPath,
  mhlBase,
  outputFolder,
  outputPath,
  path,
  pathsText,
  recursive,
  reportFormats,
  setDetail,
  showReport,
  target,
  text,
} from './state';
import { shownName, shownText } from '../../lib/names';

function Radio<T extends string>({ name, value, current, label }: { name: string; value: T; current: { value: T }; label: string }): JSX.Element {
  return (
    <label class="choice">
      <input type="radio" name={name} checked={current.value === value} onChange={() => (current.value = value)} />
      {label}
    </label>
  );
}

function DetailField({ field, label }: { field: keyof JobDetails; label: string }): JSX.Element {
  return (
    <label class="field">
      <span class="field-label">{label}</span>
      <input
        type="text"
        value={details.value[field]}
        onInput={(e) => setDetail(field, (e.currentTarget as HTMLInputElement).value)}
      />
    </label>
  );
}

export function ReportPanel(): JSX.Element {
  const single = formats.value.length === 1;
  const done = made.value;
  return (
    <section class="card" aria-label="Create a report">
      <h3>Create a report</h3>
      <div class="choices" role="radiogroup" aria-label="Report kind">
        <Radio name="report-kind" value="hashes" current={kind} label="Checksums of files or text" />
        <Radio name="report-kind" value="mhl" current={kind} label="ASC MHL delivery" />
        <Radio name="report-kind" value="checksums" current={kind} label="Checksum list" />
      </div>
      {kind.value === 'hashes' ? (
        <>
          <div class="choices" role="radiogroup" aria-label="Report input">
            <Radio name="report-input" value="file" current={input} label="One file" />
            <Radio name="report-input" value="batch" current={input} label="Files and folders" />
            <Radio name="report-input" value="text" current={input} label="Text" />
          </div>
          {input.value === 'file' ? (
            <PathField label="File" value={path} browse={() => void browse.file()} />
          ) : null}
          {input.value === 'batch' ? (
            <>
              <label class="field">
                <span class="field-label">Paths, one per line</span>
                <textarea rows={4} class="mono" value={pathsText.value} onInput={(e) => (pathsText.value = (e.currentTarget as HTMLTextAreaElement).value)} />
              </label>
              <label class="choice">
                <input type="checkbox" checked={recursive.value} onChange={(e) => (recursive.value = (e.currentTarget as HTMLInputElement).checked)} />
                Include subfolders
              </label>
            </>
          ) : null}
          {input.value === 'text' ? (
            <label class="field">
              <span class="field-label">Text</span>
              <textarea rows={3} value={text.value} onInput={(e) => (text.value = (e.currentTarget as HTMLTextAreaElement).value)} />
            </label>
          ) : null}
          <AlgorithmPicker chosen={algorithms} label="Algorithms" />
        </>
      ) : null}
      {kind.value === 'mhl' ? (
        <>
          <PathField label="Copied folder or MHL file" value={target} browse={() => void browse.copiedFolder()} />
          <PathField label="Folder holding the files" value={mhlBase} hint="Only for a single .mhl file." />
        </>
      ) : null}
      {kind.value === 'checksums' ? (
        <>
          <PathField label="Checksum list" value={manifestPath} browse={() => void browse.checksumList()} />
          <PathField label="Base folder" value={listBase} hint="Optional." />
        </>
      ) : null}
      <ChoiceSet label="Formats" options={reportFormats} chosen={formats} show={(f) => f.toUpperCase()} />
      {single ? (
        <PathField label="Or save as one file" value={outputPath} browse={() => void browse.saveAs()} />
      ) : (
        <PathField
          label="Report folder"
          value={outputFolder}
          hint="Leave empty to save it in your reports folder"
          browse={() => void browse.reportFolder()}
        />
      )}
      <details class="job-details">
        <summary>Job details</summary>
        <DetailField field="project" label="Project" />
        <DetailField field="client" label="Client" />
        <DetailField field="operator" label="Operator" />
        <DetailField field="note" label="Note" />
      </details>
      <button type="button" class="button button-primary" onClick={() => void generate()}>
        Create report
      </button>
      <PanelError text={error.value} />
      {done ? (
        <div class="report-answer">
          <p>
            <strong>{done.word || done.outcome}</strong> {shownText(done.headline)}
          </p>
          <ul>
            {done.paths.map((p) => (
              <li key={p} class="mono">
                {shownName(p)}
              </li>
            ))}
          </ul>
          {done.paths.length > 0 ? (
            <button
              type="button"
              class="button button-small"
              onClick={() => void showReport(done.paths)}
            >
              Show in folder
            </button>
          ) : null}
        </div>
      ) : null}
    </section>
  );
}
