// The "Create a report" panel.

import type { JSX } from 'preact';
import { signal } from '@preact/signals';
import { useEffect } from 'preact/hooks';
import { AlgorithmPicker, ChoiceSet, PanelError, PathField, withDialog } from '../../components/Fields';
import { backend } from '../../lib/backend';
import { calls, type AppPreferences, type JobDetails } from '../../lib/calls';
import { uniqueLines } from '../../lib/checksums';
import { operations } from '../../lib/operations';
import { errorText } from '../../api/call';

export const reportFormats = ['pdf', 'txt', 'json', 'csv'];

type Kind = 'hashes' | 'mhl' | 'checksums';
type Input = 'file' | 'batch' | 'text';

export interface SessionReport {
  outcome: string;
  word: string;
  headline: string;
  paths: string[];
}

export const sessionReports = signal<SessionReport[]>([]);
export const brandingPreview = signal<AppPreferences | null>(null);

const kind = signal<Kind>('hashes');
const input = signal<Input>('file');
const path = signal('');
const pathsText = signal('');
const text = signal('');
const recursive = signal(true);
const algorithms = signal<string[]>(['sha256', 'blake3']);
const target = signal('');
const mhlBase = signal('');
const manifestPath = signal('');
const listBase = signal('');
const formats = signal<string[]>(['pdf']);
const outputPath = signal('');
const outputFolder = signal('');
const details = signal<JobDetails>({ project: '', client: '', operator: '', note: '' });
const error = signal('');
const answer = signal<SessionReport | null>(null);
let prefilled = false;

const record = (v: unknown): Record<string, unknown> => (v !== null && typeof v === 'object' ? (v as Record<string, unknown>) : {});
const strings = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

// The request the backend receives; an early failure is thrown as its text.
export function reportRequest(): Record<string, unknown> {
  if (formats.value.length === 0) throw new Error('Choose at least one report format');
  const chosen = reportFormats.filter((f) => formats.value.includes(f));
  const req: Record<string, unknown> = { kind: kind.value, format: chosen[0], formats: chosen };
  req.outputPath = chosen.length === 1 ? outputPath.value.trim() : '';
  const folder = chosen.length === 1 ? '' : outputFolder.value.trim();
  if (folder) req.outputFolder = folder;
  req.details = details.value;
  if (kind.value === 'hashes') {
    if (algorithms.value.length === 0) throw new Error('Select at least one hash algorithm');
    if (input.value === 'file') {
      if (!path.value.trim()) throw new Error('Choose a file to report on');
      req.path = path.value.trim();
    } else if (input.value === 'batch') {
      const paths = uniqueLines(pathsText.value);
      if (paths.length === 0) throw new Error('Add files or folders to report on');
      req.paths = paths;
      req.recursive = recursive.value;
    } else {
      req.text = text.value;
    }
    req.algorithms = algorithms.value;
  } else if (kind.value === 'mhl') {
    if (!target.value.trim()) throw new Error('Choose a folder or MHL file to report on');
    req.target = target.value.trim();
    if (mhlBase.value.trim()) req.basePath = mhlBase.value.trim();
  } else {
    if (!manifestPath.value.trim()) throw new Error('Choose a checksum list to report on');
    req.manifestPath = manifestPath.value.trim();
    if (listBase.value.trim()) req.basePath = listBase.value.trim();
  }
  return req;
}

async function generate(): Promise<void> {
  error.value = '';
  let req: Record<string, unknown>;
  try {
    req = reportRequest();
  } catch (err) {
    error.value = errorText(err, 'Report generation failed');
    return;
  }
  try {
    const result = await operations.run('/api/v1/reports/generate', req);
    const r = record(result.report);
    const v = record(r.verdict);
    const paths = strings(r.outputPaths);
    if (paths.length === 0 && typeof r.outputPath === 'string' && r.outputPath) paths.push(r.outputPath);
    const made: SessionReport = {
      outcome: String(v.outcome ?? ''),
      word: String(v.word ?? ''),
      headline: String(v.headline ?? ''),
      paths,
    };
    answer.value = made;
    sessionReports.value = [made, ...sessionReports.value];
  } catch (err) {
    error.value = errorText(err, 'Report generation failed');
  }
}

function showTarget(paths: string[]): string {
  return paths.find((p) => p.toLowerCase().endsWith('.pdf')) ?? paths[0] ?? '';
}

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
        onInput={(e) => (details.value = { ...details.value, [field]: (e.currentTarget as HTMLInputElement).value })}
      />
    </label>
  );
}

export function ReportPanel({ active }: { active: boolean }): JSX.Element {
  useEffect(() => {
    if (!active || prefilled) return;
    prefilled = true;
    void calls.copySettings().then(
      (s) => {
        details.value = s.details;
        if (!outputFolder.value) outputFolder.value = s.reportFolder;
      },
      () => {},
    );
  }, [active]);
  const setErr = (t: string) => {
    error.value = t;
  };
  const single = formats.value.length === 1;
  const done = answer.value;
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
            <PathField
              label="File"
              value={path}
              browse={async () => {
                const p = await withDialog(() => backend.selectFile('Choose a file to report on'), setErr);
                if (p) path.value = p;
              }}
            />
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
          <PathField
            label="Copied folder or MHL file"
            value={target}
            browse={async () => {
              const p = await withDialog(() => backend.selectFolder('Choose the copied folder'), setErr);
              if (p) target.value = p;
            }}
          />
          <PathField label="Folder holding the files" value={mhlBase} hint="Only for a single .mhl file." />
        </>
      ) : null}
      {kind.value === 'checksums' ? (
        <>
          <PathField
            label="Checksum list"
            value={manifestPath}
            browse={async () => {
              const p = await withDialog(() => backend.selectFile('Choose a checksum list'), setErr);
              if (p) manifestPath.value = p;
            }}
          />
          <PathField label="Base folder" value={listBase} hint="Optional." />
        </>
      ) : null}
      <ChoiceSet label="Formats" options={reportFormats} chosen={formats} show={(f) => f.toUpperCase()} />
      {single ? (
        <PathField
          label="Or save as one file"
          value={outputPath}
          browse={async () => {
            const p = await withDialog(() => backend.saveFile('Save the report as', `tallyvane-report.${formats.value[0]}`), setErr);
            if (p) outputPath.value = p;
          }}
        />
      ) : (
        <PathField
          label="Report folder"
          value={outputFolder}
          hint="Leave empty to save it in your reports folder"
          browse={async () => {
            const p = await withDialog(() => backend.selectFolder('Choose the report folder'), setErr);
            if (p) outputFolder.value = p;
          }}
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
            <strong>{done.word || done.outcome}</strong> {done.headline}
          </p>
          <ul>
            {done.paths.map((p) => (
              <li key={p} class="mono">
                {p}
              </li>
            ))}
          </ul>
          {done.paths.length > 0 ? (
            <button
              type="button"
              class="button button-small"
              onClick={() => void calls.openOutput(showTarget(done.paths)).catch((err) => (error.value = errorText(err, 'The file could not be opened')))}
            >
              Show in folder
            </button>
          ) : null}
        </div>
      ) : null}
    </section>
  );
}
