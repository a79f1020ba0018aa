// What the Archive view remembers between its parts: the folder opened, the
// add form, and the sentence an add or rebuild ended with.

import { signal } from '@preact/signals';
import { archiveState, checkOutcome, type ArchiveJobStatus, type ArchiveOutcome } from '../../lib/archive';
import { formatBytes, formatCount } from '../../lib/formats';
import { errorText, invoke } from '../../api/call';
import { navigate } from '../../lib/view';

export const selectedFolder = signal<string | null>(null);
export const adding = signal(false);
// Bumped after a decision or a finished job so the open tabs read again.
export const revision = signal(0);

// Opens the Archive view on one folder (from the copy result or a notice).
export function openArchiveFolder(id: string): void {
  selectedFolder.value = id;
  adding.value = false;
  navigate('archive');
}

interface BuildResult {
  folder?: { id?: string; name?: string };
  files?: number;
  bytes?: number;
  counts?: { unreadable?: number; onlineOnly?: number };
  message?: string;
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
  const build = job.build as BuildResult | undefined;
  const folderId = build?.folder?.id ?? '';
  if (job.state === 'cancelled') {
    return { folderId, name, tone: 'warning', word: 'Cancelled', text: `Adding ${name} was cancelled. Nothing was saved.` };
  }
  if (job.state !== 'completed' || !build) {
    return {
      folderId,
      name,
      tone: 'danger',
      word: 'Not added',
      text: `${name} could not be added: ${job.error?.trim() ? job.error : 'no result'}`,
    };
  }
  const left = notRecordedText(build);
  if (left) {
    return {
      folderId,
      name,
      tone: 'warning',
      word: 'Partly recorded',
      text: `${name} is now watched: ${recordedText(build)} recorded. Not recorded: ${left}.`,
    };
  }
  return { folderId, name, tone: 'success', word: 'Recorded', text: `${name} is now watched: ${recordedText(build)} recorded.` };
}

// The sentence a rebuild job ends with.
export function rebuildOutcome(job: ArchiveJobStatus, folderId: string, name: string): ArchiveOutcome {
  const build = job.build as BuildResult | undefined;
  if (job.state === 'cancelled') {
    return {
      folderId,
      name,
      tone: 'warning',
      word: 'Cancelled',
      text: `Recording ${name} again was cancelled. The previous record is kept.`,
    };
  }
  if (job.state !== 'completed' || !build) {
    return {
      folderId,
      name,
      tone: 'danger',
      word: 'Failed',
      text: `${name} could not be recorded again: ${job.error?.trim() ? job.error : 'no result'}`,
    };
  }
  return { folderId, name, tone: 'success', word: 'Recorded again', text: `${name} was recorded again: ${recordedText(build)}.` };
}

function showOutcome(outcome: ArchiveOutcome): void {
  archiveState.outcomes.value = [outcome];
  revision.value += 1;
}

// Checks one folder and shows its outcome; a start failure shows in place.
export async function checkFolder(id: string, name: string): Promise<void> {
  try {
    const final = await archiveState.startJob({ kind: 'check', folderId: id }, name);
    if (!final) return;
    showOutcome(checkOutcome({ ...final, folderId: id }, name));
    if (final.state === 'completed' && final.summary?.verdict === 'findings' && typeof document !== 'undefined' && !document.hasFocus()) {
      try {
        await invoke('ArchiveNotifyFinished', [final.id]);
      } catch {
        // A notice that cannot be shown changes nothing.
      }
    }
  } catch (err) {
    archiveState.actionError.value = `${name} could not be checked: ${errorText(err, 'no answer')}`;
  }
}

export async function checkAll(folders: Array<{ id: string; name: string }>): Promise<void> {
  await archiveState.checkAll(folders);
  revision.value += 1;
}

export async function addFolder(folder: Record<string, unknown>, name: string): Promise<boolean> {
  let final: ArchiveJobStatus | null;
  try {
    final = await archiveState.startJob({ kind: 'add', spec: folder }, name);
  } catch (err) {
    archiveState.actionError.value = `The folder could not be added: ${errorText(err, 'no answer')}`;
    return false;
  }
  if (!final) return false;
  const outcome = addOutcome(final, name);
  showOutcome(outcome);
  if (outcome.folderId) {
    selectedFolder.value = outcome.folderId;
    adding.value = false;
  }
  return outcome.tone !== 'danger';
}

export async function rebuildFolder(id: string, name: string, fromMhl: boolean): Promise<void> {
  try {
    const final = await archiveState.startJob({ kind: 'rebuild', folderId: id, fromMhl }, name);
    if (final) showOutcome(rebuildOutcome(final, id, name));
  } catch (err) {
    archiveState.actionError.value = `${name} could not be recorded again: ${errorText(err, 'no answer')}`;
  }
}
