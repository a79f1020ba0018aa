// The Settings screen's state and actions: the section shown, the completion
// sound, the report branding and the support file. Reports and Help read the
// preferences and offer the support file too.

import { signal } from '@preact/signals';
import {
  appPreferences,
  exportSupportInfo,
  openOutput,
  saveAppPreferences,
  supportInfo,
  type AppPreferences,
} from '../../api/app';
import { errorText } from '../../api/call';
import { chooseLogoFile } from '../../lib/dialogs';
import { notices } from '../../lib/notices';

export type SettingsSection = 'preferences' | 'branding' | 'diagnostics';
export const settingsSection = signal<SettingsSection>('preferences');

// What the backend stored last; the sections show and send from it.
export const savedPrefs = signal<AppPreferences | null>(null);
export const sound = signal(true);
export const soundError = signal('');

// The branding as the operator edits it, reset to the stored values whenever
// the backend answers with new ones.
export const studioNameLimit = 160;
export const brandName = signal('');
export const brandLogo = signal('');
export const brandingError = signal('');

function keep(stored: AppPreferences): void {
  savedPrefs.value = stored;
  brandName.value = stored.studioName;
  brandLogo.value = stored.studioLogoPath;
}

let loading: Promise<void> | null = null;

export function loadPreferences(): Promise<void> {
  loading ??= appPreferences().then(
    (p) => {
      keep(p);
      sound.value = p.playCompletionSound;
    },
    () => {
      loading = null;
    },
  );
  return loading;
}

// Only the values that are set travel with a save.
export function preferencesToSend(flag: boolean, name: string, logo: string): Partial<AppPreferences> {
  const prefs: Partial<AppPreferences> = { playCompletionSound: flag };
  if (name.trim()) prefs.studioName = name.trim();
  if (logo.trim()) prefs.studioLogoPath = logo.trim();
  return prefs;
}

export async function switchSound(on: boolean): Promise<void> {
  // The saved name and logo travel with the flag, so they must be known first.
  await loadPreferences();
  const before = sound.value;
  sound.value = on;
  soundError.value = '';
  const saved = savedPrefs.value;
  try {
    const stored = await saveAppPreferences(preferencesToSend(on, saved?.studioName ?? '', saved?.studioLogoPath ?? ''));
    keep(stored);
    sound.value = stored.playCompletionSound;
    notices.raise({ tone: 'success', text: on ? 'Completion sound on.' : 'Completion sound off.' });
  } catch (err) {
    sound.value = before;
    soundError.value = errorText(err, 'The preference could not be saved');
  }
}

export function setBrandName(name: string): void {
  brandName.value = name.slice(0, studioNameLimit);
}

// Whether the edited branding differs from the stored one.
export function brandingChanged(): boolean {
  const saved = savedPrefs.value;
  return brandName.value.trim() !== (saved?.studioName ?? '') || brandLogo.value.trim() !== (saved?.studioLogoPath ?? '');
}

async function saveBranding(nextName: string, nextLogo: string, done: (p: AppPreferences) => string): Promise<void> {
  brandingError.value = '';
  try {
    const prefs = preferencesToSend(sound.value, nextName, nextLogo);
    // Empty values are sent too, so a cleared name or removed logo is stored.
    prefs.studioName = nextName.trim();
    prefs.studioLogoPath = nextLogo.trim();
    const stored = await saveAppPreferences(prefs);
    keep(stored);
    notices.raise({ tone: 'success', text: done(stored) });
  } catch (err) {
    brandingError.value = errorText(err, 'Report branding could not be saved');
  }
}

export const saveEditedBranding = (): Promise<void> =>
  saveBranding(brandName.value, brandLogo.value, (p) =>
    p.studioName || p.studioLogoPath ? 'Report branding saved.' : 'Report branding cleared.',
  );

export const clearBranding = (): Promise<void> => saveBranding('', '', () => 'Report branding cleared.');

export const removeLogo = (): Promise<void> => saveBranding(brandName.value, '', () => 'Logo removed.');

// A chosen logo is stored at once, with the name as edited.
export async function chooseLogo(): Promise<void> {
  brandingError.value = '';
  let path = '';
  try {
    path = await chooseLogoFile();
  } catch (err) {
    brandingError.value = `The logo file could not be chosen: ${errorText(err, 'no answer')}`;
    return;
  }
  if (path) await saveBranding(brandName.value, path, () => 'Report branding saved.');
}

// ---- The support file

export const supportSavedPath = signal('');
export const supportExportError = signal('');
export const supportPreview = signal<string | null>(null);
export const supportPreviewError = signal('');

export async function exportSupportFile(): Promise<void> {
  supportExportError.value = '';
  try {
    supportSavedPath.value = await exportSupportInfo();
  } catch (err) {
    supportExportError.value = errorText(err, 'The support file could not be saved');
  }
}

export async function previewSupportFile(): Promise<void> {
  supportPreviewError.value = '';
  try {
    supportPreview.value = await supportInfo();
  } catch (err) {
    supportPreviewError.value = errorText(err, 'The support information could not be read');
  }
}

export async function showSupportFile(): Promise<void> {
  try {
    await openOutput(supportSavedPath.value);
  } catch (err) {
    supportExportError.value = errorText(err, 'The file could not be opened');
  }
}
