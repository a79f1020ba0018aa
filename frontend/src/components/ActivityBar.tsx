// The bar at the foot of the window: the running jobs, their progress and
// the ways to stop them.

import type { JSX } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import type { ActiveJob } from '../api/app';
import { activity } from '../lib/activity';
import { formatBytes, formatCount, formatDuration, formatPercent, formatSpeed } from '../lib/formats';
import { cancelJobs, shownJobs } from '../lib/jobs';
import { shownName } from '../lib/names';
import { activityPhases, viewOfKind } from '../lib/verdicts';
import { navigate } from '../lib/view';
import { ProgressBar } from './Progress';

function facts(job: ActiveJob): string[] {
  const list: string[] = [];
  if (job.filesTotal > 0) list.push(`${job.filesDone.toLocaleString()} of ${formatCount(job.filesTotal, 'file', 'files')}`);
  // A total of nothing yet is a job still counting, not an empty one.
  if (job.bytesTotal > 0) list.push(`${formatBytes(job.bytesDone)} of ${formatBytes(job.bytesTotal)}`);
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
        <ProgressBar percent={first.percent} label={`${shownName(first.label)} progress`} />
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
