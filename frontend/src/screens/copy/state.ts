// The copy screen's state and the backend calls that change it.

import { computed, effect, signal } from '@preact/signals';
import { confirm } from '../../components/Dialog';
import { cardsFromDrop, type QueueCard } from '../../lib/cards';
import {
  defaultCopySettings,
  maxDestinations,
  normalizeCopySettings,
  PlanChecker,
  planRequest,
  presetFingerprint,
  sameDestination,
  SettingsSaver,
  startRequest,
  type CopySettings,
  type NamingPreset,
  type PlanRequest,
  type PresetValues,
  type QueueStatus,
} from '../../lib/copyplan';
import { lastElement, type DropItem } from '../../lib/drop';
import { formatCount } from '../../lib/formats';
import { notices } from '../../lib/notices';
import { realTimers } from '../../lib/timers';
import { errorText, invoke } from '../../api/call';
import { selectFolder } from '../../api/app';
import { activity, showReading, type Reading } from '../../lib/activity';
import { forget, recall, remember } from '../../lib/resume';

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

export interface CopyPreset extends PresetValues {
  id: string;
  name: string;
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

export interface CopyCheck {
  ok: boolean;
  problems: string[];
  notes: string[];
  files: number;
  bytes: number;
  destinations: DestinationCheck[];
  cards: Array<{ index: number; name: string; files: number; bytes: number; unreadable: number; error?: string }>;
}

export interface FolderPreview {
  source: string;
  name: string;
  destinations: Array<{ destination: string; path: string; state: string; note?: string }>;
  conflict?: string;
  error?: string;
}

export interface FolderNamePreview {
  cards: Array<{ index: number; name: string; folders: FolderPreview[] }>;
}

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

export const check = signal<CopyCheck | null>(null);
export const preview = signal<FolderNamePreview | null>(null);
export const checkError = signal('');
export const checkPending = signal(false);

export const queue = signal<QueueStatus | null>(null);
export const startedPlan = signal<PlanRequest | null>(null);
export const actionError = signal('');

let nextKey = 0;
const newKey = () => ++nextKey;

export const plan = computed(() =>
  planRequest(cards.value, destinations.value, settings.value, customNaming.value, failOnConflict.value),
);

export const conflicts = computed(() => {
  let n = 0;
  for (const c of preview.value?.cards ?? [])
    for (const f of c.folders ?? []) if (f.conflict) n++;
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

// --- Opening ---------------------------------------------------------------

const saver = new SettingsSaver(
  (s) => invoke('SaveCopySettings', s),
  realTimers,
);

function isPresetName(template: string): boolean {
  return namingPresets.value.some((p) => p.name === template);
}

export async function listDrives(): Promise<void> {
  try {
    const answer = await invoke<unknown>('ListDrives');
    drives.value = Array.isArray(answer) ? (answer as Drive[]) : [];
    drivesError.value = '';
  } catch {
    drives.value = [];
    drivesError.value = 'The drives could not be listed';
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
  const naming = invoke<unknown>('NamingPresets').then(
    (answer) => (namingPresets.value = Array.isArray(answer) ? (answer as NamingPreset[]) : []),
    () => (namingPresets.value = []),
  );
  void invoke<unknown>('CopyPresets').then(
    (answer) => (presets.value = Array.isArray(answer) ? (answer as CopyPreset[]) : []),
    () => (presets.value = []),
  );
  const stored = invoke<unknown>('CopySettings').catch(() => null);
  void listDrives();
  const [, raw] = await Promise.all([naming, stored]);
  const s = normalizeCopySettings(raw);
  customNaming.value = !isPresetName(s.namingTemplate);
  saver.opened(s);
  settings.value = s;
  settingsLoaded.value = true;
  installWatchers();
}

let watching = false;
const checker = new PlanChecker(
  (p) => Promise.all([invoke('CheckCopy', p), invoke('PreviewFolderNames', p)]),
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
    check.value = (answer.check as CopyCheck | null) ?? null;
    preview.value = (answer.preview as FolderNamePreview | null) ?? null;
    checkError.value = answer.error;
  },
  realTimers,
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

export function addFiles(paths: string[]): void {
  addDropped(paths.map((path) => ({ path, isDir: false })));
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
  const yes = await confirm({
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
  const algorithms = p.algorithms && p.algorithms.length > 0 ? [...p.algorithms] : ['xxh64'];
  const oldTemplate = plan.value.naming.template;
  const template = p.namingTemplate || 'label';
  customNaming.value = !isPresetName(template);
  failOnConflict.value = p.failOnConflict === true;
  settings.value = {
    ...settings.value,
    details: { ...p.details },
    namingTemplate: template,
    algorithms,
    writeMhl: p.writeMhl !== false,
    reportFolder: p.reportFolder ?? '',
  };
  if (plan.value.naming.template !== oldTemplate) preview.value = null;
  chosenPreset.value = { id: p.id, name: p.name, fingerprint: presetFingerprint(currentValues()) };
  notices.raise({ tone: 'success', text: `Applied preset '${p.name}'.` });
}

export async function savePreset(name: string): Promise<string> {
  const trimmed = name.trim();
  if (trimmed === '') return 'Enter a preset name.';
  const chosen = chosenPreset.value;
  const id = chosen && chosen.name.toLowerCase() === trimmed.toLowerCase() ? chosen.id : '';
  const values = currentValues();
  try {
    const list = await invoke<unknown>('SaveCopyPreset', { id, name: trimmed, ...values });
    presets.value = Array.isArray(list) ? (list as CopyPreset[]) : presets.value;
    const saved = presets.value.find((p) => p.name.toLowerCase() === trimmed.toLowerCase());
    if (saved) chosenPreset.value = { id: saved.id, name: saved.name, fingerprint: presetFingerprint(values) };
    notices.raise({ tone: 'success', text: `Saved preset '${saved?.name ?? trimmed}'.` });
    return '';
  } catch (err) {
    return errorText(err, 'The preset could not be saved');
  }
}

export async function deletePreset(): Promise<void> {
  const chosen = chosenPreset.value;
  if (!chosen) return;
  const yes = await confirm({
    title: `Delete preset '${chosen.name}'?`,
    body: 'The saved naming, job details, checksums and report folder are removed from this computer. Copies and reports already made are not changed.',
    confirmLabel: 'Delete preset',
    cancelLabel: 'Keep preset',
    tone: 'danger',
  });
  if (!yes) return;
  try {
    const list = await invoke<unknown>('DeleteCopyPreset', chosen.id);
    presets.value = Array.isArray(list) ? (list as CopyPreset[]) : presets.value.filter((p) => p.id !== chosen.id);
    chosenPreset.value = null;
    notices.raise({ tone: 'success', text: `Deleted preset '${chosen.name}'.` });
  } catch (err) {
    notices.raise({ tone: 'danger', text: errorText(err, 'The preset could not be deleted') });
  }
}

export async function chooseReportFolder(): Promise<void> {
  const folder = await selectFolder('Select the folder for copy reports');
  if (folder) editSettings({ reportFolder: folder });
}

// --- Run ------------------------------------------------------------------------

let pollTimer: ReturnType<typeof setTimeout> | null = null;

function scrollTop(): void {
  document.querySelector('.workspace')?.scrollTo?.({ top: 0 });
}

function setStage(next: Stage): void {
  if (stage.value === next) return;
  stage.value = next;
  scrollTop();
}

let starting = false;

export async function startCopy(): Promise<void> {
  actionError.value = '';
  const p = plan.value;
  starting = true;
  try {
    const status = await invoke<QueueStatus>('StartCopyQueue', startRequest(p, settings.value));
    startedPlan.value = p;
    remember(queueKey, { id: status.id, plan: p });
    follow(status);
  } catch (err) {
    actionError.value = errorText(err, 'The copy could not be started');
  } finally {
    starting = false;
  }
}

// --- Finding the queue again after the page reloaded ----------------------------

const queueKey = 'copy-queue';

interface KeptQueue {
  id: string;
  plan: PlanRequest | null;
}

// Shows a queue this page did not start in this life: its run view while it
// runs, else its verdict.
async function adopt(kept: KeptQueue): Promise<void> {
  let status: QueueStatus;
  try {
    status = await invoke<QueueStatus>('GetCopyQueue', kept.id);
  } catch {
    // The backend no longer knows it (it was restarted): nothing to show.
    if (recall<KeptQueue>(queueKey)?.id === kept.id) forget(queueKey);
    return;
  }
  if (queue.value !== null || starting) return;
  startedPlan.value = kept.plan;
  follow(status);
}

// The queue remembered from before the reload, and any queue the backend
// lists as running while this screen follows none.
function resumeQueue(): void {
  const kept = recall<KeptQueue>(queueKey);
  if (kept && typeof kept.id === 'string' && kept.id !== '') void adopt({ id: kept.id, plan: kept.plan ?? null });
  effect(() => {
    const running = activity.status.value.jobs.find((j) => j.source === 'queue');
    if (!running || starting || queue.peek() !== null) return;
    const same = recall<KeptQueue>(queueKey);
    void adopt({ id: running.id, plan: same?.id === running.id ? same.plan : null });
  });
}

const figure = (v: unknown, d: number) => (typeof v === 'number' && Number.isFinite(v) ? v : d);

// The run view's reading of the queue, for the activity bar to show as well.
export function queueReading(status: QueueStatus): Reading | null {
  if (status.state !== 'running') return null;
  const p = (status.progress ?? {}) as Record<string, unknown>;
  const reading: Reading = {
    percent: figure(p.percent, -1),
    filesDone: figure(p.filesDone, 0),
    filesTotal: figure(p.filesTotal, 0),
    bytesDone: figure(p.bytesRead, 0),
    bytesTotal: figure(p.bytesTotal, -1),
  };
  if (typeof p.phase === 'string') reading.phase = p.phase;
  return reading;
}

export function follow(status: QueueStatus): void {
  queue.value = status;
  showReading('queue', status.id, queueReading(status));
  if (status.state !== 'running') {
    setStage('result');
    return;
  }
  setStage('run');
  if (pollTimer !== null) clearTimeout(pollTimer);
  pollTimer = setTimeout(() => void poll(status.id), 400);
}

async function poll(id: string): Promise<void> {
  pollTimer = null;
  try {
    const status = await invoke<QueueStatus>('GetCopyQueue', id);
    if (queue.value?.id !== id) return;
    follow(status);
    return;
  } catch {
    // A missed reading is tried again at the next tick.
  }
  if (queue.value?.id === id && queue.value.state === 'running') pollTimer = setTimeout(() => void poll(id), 400);
}

export async function stopAfterCurrent(on: boolean): Promise<void> {
  const q = queue.value;
  if (!q) return;
  try {
    queue.value = await invoke<QueueStatus>('StopCopyQueueAfterCurrent', q.id, on);
  } catch (err) {
    notices.raise({ tone: 'danger', text: errorText(err, 'Tallyvane could not do that') });
  }
}

export async function cancelCopy(): Promise<void> {
  const q = queue.value;
  if (!q) return;
  const yes = await confirm({
    title: 'Cancel this copy?',
    body: 'Unfinished copies are removed, so no unverified file is left on the backup drives. Files already copied and checked stay, and a report records the copy as cancelled.',
    confirmLabel: 'Cancel copy',
    cancelLabel: 'Keep copying',
    tone: 'danger',
  });
  if (!yes) return;
  try {
    const status = await invoke<QueueStatus>('CancelCopyQueue', q.id);
    if (queue.value?.id === status.id && queue.value.state === 'running') queue.value = status;
  } catch (err) {
    notices.raise({ tone: 'danger', text: errorText(err, 'Tallyvane could not do that') });
  }
}

export function leaveResult(keepCards: boolean): void {
  forget(queueKey);
  if (!keepCards) cards.value = [];
  queue.value = null;
  startedPlan.value = null;
  setStage('setup');
  void listDrives();
  recheck();
}
