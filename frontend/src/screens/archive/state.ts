// What the Archive view remembers between its parts: the folder opened, the
// add form, and the sentence an add or rebuild ended with; and the actions
// of the list, the job panel and a folder's header. The tabs of an open
// folder keep their own state (findings-state.ts, tabs-state.ts), as does
// the add form (add-state.ts).

import { batch, signal } from '@preact/signals';
import {
  archiveNotifyFinished,
  archiveRemoveFolder,
  type ArchiveJobStatus,
  type BuildResult,
  type Folder,
  type FolderSpec,
  type WatchedFolder,
} from '../../api/archive';
import { errorText } from '../../api/call';
import { confirm, type ConfirmOptions } from '../../components/Dialog';
import { archiveState, checkOutcome, type ArchiveOutcome } from '../../lib/archive';
import { formatBytes, formatCount } from '../../lib/formats';
import { notices } from '../../lib/notices';
import { keptInView, navigate } from '../../lib/view';
import { shownName } from '../../lib/names';

// Asks the operator; the dialog in the page, a stand-in in tests.
export type Ask = (options: ConfirmOptions) => Promise<boolean>;

export const selectedFolder = keptInView<string | null>('archive-folder', null, (kept) => typeof kept === 'string');
export const adding = signal(false);
// Bumped after a decision or a finished job so the open tabs read again.
export const revision = signal(0);
// Why the open folder could not be removed.
export const detailError = signal('');

function select(id: string | null): void {
  if (selectedFolder.value !== id) detailError.value = '';
  selectedFolder.value = id;
}

export function openFolder(id: string): void {
  batch(() => {
    adding.value = false;
    select(id);
  });
}

export function closeFolder(): void {
  select(null);
}

export function startAdding(): void {
  adding.value = true;
}

export function stopAdding(): void {
  adding.value = false;
}

// Opens the Archive view on one folder (from the copy result or a notice).
export function openArchiveFolder(id: string): void {
  openFolder(id);
  navigate('archive');
}

// A folder that is gone (removed elsewhere) closes; a wide window opens the
// first when nothing else is shown.
export function settleSelection(folders: WatchedFolder[], wide: boolean): void {
  const id = selectedFolder.value;
  if (id !== null && !folders.some((f) => f.folder.id === id)) select(null);
  if (selectedFolder.value === null && wide && !adding.value && folders.length > 0) select(folders[0]!.folder.id);
}

function recordedText(b: BuildResult): string {
  return `${formatCount(b.files ?? 0, 'file', 'files')} (${formatBytes(b.bytes ?? 0)})`;
}

function notRecordedText(b: BuildResult): string {
  const parts: string[] = [];
  const unreadable = b.counts?.unreadable ?? 0;
  const online = b.counts?.onlineOnly ?? 0;
  if (unreadable > 0) parts.push(`${formatCount(unreadable, 'file', 'files')} could not be read`);
  if (online > 0) parts.push(`${formatCount(online, 'file is', 'files are')} online only`);
  return parts.join(', ');
}

// The sentence an add job ends with.
export function addOutcome(job: ArchiveJobStatus, name: string): ArchiveOutcome {
  const build = job.build;
  const folderId = build?.folder?.id ?? '';
  if (job.state === 'cancelled') {
    return { folderId, name, tone: 'warning', word: 'Cancelled', text: `Adding ${shownName(name)} was cancelled. Nothing was saved.` };
  }
  if (job.state !== 'completed' || !build) {
    return {
      folderId,
      name,
      tone: 'danger',
      word: 'Not added',
      text: `${shownName(name)} could not be added: ${job.error?.trim() ? job.error : 'no result'}`,
    };
  }
  const left = notRecordedText(build);
  if (left) {
    return {
      folderId,
      name,
      tone: 'warning',
      word: 'Partly recorded',
      text: `${shownName(name)} is now watched: ${recordedText(build)} recorded. Not recorded: ${left}.`,
    };
  }
  return { folderId, name, tone: 'success', word: 'Recorded', text: `${shownName(name)} is now watched: ${recordedText(build)} recorded.` };
}

// The sentence a rebuild job ends with.
export function rebuildOutcome(job: ArchiveJobStatus, folderId: string, name: string): ArchiveOutcome {
  const build = job.build;
  if (job.state === 'cancelled') {
    return {
      folderId,
      name,
      tone: 'warning',
      word: 'Cancelled',
      text: `Recording ${shownName(name)} again was cancelled. The previous record is kept.`,
    };
  }
  if (job.state !== 'completed' || !build) {
    return {
      folderId,
      name,
      tone: 'danger',
      word: 'Failed',
      text: `${shownName(name)} could not be recorded again: ${job.error?.trim() ? job.error : 'no result'}`,
    };
  }
  return { folderId, name, tone: 'success', word: 'Recorded again', text: `${shownName(name)} was recorded again: ${recordedText(build)}.` };
}

function showOutcome(outcome: ArchiveOutcome): void {
  archiveState.outcomes.value = [outcome];
  revision.value += 1;
}

const windowFocused = () => typeof document === 'undefined' || document.hasFocus();

// Checks one folder and shows its outcome; a start failure shows in place.
export async function checkFolder(id: string, name: string, focused: () => boolean = windowFocused): Promise<void> {
  try {
    const final = await archiveState.startJob({ kind: 'check', folderId: id }, name);
    if (!final) return;
    showOutcome(checkOutcome({ ...final, folderId: id }, name));
    if (final.state === 'completed' && final.summary?.verdict === 'findings' && !focused()) {
      try {
        await archiveNotifyFinished([final.id]);
      } catch {
        // A notice that cannot be shown changes nothing.
      }
    }
  } catch (err) {
    archiveState.actionError.value = `${shownName(name)} could not be checked: ${errorText(err, 'no answer')}`;
  }
}

export async function checkAll(folders: Array<{ id: string; name: string }>): Promise<void> {
  await archiveState.checkAll(folders);
  revision.value += 1;
}

export async function addFolder(spec: FolderSpec, name: string): Promise<boolean> {
  let final: ArchiveJobStatus | null;
  try {
    final = await archiveState.startJob({ kind: 'add', spec }, name);
  } catch (err) {
    archiveState.actionError.value = `The folder could not be added: ${errorText(err, 'no answer')}`;
    return false;
  }
  if (!final) return false;
  const outcome = addOutcome(final, name);
  showOutcome(outcome);
  if (outcome.folderId) openFolder(outcome.folderId);
  return outcome.tone !== 'danger';
}

export async function rebuildFolder(id: string, name: string, fromMhl: boolean): Promise<void> {
  try {
    const final = await archiveState.startJob({ kind: 'rebuild', folderId: id, fromMhl }, name);
    if (final) showOutcome(rebuildOutcome(final, id, name));
  } catch (err) {
    archiveState.actionError.value = `${shownName(name)} could not be recorded again: ${errorText(err, 'no answer')}`;
  }
}

export async function cancelJob(): Promise<void> {
  try {
    await archiveState.cancelJob();
  } catch (err) {
    archiveState.actionError.value = errorText(err, 'The operation could not be cancelled');
  }
}

export function dismissOutcomes(): void {
  archiveState.outcomes.value = [];
}

// Removes a folder from Archive after asking; the files on disk stay.
export async function removeFolder(f: Folder, ask: Ask = confirm): Promise<void> {
  const yes = await ask({
    // A name that needs it is quoted by shownName already.
    title: `Remove ${shownName(f.name) === f.name ? `'${f.name}'` : shownName(f.name)} from Archive?`,
    body: 'Its record, its history and its scheduled check are deleted. The files on disk are not touched.',
    confirmLabel: 'Remove folder',
    tone: 'danger',
  });
  if (!yes) return;
  detailError.value = '';
  try {
    await archiveRemoveFolder(f.id);
  } catch (err) {
    detailError.value = `The folder could not be removed: ${errorText(err, 'no answer')}`;
    return;
  }
  notices.raise({ tone: 'success', text: `${shownName(f.name)} was removed from Archive. The files on disk were not touched.` });
  select(null);
  archiveState.outcomes.value = archiveState.outcomes.value.filter((o) => o.folderId !== f.id);
  await archiveState.refresh();
}
