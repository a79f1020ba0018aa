// The archive's backend calls: watched folders, their findings, history,
// schedules and exclusions, and the archive jobs (add, check, rebuild) the
// page starts and follows. Each answer is decoded into the types below.
//
// The backend leaves out fields that are empty or zero, and parts of the
// page show folders and jobs it has only partly heard of, so most fields are
// optional; a field that is there must have its type.

import { missingSays, request } from './call';
import { fields, flag, list, listOrEmpty, nothing, number, optional, text, withDefault, type Decoder } from './decode';

export const archiveUnavailable = 'Archive checks are available in the installed desktop app.';

export interface ArchiveCounts {
  changed?: number;
  possiblyCorrupted?: number;
  missing?: number;
  new?: number;
  moved?: number;
  unreadable?: number;
  onlineOnly?: number;
  links?: number;
}

export const archiveCounts: Decoder<ArchiveCounts> = fields<ArchiveCounts>({
  changed: optional(number),
  possiblyCorrupted: optional(number),
  missing: optional(number),
  new: optional(number),
  moved: optional(number),
  unreadable: optional(number),
  onlineOnly: optional(number),
  links: optional(number),
});

export interface CheckSummary {
  id?: string;
  folderId?: string;
  folderName?: string;
  trigger?: string;
  finishedAt?: string;
  verdict?: string;
  complete?: boolean;
  cancelled?: boolean;
  reason?: string;
  counts?: ArchiveCounts;
  files?: number;
  bytes?: number;
  message?: string;
}

export const checkSummary: Decoder<CheckSummary> = fields<CheckSummary>({
  id: optional(text),
  folderId: optional(text),
  folderName: optional(text),
  trigger: optional(text),
  finishedAt: optional(text),
  verdict: optional(text),
  complete: optional(flag),
  cancelled: optional(flag),
  reason: optional(text),
  counts: optional(archiveCounts),
  files: optional(number),
  bytes: optional(number),
  message: optional(text),
});

export interface Schedule {
  every?: string;
  at?: string;
  weekday?: number;
  day?: number;
}

export const schedule: Decoder<Schedule> = fields<Schedule>({
  every: optional(text),
  at: optional(text),
  weekday: optional(number),
  day: optional(number),
});

export interface Folder {
  id: string;
  name: string;
  root: string;
  exclude?: string[];
  schedule?: Schedule;
  source?: string;
}

export const folder: Decoder<Folder> = fields<Folder>({
  id: text,
  name: text,
  root: text,
  exclude: optional(list(text)),
  schedule: optional(schedule),
  source: optional(text),
});

// Who holds a folder's check lock: another window, the command line or a
// scheduled run.
export interface RunningCheck {
  since?: string;
  via?: string;
  by?: string;
}

export const runningCheck: Decoder<RunningCheck> = fields<RunningCheck>({
  since: optional(text),
  via: optional(text),
  by: optional(text),
});

export interface WatchedFolder {
  folder: Folder;
  baselineFiles?: number;
  baselineBytes?: number;
  problem?: string;
  lastCheck?: CheckSummary;
  lastRan?: CheckSummary;
  lastSeq?: number;
  open?: ArchiveCounts;
  running?: RunningCheck;
  interrupted?: string;
  nextCheck?: string;
  overdue?: boolean;
  dueSince?: string;
  notes?: string[];
}

export const watchedFolder: Decoder<WatchedFolder> = fields<WatchedFolder>({
  folder,
  baselineFiles: optional(number),
  baselineBytes: optional(number),
  problem: optional(text),
  lastCheck: optional(checkSummary),
  lastRan: optional(checkSummary),
  lastSeq: optional(number),
  open: optional(archiveCounts),
  running: optional(runningCheck),
  interrupted: optional(text),
  nextCheck: optional(text),
  overdue: optional(flag),
  dueSince: optional(text),
  notes: optional(list(text)),
});

export interface ArchiveOverview {
  folders: WatchedFolder[];
  overdue: number;
  notes?: string[];
}

export const archiveOverview: Decoder<ArchiveOverview> = fields<ArchiveOverview>({
  folders: list(watchedFolder),
  overdue: withDefault(number, 0),
  notes: optional(list(text)),
});

export interface ArchiveProgress {
  phase?: string;
  filesDone?: number;
  filesTotal?: number;
  bytesDone?: number;
  bytesTotal?: number;
  currentFile?: string;
  bytesPerSecond?: number;
  remainingNs?: number;
}

export const archiveProgress: Decoder<ArchiveProgress> = fields<ArchiveProgress>({
  phase: optional(text),
  filesDone: optional(number),
  filesTotal: optional(number),
  bytesDone: optional(number),
  bytesTotal: optional(number),
  currentFile: optional(text),
  // Written as null while no speed is known yet.
  bytesPerSecond: optional(number),
  remainingNs: optional(number),
});

// What an add or rebuild job recorded.
export interface BuildResult {
  folder?: { id?: string; name?: string };
  files?: number;
  bytes?: number;
  counts?: ArchiveCounts;
  message?: string;
}

export const buildResult: Decoder<BuildResult> = fields<BuildResult>({
  folder: optional(fields<{ id?: string; name?: string }>({ id: optional(text), name: optional(text) })),
  files: optional(number),
  bytes: optional(number),
  counts: optional(archiveCounts),
  message: optional(text),
});

export interface ArchiveJobStatus {
  id: string;
  kind: string;
  folderId?: string;
  state: string;
  progress?: ArchiveProgress;
  summary?: CheckSummary;
  build?: BuildResult;
  error?: string;
  completedAt?: string;
  cancelRequested?: boolean;
}

export const archiveJobStatus: Decoder<ArchiveJobStatus> = fields<ArchiveJobStatus>({
  id: text,
  kind: text,
  folderId: optional(text),
  state: text,
  progress: optional(archiveProgress),
  summary: optional(checkSummary),
  build: optional(buildResult),
  error: optional(text),
  completedAt: optional(text),
  cancelRequested: optional(flag),
});

// The folder an add job records, as the add form or the copy result names it.
export interface FolderSpec {
  name: string;
  root: string;
  exclude: string[];
  fromMhl: boolean;
  schedule: Schedule;
}

export type ArchiveJobRequest =
  | { kind: 'check'; folderId: string }
  | { kind: 'add'; spec: FolderSpec }
  | { kind: 'rebuild'; folderId: string; fromMhl: boolean };

export interface Finding {
  class: string;
  path: string;
  oldPath?: string;
  detail?: string;
}

export const finding: Decoder<Finding> = fields<Finding>({
  class: text,
  path: text,
  oldPath: optional(text),
  detail: optional(text),
});

export interface FindingsPage {
  check: CheckSummary | undefined;
  findings: Finding[];
  total: number;
  open: ArchiveCounts;
}

export const findingsPage: Decoder<FindingsPage> = fields<FindingsPage>({
  // Null until the folder's first check.
  check: optional(checkSummary),
  findings: list(finding),
  total: number,
  open: archiveCounts,
});

// Which findings one read asks for.
export interface FindingQuery {
  under?: string;
  classes?: string[];
  offset?: number;
  limit?: number;
}

export interface DecisionResult {
  message: string;
}

export const decisionResult: Decoder<DecisionResult> = fields<DecisionResult>({ message: text });

export interface HistoryRecord {
  seq?: number;
  time?: string;
  kind?: string;
  by?: string;
  via?: string;
  check?: CheckSummary;
  paths?: string[];
  upserts?: Array<{ p?: string }>;
  deletes?: string[];
  patterns?: string[];
  note?: string;
}

export const historyRecord: Decoder<HistoryRecord> = fields<HistoryRecord>({
  seq: number,
  time: text,
  kind: text,
  by: optional(text),
  via: optional(text),
  check: optional(checkSummary),
  paths: optional(list(text)),
  upserts: optional(list(fields<{ p?: string }>({ p: optional(text) }))),
  deletes: optional(list(text)),
  patterns: optional(list(text)),
  note: optional(text),
});

export interface HistoryPage {
  records: HistoryRecord[];
  notes: string[];
}

export const historyPage: Decoder<HistoryPage> = fields<HistoryPage>({
  records: list(historyRecord),
  notes: listOrEmpty(text),
});

// What the systemd user timer of a folder says.
export interface TaskStatus {
  installed: boolean;
  nextRun?: string;
  lastRun?: string;
  lastResult?: string;
  state?: string;
}

export const taskStatus: Decoder<TaskStatus> = fields<TaskStatus>({
  installed: flag,
  nextRun: optional(text),
  lastRun: optional(text),
  lastResult: optional(text),
  state: optional(text),
});

export interface ScheduleResult {
  task: TaskStatus;
  warning?: string;
}

export const scheduleResult: Decoder<ScheduleResult> = fields<ScheduleResult>({
  task: taskStatus,
  warning: optional(text),
});

export const archiveFolders = () => missingSays(request('ArchiveFolders', archiveOverview), archiveUnavailable);

export const archiveFindings = (id: string, query: FindingQuery) => request('ArchiveFindings', findingsPage, id, query);

export const archiveHistory = (id: string, limit: number) => request('ArchiveHistory', historyPage, id, limit);

export const archiveDefaultExclusions = () => request('ArchiveDefaultExclusions', list(text));

export const archiveHasMHLHistory = (path: string) => request('ArchiveHasMHLHistory', flag, path);

export const archiveTaskStatus = (id: string) => request('ArchiveTaskStatus', taskStatus, id);

export const startArchiveJob = (job: ArchiveJobRequest) => request('StartArchiveJob', archiveJobStatus, job);

export const getArchiveJob = (id: string) => request('GetArchiveJob', archiveJobStatus, id);

export const cancelArchiveJob = (id: string) => request('CancelArchiveJob', archiveJobStatus, id);

// Answers whether a notice was shown, which changes nothing here.
export const archiveNotifyFinished = (jobIds: string[]) => request('ArchiveNotifyFinished', nothing, jobIds);

export const archiveRemoveFolder = (id: string) => request('ArchiveRemoveFolder', nothing, id);

export const archiveAccept = (id: string, paths: string[]) => request('ArchiveAccept', decisionResult, id, paths);

export const archiveAcceptUnder = (id: string, under: string, includeCorrupted: boolean) =>
  request('ArchiveAcceptUnder', decisionResult, id, under, includeCorrupted);

export const archiveAcceptMove = (id: string, path: string) => request('ArchiveAcceptMove', decisionResult, id, path);

export const archiveStopWatching = (id: string, paths: string[]) =>
  request('ArchiveStopWatching', decisionResult, id, paths);

// Answers the folder as saved; the overview read after it shows the change.
export const archiveSetExclusions = (id: string, patterns: string[]) =>
  request('ArchiveSetExclusions', nothing, id, patterns);

export const archiveSetSchedule = (id: string, s: Schedule) => request('ArchiveSetSchedule', scheduleResult, id, s);
