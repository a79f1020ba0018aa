// Report branding: the studio name and logo printed on PDF reports.

import type { JSX } from 'preact';
import { signal } from '@preact/signals';
import { useEffect } from 'preact/hooks';
import { backend } from '../../lib/backend';
import { calls, type AppPreferences } from '../../lib/calls';
import { notices } from '../../lib/notices';
import { errorText } from '../../api/call';
import { preferencesToSend, savedPrefs } from './state';

export const studioNameLimit = 160;

const name = signal('');
const logo = signal('');
const error = signal('');
let shownFrom: AppPreferences | null = null;

async function save(nextName: string, nextLogo: string, soundOn: boolean, done: (p: AppPreferences) => string): Promise<void> {
  error.value = '';
  try {
    const prefs = preferencesToSend(soundOn, nextName, nextLogo);
    // Empty values are sent too, so a cleared name or removed logo is stored.
    prefs.studioName = nextName.trim();
    prefs.studioLogoPath = nextLogo.trim();
    const stored = await calls.saveAppPreferences(prefs);
    savedPrefs.value = stored;
    name.value = stored.studioName;
    logo.value = stored.studioLogoPath;
    notices.raise({ tone: 'success', text: done(stored) });
  } catch (err) {
    error.value = errorText(err, 'Report branding could not be saved');
  }
}

export function BrandingSection({ soundOn }: { soundOn: () => boolean }): JSX.Element {
  const saved = savedPrefs.value;
  useEffect(() => {
    if (saved && saved !== shownFrom) {
      shownFrom = saved;
      name.value = saved.studioName;
      logo.value = saved.studioLogoPath;
    }
  }, [saved]);
  const changed = name.value.trim() !== (saved?.studioName ?? '') || logo.value.trim() !== (saved?.studioLogoPath ?? '');
  const preview = saved?.studioLogoPreview ?? '';
  const chooseLogo = async () => {
    error.value = '';
    let path = '';
    try {
      path = await backend.chooseLogoFile();
    } catch (err) {
      error.value = `The logo file could not be chosen: ${errorText(err, 'no answer')}`;
      return;
    }
    if (path) await save(name.value, path, soundOn(), () => 'Report branding saved.');
  };
  return (
    <section class="card" id="report-branding" aria-label="Report branding">
      <h3>Report branding</h3>
      <p class="muted">Shown at the top of PDF reports created on this computer.</p>
      <label class="field">
        <span class="field-label">Studio or company name</span>
        <input
          type="text"
          maxLength={studioNameLimit}
          value={name.value}
          onInput={(e) => (name.value = (e.currentTarget as HTMLInputElement).value.slice(0, studioNameLimit))}
        />
      </label>
      <div class="field">
        <span class="field-label">Studio logo (PNG, optional)</span>
        {preview.startsWith('data:image/png;base64,') ? <img class="logo-preview" src={preview} alt="Studio logo" /> : null}
        {logo.value ? <span class="mono">{logo.value}</span> : null}
        <span class="field-hint muted">PNG image up to 2 MB. Scaled automatically to fit the top of the first page.</span>
        <div class="button-row">
          <button type="button" class="button button-small" onClick={() => void chooseLogo()}>
            {logo.value ? 'Change PNG logo' : 'Choose PNG logo'}
          </button>
          {logo.value ? (
            <button type="button" class="button button-small" onClick={() => void save(name.value, '', soundOn(), () => 'Logo removed.')}>
              Remove logo
            </button>
          ) : null}
        </div>
      </div>
      <div class="button-row">
        <button
          type="button"
          class="button button-primary"
          disabled={!changed}
          onClick={() =>
            void save(name.value, logo.value, soundOn(), (p) =>
              p.studioName || p.studioLogoPath ? 'Report branding saved.' : 'Report branding cleared.',
            )
          }
        >
          Save branding
        </button>
        <button type="button" class="button" onClick={() => void save('', '', soundOn(), () => 'Report branding cleared.')}>
          Clear branding
        </button>
      </div>
      {error.value ? (
        <p class="panel-error" role="alert">
          {error.value}
        </p>
      ) : null}
    </section>
  );
}
