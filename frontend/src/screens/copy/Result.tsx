// The result stage: the verdict of the whole run and of every card.

import type { JSX } from 'preact';
import { useState } from 'preact/hooks';
import type { QueueJob } from '../../api/copy';
import { formatCount } from '../../lib/formats';
import { shownName, shownText } from '../../lib/names';
import { cardWord, copyVerdict } from '../../lib/verdicts';
import { navigate } from '../../lib/view';
import { cardVerdictWord, countsLine, destinationCounts, mhlOffNote, problemRows, problemsPageSize, type ProblemRow } from './plan';
import {
  copyResultSummary,
  leaveResult,
  openFolder,
  openReport,
  queue,
  resultFacts,
  startedPlan,
  watchCopy,
  watchedFolder,
} from './run-state';
import { destinationName } from './state';

const joinPath = (root: string, name: string) => (root.endsWith('/') ? `${root}${name}` : `${root}/${name}`);

function CardResult({ job, mhlAsked, algorithms }: { job: QueueJob; mhlAsked: boolean; algorithms: string[] | null }): JSX.Element {
  const dests = job.result?.destinations ?? [];
  const folderName = job.result?.folders?.[0]?.name ?? '';
  const verified = job.state === 'verified' || job.verdict?.outcome === 'passed' || job.verdict?.outcome === 'attention';
  const watchable = dests.filter((d) => (d.failed ?? 0) === 0);
  const mhlReasons = dests.filter((d) => (d.mhlNotWritten ?? []).length > 0);
  const reports = job.reports;
  const shown = reports.find((r) => r.toLowerCase().endsWith('.pdf')) ?? reports[0];
  return (
    <li class="result-card">
      <div class="zone-head">
        <strong class="result-card-name">{shownName(job.name)}</strong>
        <span class="state-tag result-card-tag">{cardVerdictWord(job)}</span>
      </div>
      <p>{shownText(job.verdict?.headline || cardWord(job))}</p>
      <ul class="result-destinations">
        {dests.map((d) => {
          const path = folderName ? joinPath(d.root, folderName) : d.root;
          const tag =
            (d.failed ?? 0) > 0
              ? `${d.failed} failed`
              : job.state === 'verified' || job.state === 'problems'
                ? 'Verified'
                : 'Not complete';
          const canWatch = verified && folderName !== '' && watchable.includes(d);
          const watched = canWatch ? watchedFolder(path) : undefined;
          const one = dests.length === 1;
          // The buttons carry the drive's short name; the full path stands
          // once, above them.
          const short = shownName(destinationName(d.root));
          return (
            <li key={d.root} class="result-destination">
              <span class="mono result-path">{shownName(path)}</span> <span class="state-tag">{tag}</span>
              <p class="muted">
                {destinationCounts(d, mhlAsked)}
              </p>
              <button type="button" class="button button-small" title={`Open on ${short}`} onClick={() => void openFolder(path)}>
                {`Open on ${short}`}
              </button>
              {canWatch ? (
                watched ? (
                  <button type="button" class="button button-small" onClick={() => navigate('archive')}>
                    {one ? 'Watched in Archive' : `Watched on ${short}`}
                  </button>
                ) : (
                  <button type="button" class="button button-small" onClick={() => void watchCopy(job, d, path)}>
                    {one ? 'Watch in Archive' : `Watch on ${short}`}
                  </button>
                )
              ) : null}
            </li>
          );
        })}
      </ul>
      {dests
        .filter((d) => (d.readBackCached ?? 0) > 0)
        .map((d) => (
          <p key={`cache-${d.root}`} class="muted result-note">
            {`${formatCount(d.readBackCached ?? 0, 'file', 'files')} on ${shownName(d.root)} were read back through the operating system's file cache, so the check may have read memory rather than the drive. This is normal for some drives and network folders; the copy is still checked.`}
            {d.readBackNote ? ` ${d.readBackNote}` : ''}
          </p>
        ))}
      {!mhlAsked ? <p class="muted result-note mhl-note">{mhlOffNote(algorithms)}</p> : null}
      {mhlAsked && mhlReasons.length > 0 ? (
        <div class="result-note mhl-note">
          <strong>ASC MHL history was not written</strong>
          <p class="muted">These copies have no new ASC MHL generation. The copy check above still applies.</p>
          <ul>
            {mhlReasons.map((d) => (
              <li key={d.root}>{`${shownName(d.root)}: ${(d.mhlNotWritten ?? []).map(shownText).join('; ')}`}</li>
            ))}
          </ul>
        </div>
      ) : null}
      {job.reportError ? <p class="panel-error">{`The report was not saved: ${shownText(job.reportError)}`}</p> : null}
      {reports.length > 0 ? (
        <div class="result-reports">
          <ul>
            {reports.map((r) => (
              <li key={r} class="mono result-report">
                {shownName(r)}
              </li>
            ))}
          </ul>
          {shown ? (
            <button type="button" class="button button-small" onClick={() => void openReport(shown)}>
              Show report
            </button>
          ) : null}
        </div>
      ) : null}
    </li>
  );
}

const kindWords: Record<ProblemRow['kind'], string> = {
  error: 'Error',
  stopped: 'Stopped',
  preflight: 'Not started',
  missing: 'Missing',
  failed: 'Failed',
  skipped: 'Skipped',
};

function Problems({ rows }: { rows: ProblemRow[] }): JSX.Element | null {
  const [filter, setFilter] = useState<'all' | ProblemRow['kind']>('all');
  const [shown, setShown] = useState(problemsPageSize);
  if (rows.length === 0) return null;
  const choices: Array<'all' | ProblemRow['kind']> = ['all', ...new Set(rows.map((r) => r.kind))];
  const list = filter === 'all' ? rows : rows.filter((r) => r.kind === filter);
  return (
    <div class="card result-problems">
      <h2>Problems and skipped items</h2>
      <div class="problem-filters">
        {choices.map((k) => (
          <button
            key={k}
            type="button"
            class={`button button-small${filter === k ? ' button-primary' : ''}`}
            onClick={() => {
              setFilter(k);
              setShown(problemsPageSize);
            }}
          >
            {k === 'all' ? `All (${rows.length})` : `${kindWords[k]} (${rows.filter((r) => r.kind === k).length})`}
          </button>
        ))}
      </div>
      <ul class="problem-list">
        {list.slice(0, shown).map((r, i) => (
          <li key={i} class="problem-row">
            <span class="state-tag">{kindWords[r.kind]}</span> <strong>{shownName(r.card)}</strong>
            {r.path ? <span class="mono"> {shownName(r.path)}</span> : null}
            {r.destination ? <span class="problem-destination"> on {shownName(r.destination)}</span> : null}
            <span class="muted"> {shownText(r.text)}</span>
          </li>
        ))}
      </ul>
      {list.length > shown ? (
        <button type="button" class="button button-small" onClick={() => setShown(shown + problemsPageSize)}>
          {`Show ${Math.min(problemsPageSize, list.length - shown)} more`}
        </button>
      ) : null}
    </div>
  );
}

export function Result(): JSX.Element | null {
  const q = queue.value;
  if (!q) return null;
  const { mhlAsked, algorithms, destinations } = resultFacts(q, startedPlan.value);
  const verdict = copyVerdict(q.jobs, q.state);
  const footer =
    verdict.word === 'FAILED'
      ? 'Keep every card that did not pass until it is copied again.'
      : verdict.word === 'PASSED'
        ? 'Reports are saved in the reports folder.'
        : 'Cards that were not fully copied are still in the queue if you go back.';
  return (
    <>
      <div class={`card copy-verdict verdict-${verdict.tone}`}>
        <h2 class="verdict-word">{verdict.word}</h2>
        <p class="verdict-headline">{shownText(verdict.headline)}</p>
        <p class="muted verdict-counts">{countsLine(q, destinations)}</p>
        <div class="verdict-buttons">
          <button type="button" class="button button-small" onClick={() => void copyResultSummary()}>
            Copy summary
          </button>
          <button type="button" class="button button-small" onClick={() => void openFolder(q.reportFolder)}>
            Open reports folder
          </button>
        </div>
      </div>
      <ol class="card result-cards">
        {q.jobs.map((j) => (
          <CardResult key={j.index} job={j} mhlAsked={mhlAsked} algorithms={algorithms} />
        ))}
      </ol>
      <Problems rows={problemRows(q)} />
      <div class="card copy-footer">
        <p>{footer}</p>
        <button type="button" class="button button-primary" onClick={() => leaveResult(false)}>
          New copy
        </button>
        {verdict.word !== 'PASSED' ? (
          <button type="button" class="button" onClick={() => leaveResult(true)}>
            Back to these cards
          </button>
        ) : null}
      </div>
    </>
  );
}
