// Backend calls of the Verify, Reports, Settings and Help views that answer
// with a fixed text or record when the method is missing.

import { invoke, MissingMethodError } from '../api/call';

export interface AppPreferences {
  playCompletionSound: boolean;
  studioName: string;
  studioLogoPath: string;
  studioLogoPreview: string;
}

export interface JobDetails {
  project: string;
  client: string;
  operator: string;
  note: string;
}

export interface UpdateResult {
  current: string;
  latest: string;
  updateAvailable: boolean;
  url: string;
  notes: string;
  released: string;
}

const text = (v: unknown) => (typeof v === 'string' ? v : '');
const record = (v: unknown): Record<string, unknown> => (v !== null && typeof v === 'object' ? (v as Record<string, unknown>) : {});

export const fallbackTexts = {
  updates: 'Update checks are available in the installed app.',
  openOutput: 'Opening files needs the installed desktop app.',
};

export function asPreferences(raw: unknown): AppPreferences {
  const r = record(raw);
  return {
    playCompletionSound: r.playCompletionSound !== false,
    studioName: text(r.studioName),
    studioLogoPath: text(r.studioLogoPath),
    studioLogoPreview: text(r.studioLogoPreview),
  };
}

export function asDetails(raw: unknown): JobDetails {
  const r = record(raw);
  return { project: text(r.project), client: text(r.client), operator: text(r.operator), note: text(r.note) };
}

async function missingAs<T>(call: () => Promise<T>, fallback: () => T): Promise<T> {
  try {
    return await call();
  } catch (err) {
    if (err instanceof MissingMethodError) return fallback();
    throw err;
  }
}

export const calls = {
  appInfo: () =>
    missingAs(
      async () => {
        const r = record(await invoke('AppInfo'));
        return { productName: text(r.productName) || 'Tallyvane', version: text(r.version) || 'Unknown' };
      },
      () => ({ productName: 'Tallyvane', version: 'Unknown' }),
    ),
  checkForUpdates: async (): Promise<UpdateResult> => {
    try {
      const r = record(await invoke('CheckForUpdates'));
      return {
        current: text(r.current),
        latest: text(r.latest),
        updateAvailable: r.updateAvailable === true,
        url: text(r.url),
        notes: text(r.notes),
        released: text(r.released),
      };
    } catch (err) {
      if (err instanceof MissingMethodError) throw new Error(fallbackTexts.updates);
      throw err;
    }
  },
  copySettings: () =>
    missingAs(
      async () => {
        const r = record(await invoke('CopySettings'));
        return {
          details: asDetails(r.details),
          reportFolder: text(r.reportFolder) || text(r.defaultReportFolder),
        };
      },
      () => ({ details: asDetails({}), reportFolder: '' }),
    ),
  appPreferences: () =>
    missingAs(
      async () => asPreferences(await invoke('AppPreferences')),
      () => asPreferences({ playCompletionSound: true }),
    ),
  saveAppPreferences: (prefs: Partial<AppPreferences>) =>
    missingAs(
      async () => asPreferences(await invoke('SaveAppPreferences', prefs)),
      () => asPreferences(prefs),
    ),
  openOutput: async (path: string): Promise<void> => {
    try {
      await invoke('OpenOutput', path);
    } catch (err) {
      if (err instanceof MissingMethodError) throw new Error(fallbackTexts.openOutput);
      throw err;
    }
  },
};
