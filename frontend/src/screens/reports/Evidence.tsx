// The "Package in an evidence ZIP" panel.

import type { JSX } from 'preact';
import { PanelError, PathField } from '../../components/Fields';
import {
  browse,
  evidenceError as error,
  evidenceFiles as files,
  evidenceManifest as manifest,
  evidenceReport as report,
  evidenceSaved as saved,
  evidenceZip as zip,
  exportEvidence,
} from './state';
import { shownName } from '../../lib/names';

export function EvidencePanel(): JSX.Element {
  return (
    <section class="card" aria-label="Package in an evidence ZIP">
      <h3>Package in an evidence ZIP</h3>
      <label class="field">
        <span class="field-label">Files to package, one full path per line</span>
        <textarea rows={4} class="mono" value={files.value} onInput={(e) => (files.value = (e.currentTarget as HTMLTextAreaElement).value)} />
      </label>
      <PathField label="Checksum list" value={manifest} hint="Optional." />
      <PathField label="Report" value={report} hint="Optional." />
      <PathField label="ZIP file" value={zip} browse={() => void browse.evidenceZip()} />
      <button type="button" class="button button-primary" onClick={() => void exportEvidence()}>
        Export evidence ZIP
      </button>
      <PanelError text={error.value} />
      {saved.value ? (
        <div class="evidence-answer">
          <p>
            Saved <span class="mono">{shownName(saved.value.outputPath)}</span>
          </p>
          <p class="muted">{saved.value.count.toLocaleString('en-US')} files packaged:</p>
          <ul>
            {saved.value.files.map((f, i) => (
              <li key={i} class="mono">
                {shownName(f)}
              </li>
            ))}
          </ul>
        </div>
      ) : null}
    </section>
  );
}
