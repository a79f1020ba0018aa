// The bar at the foot of the window: the running jobs, their progress and
// the ways to stop them.

import type { JSX } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { activity, withReading } from '../lib/activity';
import { archiveState, jobFinished } from '../lib/archive';
import { cancelActiveJobs, cancelCopyQueue, type ActiveJob } from '../api/app';
import { cancelOperation } from '../api/operations';
import { formatBytes, formatCount, formatDuration, formatPercent, formatSpeed } from '../lib/formats';
import { notices } from '../lib/notices';
import { operationPercent, operations } from '../lib/operations';
import { errorText } from '../api/call';
import { activityPhases, archiveJobLabel, kindLabel, viewOfKind } from '../lib/verdicts';
import { navigate } from '../lib/view';
import { confirm } from './Dialog';
import { ProgressBar } from './Progress';
import { shownName } from '../lib/names';

// The jobs to show: the backend's list (or the followed operation when the
// backend cannot list jobs) and the archive job this page follows.
export function shownJobs(): ActiveJob[] {
  const jobs: ActiveJob[] = [];
  if (activity.available.value) {
    const op = operations.status.value;
    for (const job of activity.status.value.jobs) {
      if (op && job.source === 'operation' && job.id === op.id) {
        jobs.push({ ...job, percent: operationPercent(op), bytesDone: op.bytesRead, bytesTotal: op.totalBytes });
      } else {
        jobs.push(withReading(job));
      }
    }
  } else {
    const op = operations.status.value;
    if (op && op.state === 'running') {
      jobs.push({
        id: op.id,
        source: 'operation',
        kind: op.kind,
        label: kindLabel(op.kind),
        writing: op.kind === 'copy' || op.kind === 'mhlCreate',
        percent: operationPercent(op),
        filesDone: 0,
        filesTotal: 0,
        bytesDone: op.bytesRead,
        bytesTotal: op.totalBytes,
        cancelRequested: op.cancelRequested,
        ...(op.source ? { path: op.source } : {}),
      });
    }
  }
  const aj = archiveState.job.value;
  if (aj && !jobFinished(aj)) {
    const p = aj.progress ?? {};
    const n = (k: string, d: number) => {
      const v = p[k];
      return typeof v === 'number' ? v : d;
    };
    const bytesTotal = n('bytesTotal', -1);
    const bytesDone = n('bytesDone', 0);
    jobs.push({
      id: aj.id,
      source: 'archive',
      kind: 'archive',
      label: archiveJobLabel(aj.kind, archiveState.jobName.value),
      writing: false,
      percent: bytesTotal > 0 ? (bytesDone / bytesTotal) * 100 : -1,
      filesDone: n('filesDone', 0),
      filesTotal: n('filesTotal', 0),
      bytesDone,
      bytesTotal,
      cancelRequested: aj.cancelRequested === true,
    });
  }
  return jobs;
}

async function cancelOne(job: ActiveJob): Promise<void> {
  if (job.source === 'queue') await cancelCopyQueue(job.id);
  else if (job.source === 'archive') await archiveState.cancelJob();
  else if (!activity.available.value) await operations.cancel();
  else await cancelOperation(job.id);
}

async function cancelJobs(targets: ActiveJob[], all: boolean): Promise<void> {
  const writing = targets.some((j) => j.writing);
  const yes = await confirm({
    title: all ? 'Cancel every running job?' : `Cancel ${targets[0]!.label}?`,
    body: writing
      ? 'Unfinished copies are removed, so no unverified file is left behind. The report records the copy as cancelled.'
      : 'The check stops now and is recorded as incomplete, never as a clean result.',
    confirmLabel: all ? 'Cancel all jobs' : 'Cancel job',
    cancelLabel: 'Keep running',
    tone: 'danger',
  });
  if (!yes) return;
  try {
    if (all) {
      const backendJobs = targets.filter((j) => j.source !== 'archive');
      if (backendJobs.length > 0) {
        if (activity.available.value) await cancelActiveJobs();
        else for (const job of backendJobs) await cancelOne(job);
      }
      if (targets.some((j) => j.source === 'archive')) await archiveState.cancelJob();
    } else {
      await cancelOne(targets[0]!);
    }
    const what = targets.length === 1 ? targets[0]!.label : formatCount(targets.length, 'running job', 'running jobs');
    notices.raise({ tone: 'info', text: `Cancelling ${what}. It stops after the current file.` });
  } catch (err) {
    notices.raise({ tone: 'danger', text: errorText(err, 'The job could not be cancelled') });
  }
  void activity.refresh();
}

function facts(job: ActiveJob): string[] {
  const list: string[] = [];
  if (job.filesTotal > 0) list.push(`${job.filesDone.toLocaleString()} of ${formatCount(job.filesTotal, 'file', 'files')}`);
  if (job.bytesTotal >= 0) list.push(`${formatBytes(job.bytesDone)} of ${formatBytes(job.bytesTotal)}`);
  else if (job.bytesDone > 0) list.push(formatBytes(job.bytesDone));
  const speed = formatSpeed(job.bytesPerSecond);
  if (speed) list.push(speed);
  if (job.secondsRemaining && job.secondsRemaining > 0) list.push(`${formatDuration(job.secondsRemaining)} left`);
  return list;
}

export function ActivityBar(): JSX.Element {
  const jobs = shownJobs();
  const closing = activity.status.value.closing;
  const [expanded, setExpanded] = useState(false);

  useEffect(() => {
    if (!expanded) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') setExpanded(false);
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [expanded]);

  if (jobs.length === 0) {
    return (
      <footer class="activity activity-idle" aria-label="Running jobs">
        <span class="activity-state" role="status">
          {closing ? 'Closing Tallyvane' : 'No jobs running'}
        </span>
      </footer>
    );
  }

  const first = jobs[0]!;
  const phase = first.cancelRequested ? 'Cancelling' : (first.phase && activityPhases[first.phase]) || '';
  return (
    <footer class="activity activity-busy" aria-label="Running jobs">
      {expanded && jobs.length > 1 ? (
        <ul class="activity-list" aria-label="All running jobs">
          {jobs.map((job) => (
            <li key={`${job.source}:${job.id}`} class="activity-list-item">
              <span class="activity-label">{shownName(job.label)}</span>
              <span class="activity-percent">{job.percent >= 0 ? formatPercent(job.percent) : ''}</span>
              <button type="button" class="button button-small" onClick={() => navigate(viewOfKind(job.kind))}>
                Show
              </button>
              <button
                type="button"
                class="button button-small button-danger"
                disabled={job.cancelRequested}
                onClick={() => void cancelJobs([job], false)}
              >
                Cancel
              </button>
            </li>
          ))}
        </ul>
      ) : null}
      <div class="activity-main">
        <span class="pulse" aria-hidden="true" />
        <span class="activity-label" role="status">
          {shownName(first.label)}
        </span>
        {phase ? <span class="activity-phase">{phase}</span> : null}
        <ProgressBar percent={first.percent} label={`${first.label} progress`} />
        <span class="activity-percent">{first.percent >= 0 ? formatPercent(first.percent) : ''}</span>
        <span class="activity-facts">{facts(first).join(' · ')}</span>
        <div class="activity-buttons">
          <button type="button" class="button button-small" onClick={() => navigate(viewOfKind(first.kind))}>
            Show job
          </button>
          {jobs.length > 1 ? (
            <button type="button" class="button button-small" aria-expanded={expanded} onClick={() => setExpanded(!expanded)}>
              {`${jobs.length - 1} more`}
            </button>
          ) : null}
          <button
            type="button"
            class="button button-small button-danger"
            disabled={jobs.every((j) => j.cancelRequested)}
            onClick={() => void cancelJobs(jobs, jobs.length > 1)}
          >
            {jobs.length > 1 ? 'Cancel all' : 'Cancel'}
          </button>
        </div>
      </div>
    </footer>
  );
}
