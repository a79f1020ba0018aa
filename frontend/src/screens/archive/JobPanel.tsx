// The archive job the page follows, and the verdict once it ended.

import type { JSX } from 'preact';
import { ProgressBar } from '../../components/Progress';
import { archiveState, jobFinished } from '../../lib/archive';
import { formatBytes, formatCount, formatDuration, formatSpeed } from '../../lib/formats';
import { cancelJob, dismissOutcomes } from './state';
import { cancelNote, jobTitle, outcomesVerdict, phaseWords } from './texts';
import { shownName } from '../../lib/names';

function Running(): JSX.Element | null {
  const job = archiveState.job.value;
  if (!job || jobFinished(job)) return null;
  const p = job.progress ?? {};
  const percent = p.bytesTotal && p.bytesTotal > 0 ? ((p.bytesDone ?? 0) / p.bytesTotal) * 100 : -1;
  const remaining = (p.remainingNs ?? 0) > 0 ? formatDuration((p.remainingNs ?? 0) / 1e9) : 'Working out the time left';
  const queued = archiveState.queued.value;
  const name = archiveState.jobName.value;
  return (
    <div class="card archive-job" aria-live="polite">
      <div class="zone-head">
        <h2>{jobTitle(job.kind, name)}</h2>
        <span class="muted">{phaseWords(p.phase, job.cancelRequested === true)}</span>
      </div>
      <ProgressBar percent={percent} label={jobTitle(job.kind, name)} />
      <div class="archive-facts muted">
        <span>
          {formatCount(p.filesDone ?? 0, 'file', 'files')}
          {p.filesTotal ? ` of ${(p.filesTotal ?? 0).toLocaleString()}` : ''}
        </span>
        <span>
          {formatBytes(p.bytesDone ?? 0)}
          {p.bytesTotal ? ` of ${formatBytes(p.bytesTotal)}` : ''}
        </span>
        {(p.bytesPerSecond ?? 0) > 0 ? <span>{formatSpeed(p.bytesPerSecond)}</span> : null}
        <span>{remaining}</span>
      </div>
      {p.currentFile ? <div class="archive-current mono">{shownName(p.currentFile)}</div> : null}
      {queued.length > 0 ? (
        <div class="muted">{`Then ${queued.length}: ${queued.map((q) => q.name).join(', ')}`}</div>
      ) : null}
      <div class="archive-job-foot">
        <span class="muted">{cancelNote(job.kind)}</span>
        <button
          type="button"
          class="button button-danger"
          disabled={job.cancelRequested === true}
          onClick={() => void cancelJob()}
        >
          {job.kind === 'check' ? 'Cancel check' : 'Cancel'}
        </button>
      </div>
    </div>
  );
}

function Verdict(): JSX.Element | null {
  if (archiveState.jobRunning()) return null;
  const outcomes = archiveState.outcomes.value;
  const verdict = outcomesVerdict(outcomes);
  if (!verdict) return null;
  return (
    <div class={`card archive-verdict archive-verdict-${verdict.tone}`} role="status">
      <div class="archive-verdict-head">
        <strong>{verdict.text}</strong>
        <button type="button" class="icon-button" aria-label="Dismiss" onClick={dismissOutcomes}>
          ×
        </button>
      </div>
      {outcomes.length > 1 ? (
        <ul class="archive-outcomes">
          {outcomes.map((o) => (
            <li key={o.folderId + o.name}>
              <span class={`archive-state archive-state-${o.tone}`}>{o.word}</span> <span>{o.text}</span>
            </li>
          ))}
        </ul>
      ) : (
        <span class={`archive-state archive-state-${outcomes[0]!.tone}`}>{outcomes[0]!.word}</span>
      )}
    </div>
  );
}

export function JobPanel(): JSX.Element {
  return (
    <>
      <Running />
      <Verdict />
    </>
  );
}
