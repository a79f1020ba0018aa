// The copy screen's queue: starting it, following it while it runs (also
// after the page loaded again), stopping or cancelling it, and its result.

import { effect, signal } from '@preact/signals';
import { errorText } from '../../api/call';
import { openOutput as askOpenOutput } from '../../api/app';
import { archiveDefaultExclusions, archiveHasMHLHistory, type FolderSpec } from '../../api/archive';
import {
  cancelCopyQueue,
  getCopyQueue,
  openFolder as askOpenFolder,
  startCopyQueue,
  stopCopyQueueAfterCurrent,
  type DestinationResult,
  type PlanRequest,
  type QueueJob,
  type QueueStatus,
} from '../../api/copy';
import { fields, flag, list, text, type Decoder } from '../../api/decode';
import { activity, showReading, type Reading } from '../../lib/activity';
import { archiveState } from '../../lib/archive';
import { formatCount } from '../../lib/formats';
import { notices } from '../../lib/notices';
import { forget, recall, remember } from '../../lib/resume';
import { copySummary, destinationKey, failureText, queuePollMs, startRequest, watchName } from './plan';
import { cards, listDrives, outside, plan, recheck, settings, stage, timers, type Stage } from './state';
import { shownName } from '../../lib/names';

export const queue = signal<QueueStatus | null>(null);
export const startedPlan = signal<PlanRequest | null>(null);
export const actionError = signal('');
export const starting = signal(false);
// Said on the run view while the queue's answers cannot be read.
export const runError = signal('');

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

let resuming = false;
// The queue remembered from before the reload, and any queue the backend
// lists as running while this screen follows none.
export function resumeQueue(): void {
  if (resuming) return;
  resuming = true;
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
  if (!p) return { percent: -1, filesDone: 0, filesTotal: 0, bytesDone: 0, bytesTotal: -1, bytesPerSecond: 0, secondsRemaining: -1 };
  return {
    percent: p.percent,
    filesDone: p.filesDone,
    filesTotal: p.filesTotal,
    bytesDone: p.bytesRead,
    bytesTotal: p.bytesTotal,
    phase: p.phase,
    bytesPerSecond: p.bytesPerSecond,
    secondsRemaining: p.secondsRemaining,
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
  // null when the queue was found without the plan it was started with
  algorithms: string[] | null;
  destinations: number;
}

export function resultFacts(q: QueueStatus, started: PlanRequest | null): ResultFacts {
  const results = q.jobs.flatMap((j) => j.result?.destinations ?? []);
  return {
    mhlAsked:
      started?.writeMhl ??
      results.some((d) => (d.mhlGenerations ?? []).length > 0 || (d.mhlNotWritten ?? []).length > 0),
    algorithms: started?.algorithms ?? null,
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

export function watchedFolder(path: string) {
  const key = destinationKey(path);
  return (archiveState.overview.value?.folders ?? []).find((f) => destinationKey(f.folder.root) === key);
}

// Adds a card's copy on one drive to Archive as a watched folder, its record
// taken from the copy's ASC MHL history when it has one.
export async function watchCopy(job: QueueJob, dest: DestinationResult, folder: string): Promise<void> {
  const name = watchName(job.name, dest.root);
  const exclude = await archiveDefaultExclusions().catch((): string[] => []);
  let fromMhl = (dest.mhlGenerations ?? []).length > 0;
  if (!fromMhl && (dest.mhlNotWritten ?? []).length === 0) {
    fromMhl = await archiveHasMHLHistory(folder).catch(() => false);
  }
  const watched: FolderSpec = { name, root: folder, exclude, fromMhl, schedule: {} };
  try {
    const final = await archiveState.startJob({ kind: 'add', spec: watched }, name);
    if (!final) return;
    if (final.state === 'cancelled') {
      notices.raise({ tone: 'warning', text: `Adding ${shownName(name)} to Archive was cancelled. Nothing was saved.` });
    } else if (final.state === 'failed') {
      notices.raise({ tone: 'danger', text: `Could not add ${shownName(name)} to Archive: ${final.error ?? ''}` });
    } else {
      const files = typeof final.build?.files === 'number' ? final.build.files : 0;
      notices.raise({
        tone: 'success',
        text: `${shownName(name)} is now watched in Archive (${formatCount(files, 'file', 'files')})`,
      });
    }
  } catch (err) {
    notices.raise({ tone: 'danger', text: `Could not add ${shownName(name)} to Archive: ${errorText(err, 'no answer')}` });
  }
}
