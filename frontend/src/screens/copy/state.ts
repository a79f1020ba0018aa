// The copy screen's state and the actions that change it: the setup with its
// cards, backup drives, options and the check of the plan, the queue while it
// runs, and its result. The screen's components draw these signals and call
// these actions; every backend call of the screen starts here.

import { computed, effect, signal } from '@preact/signals';
import { errorText } from '../../api/call';
import {
  archiveDefaultExclusions,
  archiveHasMHLHistory,
  cancelCopyQueue,
  checkCopy,
  copyPresets,
  copySettings,
  defaultCopySettings,
  deleteCopyPreset,
  getCopyQueue,
  listDrives as readDrives,
  namingPresets as readNamingPresets,
  openFolder as askOpenFolder,
  openOutput as askOpenOutput,
  previewFolderNames,
  saveCopyPreset,
  saveCopySettings,
  startCopyQueue,
  stopCopyQueueAfterCurrent,
  type CopyCheck,
  type CopyPreset,
  type CopySettings,
  type DestinationResult,
  type Drive,
  type FolderNamePreview,
  type NamingPreset,
  type PlanRequest,
  type PresetValues,
  type QueueJob,
  type QueueStatus,
} from '../../api/copy';
import { fields, flag, list, text, type Decoder } from '../../api/decode';
import { confirm } from '../../components/Dialog';
import { activity, showReading, type Reading } from '../../lib/activity';
import { archiveState } from '../../lib/archive';
import { backend } from '../../lib/backend';
import { lastElement, type DropItem, type DropPayload } from '../../lib/drop';
import { formatCount } from '../../lib/formats';
import { notices } from '../../lib/notices';
import { forget, recall, remember } from '../../lib/resume';
import { realTimers, type Timers } from '../../lib/timers';
import { cardsFromDrop, type QueueCard } from './cards';
import {
  copySummary,
  destinationKey,
  failureText,
  maxDestinations,
  PlanChecker,
  planRequest,
  presetFingerprint,
  queuePollMs,
  sameDestination,
  SettingsSaver,
  startRequest,
} from './plan';

// What the actions use from outside the page's own logic: the clock, the
// questions asked in a dialog, the file dialogs and the clipboard. The unit
// tests put their own in.
export const outside = {
  timers: realTimers,
  confirm,
  selectFolder: (title: string) => backend.selectFolder(title),
  selectFiles: (title: string) => backend.selectFiles(title),
  writeClipboard: async (value: string): Promise<void> => {
    if (typeof navigator === 'undefined' || !navigator.clipboard) throw new Error('no clipboard');
    await navigator.clipboard.writeText(value);
  },
};

const timers: Timers = {
  set: (callback, ms) => outside.timers.set(callback, ms),
  clear: (handle) => outside.timers.clear(handle),
};

export type Stage = 'setup' | 'run' | 'result';

export const stage = signal<Stage>('setup');
export const cards = signal<QueueCard[]>([]);
export const destinations = signal<string[]>([]);
export const settings = signal<CopySettings>(defaultCopySettings());
export const customNaming = signal(false);
export const failOnConflict = signal(false);
export const typedPath = signal('');

export const drives = signal<Drive[] | null>(null);
export const drivesError = signal('');
export const namingPresets = signal<NamingPreset[]>([]);
export const presets = signal<CopyPreset[]>([]);
export const chosenPreset = signal<{ id: string; name: string; fingerprint: string } | null>(null);
// The save dialog's trouble and whether its save is under way.
export const presetProblem = signal('');
export const presetSaving = signal(false);

export const check = signal<CopyCheck | null>(null);
export const preview = signal<FolderNamePreview | null>(null);
export const checkError = signal('');
export const checkPending = signal(false);

export const queue = signal<QueueStatus | null>(null);
export const startedPlan = signal<PlanRequest | null>(null);
export const actionError = signal('');
export const starting = signal(false);
// Said on the run view while the queue's answers cannot be read.
export const runError = signal('');

let nextKey = 0;
const newKey = () => ++nextKey;

export const plan = computed(() =>
  planRequest(cards.value, destinations.value, settings.value, customNaming.value, failOnConflict.value),
);

export const conflicts = computed(() => {
  let n = 0;
  for (const c of preview.value?.cards ?? []) for (const f of c.folders) if (f.conflict) n++;
  return n;
});

export function currentValues(): PresetValues {
  const s = settings.value;
  return {
    details: s.details,
    namingTemplate: plan.value.naming.template,
    failOnConflict: failOnConflict.value,
    algorithms: s.algorithms,
    writeMhl: s.writeMhl,
    reportFolder: s.reportFolder,
  };
}

export const presetChanged = computed(() => {
  const chosen = chosenPreset.value;
  if (!chosen) return false;
  return presetFingerprint(currentValues()) !== chosen.fingerprint;
});

// A read on opening that failed keeps the screen usable with what it has;
// only an answer the page cannot read is worth a word.
function sayUnreadable(err: unknown): void {
  const said = failureText(err, '');
  if (said !== '') notices.raise({ tone: 'warning', text: said });
}

// --- Opening ---------------------------------------------------------------

const saver = new SettingsSaver((s) => saveCopySettings(s), timers);

function isPresetName(template: string): boolean {
  return namingPresets.value.some((p) => p.name === template);
}

export async function listDrives(): Promise<void> {
  try {
    drives.value = await readDrives();
    drivesError.value = '';
  } catch (err) {
    drives.value = [];
    drivesError.value = failureText(err, 'The drives could not be listed');
  }
}

export const settingsLoaded = signal(false);

let opened = false;
// Each answer is used as it comes, so a slow drive list does not hold back
// the settings the operator is about to edit.
export async function openScreen(): Promise<void> {
  if (opened) return;
  opened = true;
  resumeQueue();
  const naming = readNamingPresets().then(
    (list) => (namingPresets.value = list),
    (err: unknown) => {
      namingPresets.value = [];
      sayUnreadable(err);
    },
  );
  void copyPresets().then(
    (list) => (presets.value = list),
    (err: unknown) => {
      presets.value = [];
      sayUnreadable(err);
    },
  );
  const stored = copySettings().catch((err: unknown) => {
    sayUnreadable(err);
    return defaultCopySettings();
  });
  void listDrives();
  const [, s] = await Promise.all([naming, stored]);
  customNaming.value = !isPresetName(s.namingTemplate);
  saver.opened(s);
  settings.value = s;
  settingsLoaded.value = true;
  installWatchers();
}

let watching = false;
const checker = new PlanChecker<CopyCheck, FolderNamePreview>(
  (p) => Promise.all([checkCopy(p), previewFolderNames(p)]),
  (answer, pending) => {
    checkPending.value = pending;
    if (answer === null) {
      if (!pending) {
        check.value = null;
        preview.value = null;
        checkError.value = '';
      }
      return;
    }
    check.value = answer.check;
    preview.value = answer.preview;
    checkError.value = answer.error;
  },
  timers,
);

function installWatchers(): void {
  if (watching) return;
  watching = true;
  effect(() => {
    const s = settings.value;
    saver.changed(s);
  });
  effect(() => {
    const p = plan.value;
    if (stage.peek() !== 'setup') return;
    checker.changed(p);
  });
}

export function recheck(): void {
  checker.changed(plan.value);
}

// Dropped cards and backup drives count only while the setup is shown.
export function takeDrop(zone: string, payload: DropPayload): void {
  if (stage.value !== 'setup') return;
  if (zone === 'copy-cards') addDropped(payload.items);
  else if (zone === 'copy-destinations') dropDestinations(payload.items);
}

// --- Cards -------------------------------------------------------------------

export function addDropped(items: readonly DropItem[]): void {
  const added = cardsFromDrop(cards.value, items, newKey);
  if (added.length > 0) cards.value = [...cards.value, ...added];
}

export function addSource(path: string, name?: string): void {
  const p = path.trim();
  if (p === '') return;
  if (cards.value.some((c) => c.sources.length === 1 && c.sources[0] === p)) return;
  cards.value = [...cards.value, { key: newKey(), name: name ?? lastElement(p), sources: [p], reel: '', card: '' }];
}

export function addTypedSource(): void {
  addSource(typedPath.value);
  typedPath.value = '';
}

export function addFiles(paths: string[]): void {
  addDropped(paths.map((path) => ({ path, isDir: false })));
}

export async function chooseSourceFolder(): Promise<void> {
  addSource(await outside.selectFolder('Select a card or folder to copy'));
}

export async function chooseSourceFiles(): Promise<void> {
  addFiles(await outside.selectFiles('Select files to copy'));
}

export function updateCard(key: number, change: Partial<QueueCard>): void {
  cards.value = cards.value.map((c) => (c.key === key ? { ...c, ...change } : c));
}

export function moveCard(key: number, by: number): void {
  const list = [...cards.value];
  const i = list.findIndex((c) => c.key === key);
  const j = i + by;
  if (i < 0 || j < 0 || j >= list.length) return;
  [list[i], list[j]] = [list[j]!, list[i]!];
  cards.value = list;
}

export function removeCard(key: number): void {
  cards.value = cards.value.filter((c) => c.key !== key);
}

export async function clearQueue(): Promise<void> {
  const yes = await outside.confirm({
    title: `Clear ${formatCount(cards.value.length, 'card', 'cards')} from the queue?`,
    body: 'The cards and folders are taken off this copy. Nothing on any drive is changed.',
    confirmLabel: 'Clear queue',
    cancelLabel: 'Keep queue',
  });
  if (yes) cards.value = [];
}

// --- Destinations -------------------------------------------------------------

// Adds what fits; answers how many were left out because four are chosen.
export function addDestinations(paths: readonly string[]): number {
  const list = [...destinations.value];
  let over = 0;
  for (const p of paths) {
    const path = p.trim();
    if (path === '' || list.some((d) => sameDestination(d, path))) continue;
    if (list.length >= maxDestinations) {
      over++;
      continue;
    }
    list.push(path);
  }
  destinations.value = list;
  return over;
}

const limitText = `You can add up to ${maxDestinations} backup drives.`;

export function dropDestinations(items: readonly DropItem[]): void {
  const folders = items.filter((i) => i.isDir).map((i) => i.path);
  const files = items.length - folders.length;
  if (folders.length === 0) {
    notices.raise({ tone: 'warning', text: 'Drop a folder or drive as a backup destination, not a file.' });
    return;
  }
  const over = addDestinations(folders);
  const parts: string[] = [];
  if (files > 0) parts.push(`Skipped ${formatCount(files, 'file', 'files')}: backup destinations must be folders or drives.`);
  if (over > 0) parts.push(limitText);
  if (parts.length > 0) notices.raise({ tone: 'warning', text: parts.join(' ') });
}

export function addDestination(path: string): void {
  if (addDestinations([path]) > 0) notices.raise({ tone: 'warning', text: limitText });
}

export async function chooseDestinationFolder(): Promise<void> {
  const folder = await outside.selectFolder('Select a backup folder');
  if (folder) addDestination(folder);
}

export function removeDestination(path: string): void {
  const at = destinations.value.indexOf(path);
  if (at < 0) return;
  destinations.value = destinations.value.filter((d) => d !== path);
  const shown = destinationName(path);
  notices.raise({
    tone: 'info',
    text: `Removed ${shown} from the backup drives.`,
    action: {
      label: 'Undo',
      run: () => {
        const list = destinations.value;
        if (list.length >= maxDestinations || list.some((d) => sameDestination(d, path))) return;
        const next = [...list];
        next.splice(Math.min(at, next.length), 0, path);
        destinations.value = next;
      },
    },
  });
}

export function driveOf(path: string): Drive | undefined {
  return (drives.value ?? []).find((d) => sameDestination(d.root, path));
}

export function destinationName(path: string): string {
  const drive = driveOf(path);
  if (drive?.label) return drive.label;
  return lastElement(path);
}

// --- Settings and presets -----------------------------------------------------

export function editSettings(change: Partial<CopySettings>): void {
  settings.value = { ...settings.value, ...change };
}

export function chooseNaming(value: string): void {
  if (value === '') {
    customNaming.value = true;
    return;
  }
  customNaming.value = false;
  editSettings({ namingTemplate: value });
}

export function applyPreset(id: string): void {
  const p = presets.value.find((x) => x.id === id);
  if (!p) {
    chosenPreset.value = null;
    return;
  }
  const algorithms = p.algorithms.length > 0 ? [...p.algorithms] : ['xxh64'];
  const oldTemplate = plan.value.naming.template;
  const template = p.namingTemplate || 'label';
  customNaming.value = !isPresetName(template);
  failOnConflict.value = p.failOnConflict;
  settings.value = {
    ...settings.value,
    details: { ...p.details },
    namingTemplate: template,
    algorithms,
    writeMhl: p.writeMhl,
    reportFolder: p.reportFolder,
  };
  if (plan.value.naming.template !== oldTemplate) preview.value = null;
  chosenPreset.value = { id: p.id, name: p.name, fingerprint: presetFingerprint(currentValues()) };
  notices.raise({ tone: 'success', text: `Applied preset '${p.name}'.` });
}

// The save dialog opens without the trouble of an earlier save.
export function beginPresetSave(): void {
  presetProblem.value = '';
}

// Answers whether the preset was saved; if not, presetProblem says why.
export async function savePreset(name: string): Promise<boolean> {
  const trimmed = name.trim();
  if (trimmed === '') {
    presetProblem.value = 'Enter a preset name.';
    return false;
  }
  const chosen = chosenPreset.value;
  const id = chosen && chosen.name.toLowerCase() === trimmed.toLowerCase() ? chosen.id : '';
  const values = currentValues();
  presetSaving.value = true;
  try {
    presets.value = await saveCopyPreset({ id, name: trimmed, ...values });
    const saved = presets.value.find((p) => p.name.toLowerCase() === trimmed.toLowerCase());
    if (saved) chosenPreset.value = { id: saved.id, name: saved.name, fingerprint: presetFingerprint(values) };
    notices.raise({ tone: 'success', text: `Saved preset '${saved?.name ?? trimmed}'.` });
    presetProblem.value = '';
    return true;
  } catch (err) {
    presetProblem.value = errorText(err, 'The preset could not be saved');
    return false;
  } finally {
    presetSaving.value = false;
  }
}

export async function deletePreset(): Promise<void> {
  const chosen = chosenPreset.value;
  if (!chosen) return;
  const yes = await outside.confirm({
    title: `Delete preset '${chosen.name}'?`,
    body: 'The saved naming, job details, checksums and report folder are removed from this computer. Copies and reports already made are not changed.',
    confirmLabel: 'Delete preset',
    cancelLabel: 'Keep preset',
    tone: 'danger',
  });
  if (!yes) return;
  try {
    presets.value = await deleteCopyPreset(chosen.id);
    chosenPreset.value = null;
    notices.raise({ tone: 'success', text: `Deleted preset '${chosen.name}'.` });
  } catch (err) {
    notices.raise({ tone: 'danger', text: errorText(err, 'The preset could not be deleted') });
  }
}

export async function chooseReportFolder(): Promise<void> {
  const folder = await outside.selectFolder('Select the folder for copy reports');
  if (folder) editSettings({ reportFolder: folder });
}

// --- Run ------------------------------------------------------------------------

let pollTimer: unknown = null;

function scrollTop(): void {
  if (typeof document === 'undefined') return;
  document.querySelector('.workspace')?.scrollTo?.({ top: 0 });
}

function setStage(next: Stage): void {
  if (stage.value === next) return;
  stage.value = next;
  scrollTop();
}

export async function startCopy(): Promise<void> {
  if (starting.value) return;
  actionError.value = '';
  const p = plan.value;
  starting.value = true;
  try {
    const status = await startCopyQueue(startRequest(p, settings.value));
    startedPlan.value = p;
    remember(queueKey, { id: status.id, plan: p });
    follow(status);
  } catch (err) {
    actionError.value = errorText(err, 'The copy could not be started');
  } finally {
    starting.value = false;
  }
}

// --- Finding the queue again after the page reloaded ----------------------------

const queueKey = 'copy-queue';

interface KeptQueue {
  id: string;
  plan: PlanRequest | null;
}

const keptPlan: Decoder<PlanRequest> = fields<PlanRequest>({
  cards: list(fields({ name: text, sources: list(text), reel: text, card: text })),
  destinations: list(text),
  algorithms: list(text),
  writeMhl: flag,
  naming: fields({ template: text, failOnConflict: flag }),
});

// A kept plan this page cannot read only costs the figures the result takes
// from it; the queue is still found by its id.
const keptQueue: Decoder<KeptQueue> = fields<KeptQueue>({
  id: text,
  plan: (raw, at) => {
    try {
      return keptPlan(raw, at);
    } catch {
      return null;
    }
  },
});

// What this window kept of its queue; anything else there is no queue.
function recallQueue(): KeptQueue | null {
  try {
    const kept = keptQueue(recall<unknown>(queueKey), 'the kept queue');
    return kept.id !== '' ? kept : null;
  } catch {
    return null;
  }
}

// Shows a queue this page did not start in this life: its run view while it
// runs, else its verdict.
async function adopt(kept: KeptQueue): Promise<void> {
  let status: QueueStatus;
  try {
    status = await getCopyQueue(kept.id);
  } catch (err) {
    // An answer that cannot be read is the page's fault, not a gone queue.
    const unreadable = failureText(err, '');
    if (unreadable !== '') {
      notices.raise({ id: 'copy-queue-unreadable', tone: 'danger', text: unreadable });
      return;
    }
    // The backend no longer knows it (it was restarted): nothing to show.
    if (recallQueue()?.id === kept.id) forget(queueKey);
    return;
  }
  if (queue.value !== null || starting.value) return;
  startedPlan.value = kept.plan;
  follow(status);
}

// The queue remembered from before the reload, and any queue the backend
// lists as running while this screen follows none.
function resumeQueue(): void {
  const kept = recallQueue();
  if (kept) void adopt(kept);
  effect(() => {
    const running = activity.status.value.jobs.find((j) => j.source === 'queue');
    if (!running || starting.peek() || queue.peek() !== null) return;
    const same = recallQueue();
    void adopt({ id: running.id, plan: same?.id === running.id ? same.plan : null });
  });
}

// The run view's reading of the queue, for the activity bar to show as well.
export function queueReading(status: QueueStatus): Reading | null {
  if (status.state !== 'running') return null;
  const p = status.progress;
  if (!p) return { percent: -1, filesDone: 0, filesTotal: 0, bytesDone: 0, bytesTotal: -1 };
  return {
    percent: p.percent,
    filesDone: p.filesDone,
    filesTotal: p.filesTotal,
    bytesDone: p.bytesRead,
    bytesTotal: p.bytesTotal,
    phase: p.phase,
  };
}

export function follow(status: QueueStatus): void {
  queue.value = status;
  runError.value = '';
  showReading('queue', status.id, queueReading(status));
  if (pollTimer !== null) timers.clear(pollTimer);
  pollTimer = null;
  if (status.state !== 'running') {
    setStage('result');
    return;
  }
  setStage('run');
  pollTimer = timers.set(() => void poll(status.id), queuePollMs);
}

async function poll(id: string): Promise<void> {
  pollTimer = null;
  try {
    const status = await getCopyQueue(id);
    if (queue.value?.id !== id) return;
    follow(status);
    return;
  } catch (err) {
    // A missed reading is tried again at the next tick; one that cannot be
    // read is said, so the run view does not stand still without a word.
    if (queue.value?.id === id) runError.value = failureText(err, '');
  }
  if (queue.value?.id === id && queue.value.state === 'running') {
    pollTimer = timers.set(() => void poll(id), queuePollMs);
  }
}

export async function stopAfterCurrent(on: boolean): Promise<void> {
  const q = queue.value;
  if (!q) return;
  try {
    queue.value = await stopCopyQueueAfterCurrent(q.id, on);
  } catch (err) {
    notices.raise({ tone: 'danger', text: errorText(err, 'Tallyvane could not do that') });
  }
}

export async function cancelCopy(): Promise<void> {
  const q = queue.value;
  if (!q) return;
  const yes = await outside.confirm({
    title: 'Cancel this copy?',
    body: 'Unfinished copies are removed, so no unverified file is left on the backup drives. Files already copied and checked stay, and a report records the copy as cancelled.',
    confirmLabel: 'Cancel copy',
    cancelLabel: 'Keep copying',
    tone: 'danger',
  });
  if (!yes) return;
  try {
    const status = await cancelCopyQueue(q.id);
    if (queue.value?.id === status.id && queue.value.state === 'running') queue.value = status;
  } catch (err) {
    notices.raise({ tone: 'danger', text: errorText(err, 'Tallyvane could not do that') });
  }
}

// --- Result ----------------------------------------------------------------------

export function leaveResult(keepCards: boolean): void {
  forget(queueKey);
  if (!keepCards) cards.value = [];
  queue.value = null;
  startedPlan.value = null;
  runError.value = '';
  setStage('setup');
  void listDrives();
  recheck();
}

// What the result tells of a queue, also of one found again after a reload
// without its plan: its own results then say how many drives it had and
// whether ASC MHL was asked.
export interface ResultFacts {
  mhlAsked: boolean;
  algorithms: string[];
  destinations: number;
}

export function resultFacts(q: QueueStatus, started: PlanRequest | null): ResultFacts {
  const results = q.jobs.flatMap((j) => j.result?.destinations ?? []);
  return {
    mhlAsked:
      started?.writeMhl ??
      results.some((d) => (d.mhlGenerations ?? []).length > 0 || (d.mhlNotWritten ?? []).length > 0),
    algorithms: started?.algorithms ?? [],
    destinations: started?.destinations.length ?? Math.max(0, ...q.jobs.map((j) => j.result?.destinations?.length ?? 0)),
  };
}

export async function copyResultSummary(): Promise<void> {
  const q = queue.value;
  if (!q) return;
  const facts = resultFacts(q, startedPlan.value);
  try {
    await outside.writeClipboard(copySummary(q, facts.destinations, facts.mhlAsked));
    notices.raise({ tone: 'success', text: 'Copy summary is on the clipboard.' });
  } catch {
    notices.raise({ tone: 'warning', text: 'Clipboard access is not available on this window.' });
  }
}

export async function openFolder(path: string): Promise<void> {
  try {
    await askOpenFolder(path);
  } catch (err) {
    notices.raise({ tone: 'danger', text: errorText(err, 'Tallyvane could not do that') });
  }
}

export async function openReport(path: string): Promise<void> {
  try {
    await askOpenOutput(path);
  } catch (err) {
    notices.raise({ tone: 'danger', text: errorText(err, 'Tallyvane could not do that') });
  }
}

const rootName = (root: string) => root.replace(/\/+$/, '') || root;

export function watchedFolder(path: string) {
  const key = destinationKey(path);
  return (archiveState.overview.value?.folders ?? []).find((f) => destinationKey(f.folder.root) === key);
}

// Adds a card's copy on one drive to Archive as a watched folder, its record
// taken from the copy's ASC MHL history when it has one.
export async function watchCopy(job: QueueJob, dest: DestinationResult, folder: string): Promise<void> {
  const name = `${job.name} (${rootName(dest.root)})`;
  const exclude = await archiveDefaultExclusions().catch((): string[] => []);
  let fromMhl = (dest.mhlGenerations ?? []).length > 0;
  if (!fromMhl && (dest.mhlNotWritten ?? []).length === 0) {
    fromMhl = await archiveHasMHLHistory(folder).catch(() => false);
  }
  const watched = { name, root: folder, exclude, fromMhl, schedule: '' };
  try {
    const final = await archiveState.startJob({ kind: 'add', spec: watched }, name);
    if (!final) return;
    if (final.state === 'cancelled') {
      notices.raise({ tone: 'warning', text: `Adding ${name} to Archive was cancelled. Nothing was saved.` });
    } else if (final.state === 'failed') {
      notices.raise({ tone: 'danger', text: `Could not add ${name} to Archive: ${final.error ?? ''}` });
    } else {
      const files = typeof final.build?.files === 'number' ? final.build.files : 0;
      notices.raise({
        tone: 'success',
        text: `${name} is now watched in Archive (${formatCount(files, 'file', 'files')})`,
      });
    }
  } catch (err) {
    notices.raise({ tone: 'danger', text: `Could not add ${name} to Archive: ${errorText(err, 'no answer')}` });
  }
}
