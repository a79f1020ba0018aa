// The copy screen's state and the actions that change it, as far as the
// setup goes: the cards, backup drives and options, the presets and the check
// of the plan. The queue while it runs and its result are in run-state.ts.
// The screen's components draw these signals and call these actions; every
// backend call of the screen starts in one of the two.

import { computed, effect, signal } from '@preact/signals';
import { errorText } from '../../api/call';
import {
  checkCopy,
  copyPresets,
  copySettings,
  defaultCopySettings,
  deleteCopyPreset,
  listDrives as readDrives,
  namingPresets as readNamingPresets,
  previewFolderNames,
  saveCopyPreset,
  saveCopySettings,
  type CopyCheck,
  type CopyPreset,
  type CopySettings,
  type Drive,
  type FolderNamePreview,
  type NamingPreset,
  type PresetValues,
} from '../../api/copy';
import { confirm } from '../../components/Dialog';
import { selectFiles, selectFolder, usablePaths } from '../../lib/dialogs';
import { lastElement, type DropItem, type DropPayload } from '../../lib/drop';
import { formatCount } from '../../lib/formats';
import { notices } from '../../lib/notices';
import { realTimers, type Timers } from '../../lib/timers';
import { cardsFromDrop, type QueueCard } from './cards';
import {
  failureText,
  maxDestinations,
  PlanChecker,
  planRequest,
  presetFingerprint,
  sameDestination,
  SettingsSaver,
} from './plan';

// What the actions use from outside the page's own logic: the clock, the
// questions asked in a dialog, the file dialogs and the clipboard. The unit
// tests put their own in.
export const outside = {
  timers: realTimers,
  confirm,
  selectFolder,
  selectFiles,
  writeClipboard: async (value: string): Promise<void> => {
    if (typeof navigator === 'undefined' || !navigator.clipboard) throw new Error('no clipboard');
    await navigator.clipboard.writeText(value);
  },
};

export const timers: Timers = {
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

// Dropped and chosen paths the page cannot send back were refused on their
// way in (lib/dialogs.ts).
export function addDropped(items: readonly DropItem[]): void {
  const added = cardsFromDrop(cards.value, items, newKey);
  if (added.length > 0) cards.value = [...cards.value, ...added];
}

function addSourcePath(path: string, name?: string): void {
  const p = path.trim();
  if (p === '') return;
  if (cards.value.some((c) => c.sources.length === 1 && c.sources[0] === p)) return;
  cards.value = [...cards.value, { key: newKey(), name: name ?? lastElement(p), sources: [p], reel: '', card: '' }];
}

// A drive's root or a dialog's choice, as the backend named it.
export function addSource(path: string, name?: string): void {
  if (usablePaths([path]).length > 0) addSourcePath(path, name);
}

// What the person typed is text already: it goes as it reads.
export function addTypedSource(): void {
  addSourcePath(typedPath.value);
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
  if (items.length === 0) return;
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
  if (usablePaths([path]).length === 0) return;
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
