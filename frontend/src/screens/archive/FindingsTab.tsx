// What the last check found, by class, and the decisions on it. Findings
// are read a page at a time: a folder can have many thousands.

import type { JSX } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import type { CheckSummary, Finding, WatchedFolder } from '../../api/archive';
import { formatCount, formatTime } from '../../lib/formats';
import { shownName, shownText } from '../../lib/names';
import { checkIdentity, createFindingsState, type ClassPage, type Pending } from './findings-state';
import { revision } from './state';
import { classFilters, findingClass, firstOfClass, pageSize, shownClasses, type FindingClass } from './texts';

const neverCheckedText = 'Check it once to see that the record and the folder agree.';

export function FindingsTab({ status }: { status: WatchedFolder }): JSX.Element {
  const folder = status.folder;
  const [s] = useState(() => createFindingsState(folder));
  const rev = revision.value;
  // A check made elsewhere (the command line, a timer, another window) shows
  // in the folder list first; the findings follow it.
  const lastCheck = checkIdentity(status.lastCheck);

  useEffect(() => {
    void s.load(lastCheck);
  }, [rev, lastCheck]);

  if (s.error.value) {
    return (
      <p class="panel-error" role="alert">
        {s.error.value}
      </p>
    );
  }
  if (s.neverChecked.value) return <p class="muted">{neverCheckedText}</p>;
  const summary = s.summary.value;
  if (!summary) return <p class="muted">Reading the findings…</p>;

  const counts = s.counts.value;
  const corrupted = s.corrupted.value;
  const decidable = s.decidable.value;
  const under = s.under.value;
  const filter = s.filter.value;
  const check = summary.check ?? null;
  const lastRan = status.lastRan;
  const notConnected = lastRan?.verdict === 'not_available';
  const filters = classFilters(counts);
  const classes = shownClasses(counts, filter);

  return (
    <div class="archive-findings">
      <CheckVerdict check={check} notConnected={notConnected ? lastRan : undefined} hasFindings={decidable > 0} />
      {corrupted > 0 ? (
        <p class="archive-warning" role="alert">
          Restore the possibly corrupted files from another copy before you accept anything. Accepting makes their
          damage the record.
        </p>
      ) : null}
      <form
        class="archive-field-row"
        onSubmit={(e) => {
          e.preventDefault();
          void s.limitToSubfolder();
        }}
      >
        <input
          type="text"
          class="mono"
          aria-label="Subfolder"
          placeholder="Subfolder, for example Day 01/A001"
          value={s.underEntry.value}
          onInput={(e) => (s.underEntry.value = (e.target as HTMLInputElement).value)}
        />
        <button type="submit" class="button button-small">
          Only under subfolder
        </button>
        {under ? (
          <button type="button" class="button button-small button-quiet" onClick={() => void s.wholeFolder()}>
            Whole folder
          </button>
        ) : null}
      </form>
      {filters.length > 1 ? (
        <div class="archive-filters" role="group" aria-label="Show findings">
          {filters.map((c) => (
            <button
              type="button"
              key={c.id}
              class={`button button-small${filter === c.id ? ' button-primary' : ''}`}
              aria-pressed={filter === c.id}
              data-filter={c.id}
              onClick={() => void s.chooseClass(c.id)}
            >
              {c.label} <span class="archive-count">{c.count.toLocaleString()}</span>
            </button>
          ))}
        </div>
      ) : null}
      {s.decisionError.value ? (
        <p class="panel-error" role="alert">
          {s.decisionError.value}
        </p>
      ) : null}
      {classes.map((c) => (
        <ClassSection
          key={c.id}
          cls={c}
          page={s.pages.value[c.id]}
          all={filter === 'all'}
          pending={s.pending.value}
          onShowAll={() => void s.chooseClass(c.id)}
          onPage={(at) => void s.turnPage(at)}
          onAccept={(f) => void s.accept(f)}
          onStop={(f) => void s.stopWatching(f)}
          onConfirm={() => void s.confirmPending()}
          onKeep={s.keep}
        />
      ))}
      {decidable > 0 ? (
        <div class="archive-accept-all">
          {corrupted > 0 ? (
            <label>
              <input
                type="checkbox"
                checked={s.includeCorrupted.value}
                onChange={(e) => (s.includeCorrupted.value = (e.target as HTMLInputElement).checked)}
              />{' '}
              {`Include the ${formatCount(corrupted, 'possibly corrupted file', 'possibly corrupted files')}`}
            </label>
          ) : null}
          <button type="button" class="button" onClick={() => void s.acceptAll()}>
            {under ? `Accept everything under ${shownName(under)}` : 'Accept everything in the folder'}
          </button>
        </div>
      ) : null}
    </div>
  );
}

function CheckVerdict({
  check,
  notConnected,
  hasFindings,
}: {
  check: CheckSummary | null;
  notConnected: CheckSummary | undefined;
  hasFindings: boolean;
}): JSX.Element | null {
  const parts: JSX.Element[] = [];
  if (notConnected) {
    parts.push(
      <p key="nc" class="archive-warning">
        <strong>Drive not connected</strong> {formatTime(notConnected.finishedAt)}
        {hasFindings && check?.finishedAt ? ` · The findings below are from ${formatTime(check.finishedAt)}.` : ''}
      </p>,
    );
  }
  if (check) {
    if (check.verdict === 'clean' && !hasFindings) {
      parts.push(
        <div key="v" class="archive-verdict-line archive-state-success">
          <strong>{`All good as of ${formatTime(check.finishedAt)}`}</strong>{' '}
          <span>{`Every one of the ${formatCount(check.files ?? 0, 'file', 'files')} was read and matches the record.`}</span>
        </div>,
      );
    } else if (!(notConnected && check.verdict === 'not_available')) {
      parts.push(
        <div key="v" class="archive-verdict-line">
          <strong>{formatTime(check.finishedAt)}</strong> <span>{check.message ?? ''}</span>
        </div>,
      );
    }
  }
  return parts.length > 0 ? <div class="archive-check">{parts}</div> : null;
}

function ClassSection({
  cls,
  page,
  all,
  pending,
  onShowAll,
  onPage,
  onAccept,
  onStop,
  onConfirm,
  onKeep,
}: {
  cls: FindingClass;
  page: ClassPage | undefined;
  all: boolean;
  pending: Pending | null;
  onShowAll: () => void;
  onPage: (offset: number) => void;
  onAccept: (f: Finding) => void;
  onStop: (f: Finding) => void;
  onConfirm: () => void;
  onKeep: () => void;
}): JSX.Element {
  const findings = page ? (all ? page.findings.slice(0, firstOfClass) : page.findings) : [];
  const total = page?.total ?? 0;
  const offset = page?.offset ?? 0;
  return (
    <section class="archive-class" data-class={cls.id} aria-label={cls.label}>
      <h3>
        {cls.label} <span class="archive-count">{total.toLocaleString()}</span>
      </h3>
      <p class="muted">{cls.explanation}</p>
      <ul class="archive-finding-list">
        {findings.map((f) => {
          const known = findingClass(f.class) ?? cls;
          const here = pending?.path === f.path;
          return (
            <li key={f.path} class="archive-finding" data-path={f.path}>
              <div class="archive-finding-main">
                <span class="mono archive-path">{shownName(f.path)}</span>
                {f.oldPath ? <span class="muted mono">{`was ${shownName(f.oldPath)}`}</span> : null}
                {f.detail ? <span class="muted">{shownText(f.detail)}</span> : null}
              </div>
              {known.decidable ? (
                <div class="archive-row-buttons">
                  <button type="button" class="button button-small" onClick={() => onAccept(f)}>
                    {f.class === 'moved' ? 'Accept move' : 'Accept'}
                  </button>
                  <button type="button" class="button button-small button-quiet" onClick={() => onStop(f)}>
                    Stop watching
                  </button>
                </div>
              ) : null}
              {here && pending ? (
                <div class="archive-confirm-line">
                  <span>{pending.sentence}</span>
                  <button type="button" class="button button-small button-primary" onClick={onConfirm}>
                    {pending.label}
                  </button>
                  <button type="button" class="button button-small" onClick={onKeep}>
                    Keep it
                  </button>
                </div>
              ) : null}
            </li>
          );
        })}
      </ul>
      {all && total > firstOfClass ? (
        <button type="button" class="button button-small button-quiet" onClick={onShowAll}>
          {`Show all ${total.toLocaleString()}`}
        </button>
      ) : null}
      {!all && total > pageSize ? (
        <div class="archive-paging">
          <button type="button" class="button button-small" disabled={offset === 0} onClick={() => onPage(Math.max(0, offset - pageSize))}>
            Previous
          </button>
          <span class="muted">{`${(offset + 1).toLocaleString()}–${Math.min(offset + pageSize, total).toLocaleString()} of ${total.toLocaleString()}`}</span>
          <button
            type="button"
            class="button button-small"
            disabled={offset + pageSize >= total}
            onClick={() => onPage(offset + pageSize)}
          >
            Next
          </button>
        </div>
      ) : null}
    </section>
  );
}
