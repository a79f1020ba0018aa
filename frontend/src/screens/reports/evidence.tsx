// The "Package in an evidence ZIP" panel.

import type { JSX } from 'preact';
import { signal } from '@preact/signals';
import { PanelError, PathField, withDialog } from '../../components/Fields';
import { backend } from '../../lib/backend';
import { uniqueLines } from '../../lib/checksums';
import { operations } from '../../lib/operations';
import { errorText } from '../../api/call';

const files = signal('');
const manifest = signal('');
const report = signal('');
const zip = signal('');
const error = signal('');
const saved = signal<{ outputPath: string; count: number; files: string[] } | null>(null);

const record = (v: unknown): Record<string, unknown> => (v !== null && typeof v === 'object' ? (v as Record<string, unknown>) : {});

async function exportZip(): Promise<void> {
  error.value = '';
  const targetFiles = uniqueLines(files.value);
  if (targetFiles.length === 0) {
    error.value = 'Add files to package';
    return;
  }
  try {
    const answer = await operations.run('/api/v1/evidence/export', {
      outputPath: zip.value.trim(),
      targetFiles,
      manifestPath: manifest.value.trim(),
      reportPath: report.value.trim(),
    });
    const e = record(answer.evidence);
    // The answer counts the packaged files; the list shown is what was asked for.
    const contents = [...targetFiles, manifest.value.trim(), report.value.trim()].filter((p) => p !== '');
    saved.value = { outputPath: String(e.outputPath ?? ''), count: typeof e.files === 'number' ? e.files : contents.length, files: contents };
  } catch (err) {
    error.value = errorText(err, 'Evidence export failed');
  }
}

export function EvidencePanel(): JSX.Element {
  const setErr = (t: string) => {
    error.value = t;
  };
  return (
    <section class="card" aria-label="Package in an evidence ZIP">
      <h3>Package in an evidence ZIP</h3>
      <label class="field">
        <span class="field-label">Files to package, one full path per line</span>
        <textarea rows={4} class="mono" value={files.value} onInput={(e) => (files.value = (e.currentTarget as HTMLTextAreaElement).value)} />
      </label>
      <PathField label="Checksum list" value={manifest} hint="Optional." />
      <PathField label="Report" value={report} hint="Optional." />
      <PathField
        label="ZIP file"
        value={zip}
        browse={async () => {
          const p = await withDialog(() => backend.saveFile('Save the evidence ZIP as', 'tallyvane-evidence.zip'), setErr);
          if (p) zip.value = p;
        }}
      />
      <button type="button" class="button button-primary" onClick={() => void exportZip()}>
        Export evidence ZIP
      </button>
      <PanelError text={error.value} />
      {saved.value ? (
        <div class="evidence-answer">
          <p>
            Saved <span class="mono">{saved.value.outputPath}</span>
          </p>
          <p class="muted">{saved.value.count.toLocaleString('en-US')} files packaged:</p>
          <ul>
            {saved.value.files.map((f, i) => (
              <li key={i} class="mono">
                {f}
              </li>
            ))}
          </ul>
        </div>
      ) : null}
    </section>
  );
}
