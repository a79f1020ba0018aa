// The Copy & Verify screen's calls: drives, naming and offload presets, the
// remembered copy settings, the check of a plan, the copy queue, and opening
// what a copy left behind. Each answer is decoded as the backend writes it:
// fields it leaves out when empty are optional, lists it writes as null when
// empty read as empty lists, and everything else must be there.

import { request, whenMissing } from './call';
import { fields, flag, list, listOrEmpty, map, nothing, number, optional, text, withDefault, type Decoder } from './decode';


// --- Drives ----------------------------------------------------------------

export interface Drive {
  root: string;
  label: string;
  fileSystem: string;
  totalBytes: number;
  freeBytes: number;
  type: string;
  removable: boolean;
  system: boolean;
  ready: boolean;
  model?: string;
  readOnly?: boolean;
  destinationNote?: string;
  notDestination?: boolean;
}

export const drive: Decoder<Drive> = fields<Drive>({
  root: text,
  label: text,
  fileSystem: text,
  totalBytes: number,
  freeBytes: number,
  type: text,
  removable: flag,
  system: flag,
  ready: flag,
  model: optional(text),
  readOnly: optional(flag),
  destinationNote: optional(text),
  notDestination: optional(flag),
});

export const listDrives = () => request('ListDrives', list(drive));

// --- Settings and presets ----------------------------------------------------

export interface JobDetails {
  project: string;
  client: string;
  operator: string;
  note: string;
}

export interface CopySettings {
  details: JobDetails;
  reportFolder: string;
  defaultReportFolder?: string;
  namingTemplate: string;
  algorithms: string[];
  writeMhl: boolean;
}

export interface NamingPreset {
  name: string;
  template: string;
  description: string;
}

export interface PresetValues {
  details: JobDetails;
  namingTemplate: string;
  failOnConflict: boolean;
  algorithms: string[];
  writeMhl: boolean;
  reportFolder: string;
}

export interface CopyPreset extends PresetValues {
  id: string;
  name: string;
}

export function defaultCopySettings(): CopySettings {
  return {
    details: { project: '', client: '', operator: '', note: '' },
    reportFolder: '',
    namingTemplate: 'label',
    algorithms: ['xxh64'],
    writeMhl: true,
  };
}

const detail = withDefault(text, '');

export const jobDetails: Decoder<JobDetails> = fields<JobDetails>({
  project: detail,
  client: detail,
  operator: detail,
  note: detail,
});

// The settings file may predate a field, or hold an empty pattern: what is
// missing is taken from the defaults.
const storedSettings = fields<CopySettings>({
  details: map(optional(jobDetails), (details) => details ?? defaultCopySettings().details),
  reportFolder: withDefault(text, ''),
  defaultReportFolder: map(optional(text), (folder) => (folder === '' ? undefined : folder)),
  namingTemplate: map(withDefault(text, ''), (template) => template || 'label'),
  algorithms: map(optional(list(text)), (algorithms) => algorithms ?? defaultCopySettings().algorithms),
  writeMhl: withDefault(flag, true),
});

export const copySettingsAnswer: Decoder<CopySettings> = map(optional(storedSettings), (s) => s ?? defaultCopySettings());

// The backend's record with anything missing taken from the defaults.
export const normalizeCopySettings = (raw: unknown): CopySettings => copySettingsAnswer(raw, '');

export const namingPreset: Decoder<NamingPreset> = fields<NamingPreset>({
  name: text,
  template: text,
  description: text,
});

export const copyPreset: Decoder<CopyPreset> = fields<CopyPreset>({
  id: text,
  name: text,
  details: jobDetails,
  namingTemplate: text,
  failOnConflict: flag,
  algorithms: list(text),
  writeMhl: flag,
  reportFolder: text,
});

// Outside the desktop program there are no presets and nothing remembered.
export const namingPresets = () => whenMissing(request('NamingPresets', list(namingPreset)), (): NamingPreset[] => []);
export const copyPresets = () => whenMissing(request('CopyPresets', list(copyPreset)), (): CopyPreset[] => []);
export const copySettings = () => whenMissing(request('CopySettings', copySettingsAnswer), defaultCopySettings);
export const saveCopySettings = (settings: Omit<CopySettings, 'defaultReportFolder'>) =>
  request('SaveCopySettings', nothing, settings);

// Both answer the whole list as it is now.
export const saveCopyPreset = (preset: PresetValues & { id: string; name: string }) =>
  request('SaveCopyPreset', list(copyPreset), preset);
export const deleteCopyPreset = (id: string) => request('DeleteCopyPreset', list(copyPreset), id);

// --- The check of a plan ----------------------------------------------------------

export interface PlanCard {
  name: string;
  sources: string[];
  reel: string;
  card: string;
}

export interface PlanRequest {
  cards: PlanCard[];
  destinations: string[];
  algorithms: string[];
  writeMhl: boolean;
  naming: { template: string; failOnConflict: boolean };
}

export interface DestinationCheck {
  root: string;
  volumeRoot: string;
  freeBytes: number;
  totalBytes: number;
  neededBytes: number;
  shortBytes: number;
  existingFiles: number;
  writable: boolean;
  systemDrive: boolean;
  problem?: string;
  note?: string;
}

export interface CardCheck {
  index: number;
  name: string;
  files: number;
  bytes: number;
  unreadable: number;
  error?: string;
}

export interface CopyCheck {
  ok: boolean;
  problems: string[];
  notes: string[];
  files: number;
  bytes: number;
  destinations: DestinationCheck[];
  cards: CardCheck[];
}

export const copyCheck: Decoder<CopyCheck> = fields<CopyCheck>({
  ok: flag,
  problems: list(text),
  notes: list(text),
  files: number,
  bytes: number,
  destinations: list(
    fields<DestinationCheck>({
      root: text,
      volumeRoot: text,
      freeBytes: number,
      totalBytes: number,
      neededBytes: number,
      shortBytes: number,
      existingFiles: number,
      writable: flag,
      systemDrive: flag,
      problem: optional(text),
      note: optional(text),
    }),
  ),
  cards: list(
    fields<CardCheck>({
      index: number,
      name: text,
      files: number,
      bytes: number,
      unreadable: number,
      error: optional(text),
    }),
  ),
});

export interface FolderAtDestination {
  destination: string;
  path: string;
  state: string;
  note?: string;
}

export interface FolderPreview {
  source: string;
  name: string;
  destinations: FolderAtDestination[];
  conflict?: string;
  error?: string;
}

export interface FolderNamePreview {
  cards: Array<{ index: number; name: string; folders: FolderPreview[] }>;
}

export const folderNamePreview: Decoder<FolderNamePreview> = fields<FolderNamePreview>({
  cards: list(
    fields({
      index: number,
      name: text,
      folders: list(
        fields<FolderPreview>({
          source: text,
          name: text,
          destinations: list(
            fields<FolderAtDestination>({ destination: text, path: text, state: text, note: optional(text) }),
          ),
          conflict: optional(text),
          error: optional(text),
        }),
      ),
    }),
  ),
});

export const checkCopy = (plan: PlanRequest) => request('CheckCopy', copyCheck, plan);
export const previewFolderNames = (plan: PlanRequest) => request('PreviewFolderNames', folderNamePreview, plan);

// --- The copy queue -----------------------------------------------------------------

export interface DestinationProgress {
  root: string;
  bytesWritten: number;
  bytesVerified: number;
  failed: number;
}

// Figures the backend cannot tell yet are -1 (percent, totals, time left).
export interface QueueProgress {
  phase: string;
  path?: string;
  filesTotal: number;
  filesDone: number;
  bytesTotal: number;
  bytesRead: number;
  percent: number;
  destinations: DestinationProgress[];
  bytesPerSecond: number;
  secondsRemaining: number;
}

export interface DestinationResult {
  root: string;
  copied?: number;
  alreadyThere?: number;
  verified?: number;
  failed?: number;
  mhlGenerations?: string[];
  mhlNotWritten?: string[];
  readBackCached?: number;
  readBackNote?: string;
}

export interface CardResult {
  files?: number;
  bytes?: number;
  destinations?: DestinationResult[];
  folders?: Array<{ source: string; name: string }>;
  issues?: Array<{ path: string; destination?: string; problem: string }>;
  skipped?: string[];
  cancelled?: boolean;
}

export interface CardVerdict {
  outcome?: string;
  word?: string;
  headline?: string;
  // The card's files as the headline counts them: a file the card could not
  // give is among them, though it was not copied.
  files?: number;
  details?: string[];
}

export interface QueueJob {
  index: number;
  name: string;
  sources: string[];
  state: string;
  error?: string;
  result?: CardResult;
  preflight?: { problems?: string[] };
  verdict?: CardVerdict;
  reports: string[];
  reportError?: string;
}

export interface QueueSummary {
  files?: number;
  bytes?: number;
  startedAt?: string;
  completedAt?: string;
}

export interface QueueStatus {
  id: string;
  state: string;
  cancelRequested: boolean;
  stopAfterCurrent: boolean;
  current: number;
  progress?: QueueProgress;
  jobs: QueueJob[];
  summary?: QueueSummary;
  reportFolder: string;
  startedAt: string;
  completedAt?: string;
}

// Non-finite figures reach the page as null.
const figure = (unknown: number) => withDefault(number, unknown);

export const queueProgress: Decoder<QueueProgress> = fields<QueueProgress>({
  phase: text,
  path: optional(text),
  filesTotal: number,
  filesDone: number,
  bytesTotal: number,
  bytesRead: number,
  percent: figure(-1),
  destinations: list(
    fields<DestinationProgress>({ root: text, bytesWritten: number, bytesVerified: number, failed: number }),
  ),
  bytesPerSecond: figure(0),
  secondsRemaining: figure(-1),
});

const destinationResult: Decoder<DestinationResult> = fields<DestinationResult>({
  root: text,
  copied: number,
  alreadyThere: number,
  verified: number,
  failed: number,
  mhlGenerations: optional(list(text)),
  mhlNotWritten: optional(list(text)),
  readBackCached: number,
  readBackNote: optional(text),
});

const cardResult: Decoder<CardResult> = fields<CardResult>({
  files: number,
  bytes: number,
  destinations: listOrEmpty(destinationResult),
  folders: listOrEmpty(fields({ source: text, name: text })),
  issues: listOrEmpty(fields({ path: text, destination: optional(text), problem: text })),
  skipped: listOrEmpty(text),
  cancelled: optional(flag),
});

export const queueJob: Decoder<QueueJob> = fields<QueueJob>({
  index: number,
  name: text,
  sources: list(text),
  state: text,
  error: optional(text),
  result: optional(cardResult),
  preflight: optional(fields({ problems: listOrEmpty(text) })),
  verdict: optional(
    fields<CardVerdict>({ outcome: text, word: text, headline: text, files: optional(number), details: optional(list(text)) }),
  ),
  reports: list(text),
  reportError: optional(text),
});

export const queueStatus: Decoder<QueueStatus> = fields<QueueStatus>({
  id: text,
  state: text,
  cancelRequested: flag,
  stopAfterCurrent: flag,
  current: number,
  progress: optional(queueProgress),
  jobs: list(queueJob),
  summary: optional(fields<QueueSummary>({ files: number, bytes: number, startedAt: text, completedAt: text })),
  reportFolder: text,
  startedAt: text,
  completedAt: optional(text),
});

// The start request is the plan with the job details, and the report folder
// when one was chosen.
export interface StartRequest extends PlanRequest {
  details: JobDetails;
  reportFolder?: string;
}

export const startCopyQueue = (start: StartRequest) => request('StartCopyQueue', queueStatus, start);
export const getCopyQueue = (id: string) => request('GetCopyQueue', queueStatus, id);
export const cancelCopyQueue = (id: string) => request('CancelCopyQueue', queueStatus, id);
export const stopCopyQueueAfterCurrent = (id: string, on: boolean) =>
  request('StopCopyQueueAfterCurrent', queueStatus, id, on);

// --- What a copy left behind -------------------------------------------------------

export const openFolder = (path: string) => request('OpenFolder', nothing, path);

