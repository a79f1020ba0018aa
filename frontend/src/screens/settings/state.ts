// The Settings view's state, shared with Reports and Help.

import { signal } from '@preact/signals';
import { calls, type AppPreferences } from '../../lib/calls';

export type SettingsSection = 'preferences' | 'branding' | 'diagnostics';
export const settingsSection = signal<SettingsSection>('preferences');

// What the backend stored last; the sections show and send from it.
export const savedPrefs = signal<AppPreferences | null>(null);
export const sound = signal(true);
export const soundError = signal('');
let loading: Promise<void> | null = null;

export function loadPreferences(): Promise<void> {
  loading ??= calls.appPreferences().then(
    (p) => {
      savedPrefs.value = p;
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

