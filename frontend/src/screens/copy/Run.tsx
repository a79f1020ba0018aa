// The run stage: the queue while it copies.

import type { JSX } from 'preact';
import { ProgressBar } from '../../components/Progress';
import { formatBytes, formatCount, formatDuration, formatPercent, formatSpeed } from '../../lib/formats';
import { shownName } from '../../lib/names';
import { cardWord, runPhases } from '../../lib/verdicts';
import { cancelCopy, queue, runError, stopAfterCurrent } from './run-state';

export function Run(): JSX.Element | null {
  const q = queue.value;
  if (!q) return null;
  const p = q.progress;
  const jobs = q.jobs;
  const current = q.current >= 0 ? jobs[q.current] : undefined;
  const several = jobs.length > 1;
  const phase = p?.phase ?? '';
  const step = q.cancelRequested ? 'Cancelling. Files being written are removed.' : runPhases[phase] ?? '';
  const percent = p?.percent ?? -1;
  const filesTotal = p?.filesTotal ?? -1;
  const bytesTotal = p?.bytesTotal ?? -1;
  const speed = formatSpeed(p?.bytesPerSecond ?? 0);
  const left = p?.secondsRemaining ?? -1;
  const waiting = jobs.filter((j) => j.state === 'waiting').length;
  const dests = p?.destinations ?? [];
  return (
    <div class="card copy-run" aria-live="polite">
      <div class="zone-head">
        <h2 class="run-card">{current ? shownName(current.name) : 'Getting ready'}</h2>
        {several && current ? (
          <span class="muted">
            Card {q.current + 1} of {jobs.length}
          </span>
        ) : null}
      </div>
      <p class="run-step">{step}</p>
      <div class="run-progress">
        <ProgressBar percent={percent} label="Copy progress" />
        <span class="run-percent">{percent >= 0 ? formatPercent(percent) : ''}</span>
      </div>
      <dl class="run-facts">
        <dt>Speed</dt>
        <dd>{speed || 'Measuring'}</dd>
        <dt>Time left</dt>
        <dd>{left > 0 ? formatDuration(left) : 'Estimating'}</dd>
        <dt>Files</dt>
        <dd>
          {filesTotal >= 0
            ? `${(p?.filesDone ?? 0).toLocaleString()} of ${filesTotal.toLocaleString()}`
            : 'Counting'}
        </dd>
        <dt>Read from card</dt>
        <dd>{`${formatBytes(p?.bytesRead ?? 0)} of ${formatBytes(bytesTotal)}`}</dd>
      </dl>
      {p?.path ? <p class="mono run-file">{shownName(p.path)}</p> : null}
      {runError.value ? <p class="panel-error">{runError.value}</p> : null}
      <ul class="run-destinations">
        {dests.map((d) => {
          const total = bytesTotal > 0 ? bytesTotal * 2 : 0;
          const done = d.bytesWritten + d.bytesVerified;
          const tag = d.failed > 0 ? `${formatCount(d.failed, 'file', 'files')} failed` : phase === 'verifying' ? 'Checking' : 'Writing';
          return (
            <li key={d.root} class="run-destination">
              <span class="mono">{shownName(d.root)}</span>
              <ProgressBar percent={total > 0 ? (done / total) * 100 : -1} label={`Progress on ${shownName(d.root)}`} />
              <span class="state-tag">{tag}</span>
            </li>
          );
        })}
      </ul>
      {several ? (
        <ol class="run-queue">
          {jobs.map((j) => (
            <li key={j.index} class={`run-queue-card${j.index === q.current ? ' run-current' : ''}`}>
              <span>{shownName(j.name)}</span> <span class="state-tag">{cardWord(j)}</span>
            </li>
          ))}
        </ol>
      ) : null}
      <div class="run-buttons">
        {several ? (
          <label class="check">
            <input
              type="checkbox"
              checked={q.stopAfterCurrent}
              disabled={q.cancelRequested || waiting === 0}
              onChange={(e) => void stopAfterCurrent((e.currentTarget as HTMLInputElement).checked)}
            />
            {`Stop after this card${waiting > 0 ? ` (${waiting} still waiting)` : ''}`}
          </label>
        ) : null}
        <button type="button" class="button button-danger" disabled={q.cancelRequested} onClick={() => void cancelCopy()}>
          Cancel copy
        </button>
      </div>
    </div>
  );
}
