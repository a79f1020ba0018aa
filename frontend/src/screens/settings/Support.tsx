// Exporting and previewing the support file (also offered on Help).

import type { JSX } from 'preact';
import { CopyButton } from '../../components/Fields';
import { Dialog } from '../../components/Dialog';
import {
  exportSupportFile,
  previewSupportFile,
  showSupportFile,
  supportExportError,
  supportPreview,
  supportPreviewError,
  supportSavedPath,
} from './state';

export function SupportExport(): JSX.Element {
  return (
    <div class="support-export">
      <button type="button" class="button" onClick={() => void exportSupportFile()}>
        Export support file
      </button>
      {supportExportError.value ? (
        <p class="panel-error" role="alert">
          {supportExportError.value}
        </p>
      ) : null}
      {supportSavedPath.value ? (
        <div class="support-saved">
          <p>
            <strong>Support file saved</strong>
          </p>
          <p class="mono">{supportSavedPath.value}</p>
          <div class="button-row">
            <CopyButton text={supportSavedPath.value} label="Copy path" />
            <button type="button" class="button button-small" onClick={() => void showSupportFile()}>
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
      <button type="button" class="button" onClick={() => void previewSupportFile()}>
        Preview support information
      </button>
      {supportPreviewError.value ? (
        <p class="panel-error" role="alert">
          {supportPreviewError.value}
        </p>
      ) : null}
      {supportPreview.value !== null ? (
        <Dialog title="Support information" wide onClose={() => (supportPreview.value = null)}>
          <p class="muted">This is the text the support file holds. Nothing has been sent.</p>
          <pre class="support-text mono">{supportPreview.value}</pre>
          <div class="dialog-buttons">
            <CopyButton text={supportPreview.value} label="Copy text" />
            <button type="button" class="button" onClick={() => (supportPreview.value = null)}>
              Close
            </button>
          </div>
        </Dialog>
      ) : null}
    </div>
  );
}
