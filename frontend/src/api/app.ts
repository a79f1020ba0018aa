// The program's own calls: about and updates, preferences, the remembered
// report details, the native dialogs, the running jobs, the support file and
// showing a saved file. Each one answers as far as it can when the page runs
// outside the desktop program.

import { decodeAnswer, missingSays, request, whenMissing } from './call';
import { copySettings, type JobDetails } from './copy';
import { fields, flag, listOrEmpty, map, nothing, number, optional, text, withDefault, type Decoder } from './decode';

// ---- About and updates

export interface AppInfo {
  productName: string;
  version: string;
}

const unknownApp: AppInfo = { productName: 'Tallyvane', version: 'Unknown' };

const appInfoAnswer = map(
  fields({ productName: withDefault(text, ''), version: withDefault(text, '') }),
  (r): AppInfo => ({ productName: r.productName || unknownApp.productName, version: r.version || unknownApp.version }),
);

export const appInfo = (): Promise<AppInfo> => whenMissing(request('AppInfo', appInfoAnswer), () => ({ ...unknownApp }));

export interface UpdateResult {
  current: string;
  latest: string;
  updateAvailable: boolean;
  url: string;
  notes: string;
  released: string;
}

export const updateResult: Decoder<UpdateResult> = fields({
  current: text,
  latest: text,
  updateAvailable: flag,
  url: text,
  notes: withDefault(text, ''),
  released: withDefault(text, ''),
});

export const updatesUnavailable = 'Update checks are available in the installed app.';

export const checkForUpdates = (): Promise<UpdateResult> => missingSays(request('CheckForUpdates', updateResult), updatesUnavailable);

// ---- Preferences

export interface AppPreferences {
  playCompletionSound: boolean;
  studioName: string;
  studioLogoPath: string;
  studioLogoPreview: string;
}

export const appPreferencesAnswer: Decoder<AppPreferences> = fields({
  playCompletionSound: flag,
  studioName: withDefault(text, ''),
  studioLogoPath: withDefault(text, ''),
  studioLogoPreview: withDefault(text, ''),
});

// What the page shows when nothing stores preferences: the sound on, no branding.
function preferencesOf(sent: Partial<AppPreferences>): AppPreferences {
  return {
    playCompletionSound: sent.playCompletionSound !== false,
    studioName: sent.studioName ?? '',
    studioLogoPath: sent.studioLogoPath ?? '',
    studioLogoPreview: sent.studioLogoPreview ?? '',
  };
}

export const appPreferences = (): Promise<AppPreferences> =>
  whenMissing(request('AppPreferences', appPreferencesAnswer), () => preferencesOf({}));

// Without a backend the values sent are what the page keeps showing.
export const saveAppPreferences = (prefs: Partial<AppPreferences>): Promise<AppPreferences> =>
  whenMissing(request('SaveAppPreferences', appPreferencesAnswer, prefs), () => preferencesOf(prefs));

// ---- The job details and report folder remembered by Copy & Verify

export type { JobDetails };

export const noDetails: JobDetails = { project: '', client: '', operator: '', note: '' };

export interface ReportDefaults {
  details: JobDetails;
  // The folder chosen for reports, else the default one.
  reportFolder: string;
}

// What the Reports screen starts from: the copy settings' details and folder.
export async function reportDefaults(): Promise<ReportDefaults> {
  const s = await copySettings();
  return { details: s.details, reportFolder: s.reportFolder || (s.defaultReportFolder ?? '') };
}

// ---- Native dialogs: without a backend they answer as if cancelled.

export const selectFile = (title: string): Promise<string> => whenMissing(request('SelectFile', text, title), () => '');

export const selectFiles = (title: string): Promise<string[]> =>
  whenMissing(request('SelectFiles', listOrEmpty(text), title), (): string[] => []);

export const selectFolder = (title: string): Promise<string> => whenMissing(request('SelectFolder', text, title), () => '');

export const saveFile = (title: string, defaultName: string): Promise<string> =>
  whenMissing(request('SaveFile', text, title, defaultName), () => '');

export const chooseLogoFile = (): Promise<string> => whenMissing(request('ChooseLogoFile', text), () => '');

// ---- Running jobs, as ActiveJobs, CancelActiveJobs and the jobs-changed event tell them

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

// Figures a job leaves out are not known yet: -1 for a percentage or total.
export const activeJob: Decoder<ActiveJob> = fields({
  id: text,
  source: text,
  kind: text,
  label: withDefault(text, ''),
  writing: withDefault(flag, false),
  phase: optional(text),
  path: optional(text),
  percent: withDefault(number, -1),
  filesDone: withDefault(number, 0),
  filesTotal: withDefault(number, 0),
  bytesDone: withDefault(number, 0),
  bytesTotal: withDefault(number, -1),
  destinations: optional(number),
  card: optional(number),
  cards: optional(number),
  bytesPerSecond: optional(number),
  secondsRemaining: optional(number),
  cancelRequested: withDefault(flag, false),
  startedAt: optional(text),
});

export const activeJobsStatus: Decoder<ActiveJobsStatus> = fields({
  running: withDefault(flag, false),
  writing: withDefault(flag, false),
  closing: withDefault(flag, false),
  jobs: listOrEmpty(activeJob),
});

export const idleJobs = (): ActiveJobsStatus => ({ running: false, writing: false, closing: false, jobs: [] });

export const jobsChangedEvent = 'tallyvane:jobs-changed';

// The payload of a jobs-changed event; a payload of another shape fails
// with the page's error text.
export const jobsChanged = (payload: unknown): ActiveJobsStatus => decodeAnswer(jobsChangedEvent, activeJobsStatus, payload);

// Fails with MissingMethodError when the backend cannot list jobs, so a
// poller can tell that from an idle backend.
export const readActiveJobs = (): Promise<ActiveJobsStatus> => request('ActiveJobs', activeJobsStatus);

export const activeJobs = (): Promise<ActiveJobsStatus> => whenMissing(readActiveJobs(), idleJobs);

export const cancelActiveJobs = (): Promise<ActiveJobsStatus> =>
  missingSays(request('CancelActiveJobs', activeJobsStatus), 'Cancelling from the status bar needs the installed desktop app.');

// The activity bar only asks; the Copy & Verify screen reads the queue itself.

// ---- The support file

// The support text, whether sent alone or inside its record.
const supportText: Decoder<string> = (raw, at) => {
  if (typeof raw === 'string') return raw;
  return fields({ text })(raw, at).text;
};

// The path of the saved file, whether sent alone or inside its record.
const savedPath: Decoder<string> = (raw, at) => {
  if (typeof raw === 'string') return raw;
  return fields({ path: text })(raw, at).path;
};

export const supportInfo = (): Promise<string> =>
  missingSays(request('SupportInfo', supportText), 'Support information is available in the installed desktop app.');

export const exportSupportInfo = (): Promise<string> =>
  missingSays(request('ExportSupportInfo', savedPath), 'Support information can be saved in the installed desktop app.');

// ---- Showing a saved file in the file manager

export const openOutputUnavailable = 'Opening files needs the installed desktop app.';

export const openOutput = (path: string): Promise<void> => missingSays(request('OpenOutput', nothing, path), openOutputUnavailable);
