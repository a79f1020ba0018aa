// Backend calls that have a defined answer when the method is missing, so the
// page opened outside the desktop program still works as far as it can.

import { invoke, MissingMethodError } from '../api/call';

export interface ActiveJob {
  id: string;
  source: string;
  kind: string;
  label: string;
  writing: boolean;
  phase?: string;
  path?: string;
  percent: number;
  filesDone: number;
  filesTotal: number;
  bytesDone: number;
  bytesTotal: number;
  destinations?: number;
  card?: number;
  cards?: number;
  bytesPerSecond?: number;
  secondsRemaining?: number;
  cancelRequested: boolean;
  startedAt?: string;
}

export interface ActiveJobsStatus {
  running: boolean;
  writing: boolean;
  closing: boolean;
  jobs: ActiveJob[];
}

export const archiveUnavailable = 'Archive checks are available in the installed desktop app.';

export const idleJobs: ActiveJobsStatus = { running: false, writing: false, closing: false, jobs: [] };

const num = (v: unknown, d: number) => (typeof v === 'number' && Number.isFinite(v) ? v : d);
const str = (v: unknown) => (typeof v === 'string' ? v : '');
const flag = (v: unknown) => v === true;

function normalizeJob(raw: unknown): ActiveJob | null {
  if (raw === null || typeof raw !== 'object') return null;
  const r = raw as Record<string, unknown>;
  const job: ActiveJob = {
    id: str(r.id),
    source: str(r.source),
    kind: str(r.kind),
    label: str(r.label),
    writing: flag(r.writing),
    percent: num(r.percent, -1),
    filesDone: num(r.filesDone, 0),
    filesTotal: num(r.filesTotal, 0),
    bytesDone: num(r.bytesDone, 0),
    bytesTotal: num(r.bytesTotal, -1),
    cancelRequested: flag(r.cancelRequested),
  };
  if (typeof r.phase === 'string') job.phase = r.phase;
  if (typeof r.path === 'string') job.path = r.path;
  if (typeof r.startedAt === 'string') job.startedAt = r.startedAt;
  for (const key of ['destinations', 'card', 'cards', 'bytesPerSecond', 'secondsRemaining'] as const) {
    if (typeof r[key] === 'number' && Number.isFinite(r[key])) job[key] = r[key] as number;
  }
  return job;
}

// Missing fields take the idle defaults.
export function normalizeJobs(raw: unknown): ActiveJobsStatus {
  if (raw === null || typeof raw !== 'object') return { ...idleJobs, jobs: [] };
  const r = raw as Record<string, unknown>;
  const jobs = Array.isArray(r.jobs) ? r.jobs.map(normalizeJob).filter((j): j is ActiveJob => j !== null) : [];
  return { running: flag(r.running), writing: flag(r.writing), closing: flag(r.closing), jobs };
}

async function orFallback<T>(call: () => Promise<T>, fallback: () => T): Promise<T> {
  try {
    return await call();
  } catch (err) {
    if (err instanceof MissingMethodError) return fallback();
    throw err;
  }
}

// Replaces a missing method's failure by the text the operator is shown.
async function orMessage<T>(call: () => Promise<T>, message: string): Promise<T> {
  try {
    return await call();
  } catch (err) {
    if (err instanceof MissingMethodError) throw new Error(message);
    throw err;
  }
}

export const backend = {
  activeJobs: () => orFallback(async () => normalizeJobs(await invoke('ActiveJobs')), () => ({ ...idleJobs, jobs: [] })),
  cancelActiveJobs: () =>
    orMessage(
      async () => normalizeJobs(await invoke('CancelActiveJobs')),
      'Cancelling from the status bar needs the installed desktop app.',
    ),
  supportInfo: () =>
    orMessage(() => invoke<string>('SupportInfo'), 'Support information is available in the installed desktop app.'),
  exportSupportInfo: () =>
    orMessage(() => invoke<string>('ExportSupportInfo'), 'Support information can be saved in the installed desktop app.'),
  appPreferences: () =>
    orFallback(
      () => invoke<Record<string, unknown>>('AppPreferences'),
      (): Record<string, unknown> => ({ playCompletionSound: true }),
    ),
  saveAppPreferences: (prefs: Record<string, unknown>) =>
    orFallback(
      () => invoke<Record<string, unknown>>('SaveAppPreferences', prefs),
      () => prefs,
    ),
  archiveFolders: () =>
    orMessage(() => invoke<unknown>('ArchiveFolders'), archiveUnavailable),
  // Dialogs answer as if cancelled when the backend has none.
  selectFile: (title: string) => orFallback(async () => str(await invoke('SelectFile', title)), () => ''),
  selectFiles: (title: string) =>
    orFallback(
      async () => {
        const answer = await invoke('SelectFiles', title);
        return Array.isArray(answer) ? answer.filter((p): p is string => typeof p === 'string') : [];
      },
      (): string[] => [],
    ),
  selectFolder: (title: string) => orFallback(async () => str(await invoke('SelectFolder', title)), () => ''),
  saveFile: (title: string, defaultName: string) =>
    orFallback(async () => str(await invoke('SaveFile', title, defaultName)), () => ''),
  chooseLogoFile: () => orFallback(async () => str(await invoke('ChooseLogoFile')), () => ''),
};
