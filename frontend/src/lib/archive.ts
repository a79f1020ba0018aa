// The archive state shared by the Archive screen, the copy result and the
// frame: the overview of watched folders, the one archive job being
// followed, the folders still queued in a check-all run and the outcomes.

import { computed, effect, signal } from '@preact/signals';
import {
  archiveFolders,
  archiveNotifyFinished,
  archiveUnavailable,
  cancelArchiveJob,
  getArchiveJob,
  startArchiveJob,
  type ArchiveCounts,
  type ArchiveJobRequest,
  type ArchiveJobStatus,
  type ArchiveOverview,
} from '../api/archive';
import { errorText } from '../api/call';
import { formatCount } from './formats';
import { forget, leaving, recall, remember } from './resume';
import { shownName } from './names';

export interface ArchiveOutcome {
  folderId: string;
  name: string;
  tone: 'danger' | 'warning' | 'info' | 'success';
  word: string;
  text: string;
}

export const overviewMs = 10_000;
export const hiddenOverviewMs = 30_000;
export const jobPollMs = 500;

export function openFindings(counts: ArchiveCounts | undefined): number {
  if (!counts) return 0;
  return (
    (counts.changed ?? 0) +
    (counts.possiblyCorrupted ?? 0) +
    (counts.missing ?? 0) +
    (counts.new ?? 0) +
    (counts.moved ?? 0)
  );
}

const finishedStates = new Set(['completed', 'failed', 'cancelled', 'busy']);

export function jobFinished(job: ArchiveJobStatus): boolean {
  return Boolean(job.completedAt) || finishedStates.has(job.state);
}

// The sentence an archive check ends with, from the job's final status.
export function checkOutcome(job: ArchiveJobStatus, name: string): ArchiveOutcome {
  const folderId = job.folderId ?? '';
  if (job.state === 'busy') {
    return {
      folderId,
      name,
      tone: 'warning',
      word: 'Busy',
      text: `${shownName(name)} is already being checked somewhere else: ${job.error ?? ''}`.trimEnd(),
    };
  }
  if (job.state === 'cancelled') {
    return {
      folderId,
      name,
      tone: 'warning',
      word: 'Incomplete',
      text: `The check of ${shownName(name)} was cancelled. It is recorded as incomplete, not as a clean result.`,
    };
  }
  const summary = job.summary;
  if (!summary) {
    return {
      folderId,
      name,
      tone: 'danger',
      word: 'Failed',
      text: `The check of ${shownName(name)} failed: ${job.error?.trim() ? job.error : 'no result'}`,
    };
  }
  const sentence = summary.message ?? '';
  switch (summary.verdict) {
    case 'clean':
      return { folderId, name, tone: 'success', word: 'Clean', text: sentence };
    case 'findings':
      return (summary.counts?.possiblyCorrupted ?? 0) > 0
        ? { folderId, name, tone: 'danger', word: 'Possibly corrupted', text: sentence }
        : { folderId, name, tone: 'warning', word: 'Findings waiting', text: sentence };
    case 'not_available':
      return { folderId, name, tone: 'warning', word: 'Not connected', text: sentence };
    default:
      return { folderId, name, tone: 'warning', word: 'Incomplete', text: sentence };
  }
}

// What the frame says about scheduled checks while the Archive view is hidden.
export function scheduledSummary(overview: ArchiveOverview): string[] {
  const lines: string[] = [];
  const found = overview.folders.filter(
    (f) => f.lastRan?.trigger === 'scheduled' && f.lastRan.verdict === 'findings' && openFindings(f.open) > 0,
  );
  if (found.length === 1) {
    const f = found[0]!;
    const open = openFindings(f.open);
    const corrupt = f.open?.possiblyCorrupted ?? 0;
    lines.push(
      `The last scheduled check of ${shownName(f.folder.name)} found ${formatCount(open, 'file that needs', 'files that need')} a decision` +
        (corrupt > 0 ? `, ${corrupt} of them possibly corrupted.` : '.'),
    );
  } else if (found.length > 1) {
    lines.push(`The last scheduled checks found problems in ${found.map((f) => shownName(f.folder.name)).join(', ')}.`);
  }
  const overdue = overview.folders.filter((f) => f.overdue);
  if (overdue.length === 1) lines.push(`The scheduled check of ${shownName(overdue[0]!.folder.name)} is overdue.`);
  else if (overdue.length > 1) lines.push(`Scheduled checks are overdue for ${overdue.map((f) => shownName(f.folder.name)).join(', ')}.`);
  return lines;
}

// What the archive state takes from its surroundings besides the backend.
export interface ArchiveDeps {
  sleep: (ms: number) => Promise<void>;
  hidden: () => boolean;
  focused: () => boolean;
}

const defaultDeps: ArchiveDeps = {
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  hidden: () => typeof document !== 'undefined' && document.hidden,
  focused: () => typeof document === 'undefined' || document.hasFocus(),
};

const jobKey = 'archive-job';
// A check-all run, while it runs: the folder being checked (with its job once
// the start was answered), those still to come and the checks with findings.
const runKey = 'archive-check-all';
// The outcomes shown, so that a page loaded again shows them until dismissed.
const outcomesKey = 'archive-outcomes';

type Named = { id: string; name: string };

interface CheckRun {
  current: Named;
  rest: Named[];
  withFindings: string[];
  job?: string;
}

const isNamed = (v: unknown): v is Named =>
  typeof v === 'object' && v !== null && typeof (v as Named).id === 'string' && typeof (v as Named).name === 'string';

function recallRun(): CheckRun | null {
  const run = recall<CheckRun>(runKey);
  if (
    !run ||
    !isNamed(run.current) ||
    !Array.isArray(run.rest) ||
    !run.rest.every(isNamed) ||
    !Array.isArray(run.withFindings) ||
    (run.job !== undefined && typeof run.job !== 'string')
  ) {
    forget(runKey);
    return null;
  }
  return { ...run, withFindings: run.withFindings.filter((id) => typeof id === 'string') };
}

const tones = new Set(['danger', 'warning', 'info', 'success']);
const isOutcome = (v: unknown): v is ArchiveOutcome => {
  const o = v as ArchiveOutcome;
  return (
    typeof v === 'object' &&
    v !== null &&
    typeof o.folderId === 'string' &&
    typeof o.name === 'string' &&
    tones.has(o.tone) &&
    typeof o.word === 'string' &&
    typeof o.text === 'string'
  );
};

export class ArchiveState {
  readonly overview = signal<ArchiveOverview | null>(null);
  readonly error = signal('');
  readonly job = signal<ArchiveJobStatus | null>(null);
  readonly jobName = signal('');
  readonly queued = signal<Array<{ id: string; name: string }>>([]);
  readonly outcomes = signal<ArchiveOutcome[]>([]);
  readonly actionError = signal('');
  readonly foldersWithFindings = computed(
    () => (this.overview.value?.folders ?? []).filter((f) => openFindings(f.open) > 0).length,
  );

  private requested = 0;
  private applied = 0;
  private inFlight = false;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private polling = false;

  constructor(private readonly deps: ArchiveDeps = defaultDeps) {}

  // Called by whoever needs the overview; the first call starts the rhythm.
  use(): void {
    if (this.polling) return;
    this.polling = true;
    void this.refresh();
  }

  stop(): void {
    this.polling = false;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  jobRunning(): boolean {
    const job = this.job.value;
    return job !== null && !jobFinished(job);
  }

  async refresh(): Promise<void> {
    if (this.inFlight) return;
    this.inFlight = true;
    const ticket = ++this.requested;
    try {
      const overview = await archiveFolders();
      // An answer older than one already shown is dropped.
      if (ticket > this.applied) {
        this.applied = ticket;
        this.overview.value = overview;
        this.error.value = '';
        const ids = new Set(overview.folders.map((f) => f.folder.id));
        const kept = this.outcomes.value.filter((o) => o.folderId === '' || ids.has(o.folderId));
        if (kept.length !== this.outcomes.value.length) this.outcomes.value = kept;
      }
    } catch (err) {
      if (ticket > this.applied) {
        this.applied = ticket;
        this.error.value =
          err instanceof Error && err.message === archiveUnavailable ? archiveUnavailable : 'The watched folders could not be read';
      }
    } finally {
      this.inFlight = false;
      this.schedule();
    }
  }

  // Plans the next read by the current rhythm; called again when the window
  // is shown or hidden so the rhythm follows at once.
  schedule(): void {
    if (!this.polling || this.inFlight) return;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(
      () => {
        this.timer = null;
        void this.refresh();
      },
      this.deps.hidden() ? hiddenOverviewMs : overviewMs,
    );
  }

  // Follows one archive job until it ends; answers its final status.
  async follow(start: ArchiveJobStatus, name: string): Promise<ArchiveJobStatus> {
    let job = start;
    this.job.value = job;
    this.jobName.value = name;
    remember(jobKey, { id: job.id, name });
    while (!jobFinished(job)) {
      await this.deps.sleep(jobPollMs);
      try {
        job = await getArchiveJob(job.id);
      } catch {
        job = { ...job, state: 'failed', error: 'The operation could not be followed' };
      }
      this.job.value = job;
    }
    forget(jobKey);
    void this.refresh();
    return job;
  }

  // Finds the archive job this page followed before it reloaded and follows
  // it on; a check that ended meanwhile shows its outcome as if the page had
  // never left.
  async resume(): Promise<void> {
    if (this.job.value !== null) return;
    this.keepOutcomes();
    const run = recallRun();
    if (run) {
      let job: ArchiveJobStatus | undefined;
      if (run.job) {
        try {
          job = await getArchiveJob(run.job);
        } catch {
          job = { id: run.job, kind: 'check', folderId: run.current.id, state: 'failed', error: 'The operation could not be followed' };
        }
      }
      await this.runChecks(run, job);
      return;
    }
    const kept = recall<{ id: string; name: string }>(jobKey);
    if (!kept || typeof kept.id !== 'string' || kept.id === '') return;
    let job: ArchiveJobStatus;
    try {
      job = await getArchiveJob(kept.id);
    } catch {
      forget(jobKey);
      return;
    }
    const name = typeof kept.name === 'string' ? kept.name : '';
    const final = await this.follow(job, name);
    if (final.kind === 'check') this.outcomes.value = [checkOutcome(final, name)];
  }

  private keepingOutcomes = false;

  // The outcomes shown before the page loaded again come back, and are kept
  // from now on as they change.
  private keepOutcomes(): void {
    if (this.keepingOutcomes) return;
    this.keepingOutcomes = true;
    const shown = recall<unknown>(outcomesKey);
    if (Array.isArray(shown) && this.outcomes.value.length === 0) this.outcomes.value = shown.filter(isOutcome);
    effect(() => remember(outcomesKey, this.outcomes.value));
  }

  // Starts an archive job and follows it; refuses while another one runs.
  async startJob(request: ArchiveJobRequest, name: string): Promise<ArchiveJobStatus | null> {
    if (this.jobRunning()) {
      this.actionError.value = 'Another archive operation is running. Wait for it or cancel it.';
      return null;
    }
    this.actionError.value = '';
    const started = await startArchiveJob(request);
    return this.follow(started, name);
  }

  async cancelJob(): Promise<void> {
    const job = this.job.value;
    if (!job || jobFinished(job)) return;
    this.job.value = await cancelArchiveJob(job.id);
  }

  // Checks the folders one after another, recording an outcome for each.
  async checkAll(folders: Array<{ id: string; name: string }>): Promise<void> {
    if (this.jobRunning()) {
      this.actionError.value = 'Another archive operation is running. Wait for it or cancel it.';
      return;
    }
    this.actionError.value = '';
    this.outcomes.value = [];
    const [first, ...rest] = folders;
    if (first) await this.runChecks({ current: first, rest, withFindings: [] });
  }

  // Checks the run's current folder, then the rest, one after another. The
  // run is kept as it goes, so a page that loads again goes on with it:
  // `job` is the current check when it was started before that.
  private async runChecks(run: CheckRun, job?: ArchiveJobStatus): Promise<void> {
    const withFindings = [...run.withFindings];
    const rest = [...run.rest];
    for (let folder: Named | undefined = run.current; folder; folder = rest.shift()) {
      if (leaving()) return;
      this.queued.value = [...rest];
      let final: ArchiveJobStatus;
      try {
        let started = job;
        job = undefined;
        if (!started) {
          remember(runKey, { current: folder, rest, withFindings });
          started = await startArchiveJob({ kind: 'check', folderId: folder.id });
        }
        remember(runKey, { current: folder, rest, withFindings, job: started.id });
        final = await this.follow(started, folder.name);
      } catch (err) {
        this.outcomes.value = [
          ...this.outcomes.value,
          {
            folderId: folder.id,
            name: folder.name,
            tone: 'danger',
            word: 'Failed',
            text: `${shownName(folder.name)} could not be checked: ${errorText(err, 'no answer')}`,
          },
        ];
        break;
      }
      this.outcomes.value = [...this.outcomes.value, checkOutcome({ ...final, folderId: folder.id }, folder.name)];
      if (final.state === 'completed' && final.summary?.verdict === 'findings') withFindings.push(final.id);
      if (final.state === 'cancelled') break;
    }
    forget(runKey);
    this.queued.value = [];
    if (withFindings.length > 0 && !this.deps.focused()) {
      try {
        await archiveNotifyFinished(withFindings);
      } catch {
        // A notice that cannot be shown changes nothing.
      }
    }
  }
}

export const archiveState = new ArchiveState();
