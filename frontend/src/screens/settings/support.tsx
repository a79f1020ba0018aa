// Exporting and previewing the support file (also offered on Help).

import type { JSX } from 'preact';
import { signal } from '@preact/signals';
import { CopyButton } from '../../components/Fields';
import { Dialog } from '../../components/Dialog';
import { backend } from '../../lib/backend';
import { calls } from '../../lib/calls';
import { errorText } from '../../api/call';

const savedPath = signal('');
const exportError = signal('');
const previewText = signal<string | null>(null);
const previewError = signal('');

const record = (v: unknown): Record<string, unknown> => (v !== null && typeof v === 'object' ? (v as Record<string, unknown>) : {});

async function exportFile(): Promise<void> {
  exportError.value = '';
  try {
    const answer: unknown = await backend.exportSupportInfo();
    savedPath.value = typeof answer === 'string' ? answer : String(record(answer).path ?? '');
  } catch (err) {
    exportError.value = errorText(err, 'The support file could not be saved');
  }
}

async function preview(): Promise<void> {
  previewError.value = '';
  try {
    const answer: unknown = await backend.supportInfo();
    previewText.value = typeof answer === 'string' ? answer : String(record(answer).text ?? '');
  } catch (err) {
    previewError.value = errorText(err, 'The support information could not be read');
  }
}

export function SupportExport(): JSX.Element {
  return (
    <div class="support-export">
      <button type="button" class="button" onClick={() => void exportFile()}>
        Export support file
      </button>
      {exportError.value ? (
        <p class="panel-error" role="alert">
          {exportError.value}
        </p>
      ) : null}
      {savedPath.value ? (
        <div class="support-saved">
          <p>
            <strong>Support file saved</strong>
          </p>
          <p class="mono">{savedPath.value}</p>
          <div class="button-row">
            <CopyButton text={savedPath.value} label="Copy path" />
            <button
              type="button"
              class="button button-small"
              onClick={() => void calls.openOutput(savedPath.value).catch((err) => (exportError.value = errorText(err, 'The file could not be opened')))}
            >
              Show in folder
            </button>
          </div>
          <p class="muted">Attach it to your email to support.</p>
        </div>
      ) : null}
    </div>
  );
}

export function SupportPreview(): JSX.Element {
  return (
    <div class="support-preview">
      <button type="button" class="button" onClick={() => void preview()}>
        Preview support information
      </button>
      {previewError.value ? (
        <p class="panel-error" role="alert">
          {previewError.value}
        </p>
      ) : null}
      {previewText.value !== null ? (
        <Dialog title="Support information" wide onClose={() => (previewText.value = null)}>
          <p class="muted">This is the text the support file holds. Nothing has been sent.</p>
          <pre class="support-text mono">{previewText.value}</pre>
          <div class="dialog-buttons">
            <CopyButton text={previewText.value} label="Copy text" />
            <button type="button" class="button" onClick={() => (previewText.value = null)}>
              Close
            </button>
          </div>
        </Dialog>
      ) : null}
    </div>
  );
}
