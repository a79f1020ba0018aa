// Report branding: the studio name and logo printed on PDF reports.

import type { JSX } from 'preact';
import {
  brandingChanged,
  brandingError,
  brandLogo,
  brandName,
  chooseLogo,
  clearBranding,
  removeLogo,
  saveEditedBranding,
  savedPrefs,
  setBrandName,
  studioNameLimit,
} from './state';

export function BrandingSection(): JSX.Element {
  const preview = savedPrefs.value?.studioLogoPreview ?? '';
  return (
    <section class="card" id="report-branding" aria-label="Report branding">
      <h3>Report branding</h3>
      <p class="muted">Shown at the top of PDF reports created on this computer.</p>
      <label class="field">
        <span class="field-label">Studio or company name</span>
        <input
          type="text"
          maxLength={studioNameLimit}
          value={brandName.value}
          onInput={(e) => setBrandName((e.currentTarget as HTMLInputElement).value)}
        />
      </label>
      <div class="field">
        <span class="field-label">Studio logo (PNG, optional)</span>
        {preview.startsWith('data:image/png;base64,') ? <img class="logo-preview" src={preview} alt="Studio logo" /> : null}
        {brandLogo.value ? <span class="mono">{brandLogo.value}</span> : null}
        <span class="field-hint muted">PNG image up to 2 MB. Scaled automatically to fit the top of the first page.</span>
        <div class="button-row">
          <button type="button" class="button button-small" onClick={() => void chooseLogo()}>
            {brandLogo.value ? 'Change PNG logo' : 'Choose PNG logo'}
          </button>
          {brandLogo.value ? (
            <button type="button" class="button button-small" onClick={() => void removeLogo()}>
              Remove logo
            </button>
          ) : null}
        </div>
      </div>
      <div class="button-row">
        <button type="button" class="button button-primary" disabled={!brandingChanged()} onClick={() => void saveEditedBranding()}>
          Save branding
        </button>
        <button type="button" class="button" onClick={() => void clearBranding()}>
          Clear branding
        </button>
      </div>
      {brandingError.value ? (
        <p class="panel-error" role="alert">
          {brandingError.value}
        </p>
      ) : null}
    </section>
  );
}
