// What the last check found, by class, and the decisions on it. Findings
// are read a page at a time: a folder can have many thousands.

import type { JSX } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { confirm } from '../../components/Dialog';
import { archiveState, type ArchiveCounts, type CheckSummary, type WatchedFolder } from '../../lib/archive';
import { formatCount, formatTime } from '../../lib/formats';
import { notices } from '../../lib/notices';
import { errorText, invoke } from '../../api/call';
import { revision } from './state';
import { classFilters, findingClass, firstOfClass, pageSize, shownClasses, type FindingClass } from './texts';
import { shownName } from '../../lib/names';

interface Finding {
  class: string;
  path: string;
  oldPath?: string;
  detail?: string;
}

interface FindingsPage {
  check?: (CheckSummary & { files?: number }) | null;
  findings?: Finding[];
  total?: number;
  open?: ArchiveCounts;
}

// One class's page as read: the range shown comes from what was read, so it
// never names the next page while the last one is still on screen.
interface ClassPage {
  findings: Finding[];
  total: number;
  offset: number;
}

const neverCheckedText = 'Check it once to see that the record and the folder agree.';

function query(under: string, extra: Record<string, unknown>): Record<string, unknown> {
  return under ? { under, ...extra } : extra;
}

// The in-place confirmation of one decision.
interface Pending {
  path: string;
  kind: 'accept' | 'move';
  sentence: string;
  label: string;
}

function pendingFor(f: Finding): Pending {
  switch (f.class) {
    case 'missing':
      return {
        path: f.path,
        kind: 'accept',
        label: 'Take out of record',
        sentence: `${shownName(f.path)} is taken out of the record. Later checks no longer look for it.`,
      };
    case 'new':
      return {
        path: f.path,
        kind: 'accept',
        label: 'Add to record',
        sentence: `${shownName(f.path)} is added to the record as it is now and checked from then on.`,
      };
    case 'moved':
      return {
        path: f.path,
        kind: 'move',
        label: 'Accept move',
        sentence: `${shownName(f.oldPath ?? '')} now lives at ${shownName(f.path)}, keeping the recorded checksum.`,
      };
    default:
      return {
        path: f.path,
        kind: 'accept',
        label: 'Accept file',
        sentence: `The record takes ${shownName(f.path)} as it is now. Later checks compare against its new content.`,
      };
  }
}

export function FindingsTab({ status }: { status: WatchedFolder }): JSX.Element {
  const folder = status.folder;
  const id = folder.id;
  const [under, setUnder] = useState('');
  const [underEntry, setUnderEntry] = useState('');
  const [filter, setFilter] = useState('all');
  const [offset, setOffset] = useState(0);
  const [summary, setSummary] = useState<FindingsPage | null>(null);
  const [pages, setPages] = useState<Record<string, ClassPage>>({});
  const [error, setError] = useState('');
  const [neverChecked, setNeverChecked] = useState(false);
  const [pending, setPending] = useState<Pending | null>(null);
  const [decisionError, setDecisionError] = useState('');
  const [includeCorrupted, setIncludeCorrupted] = useState(false);
  const [reload, setReload] = useState(0);
  const rev = revision.value;

  // The summary read last and what it was read for: turning a page or
  // choosing a class reads only the findings shown, not the summary again.
  const headRead = useRef<{ key: string; head: FindingsPage | null } | null>(null);

  useEffect(() => {
    let live = true;
    (async () => {
      try {
        const key = JSON.stringify([id, under, rev, reload]);
        let head = headRead.current?.key === key ? headRead.current.head : null;
        if (!head) {
          head = await invoke<FindingsPage>('ArchiveFindings', id, query(under, { limit: 1 }));
          if (!live) return;
          headRead.current = { key, head };
        }
        const classes = shownClasses(head?.open, filter);
        const read: Record<string, ClassPage> = {};
        await Promise.all(
          classes.map(async (c) => {
            const at = filter === 'all' ? 0 : offset;
            const page = await invoke<FindingsPage>(
              'ArchiveFindings',
              id,
              query(under, { classes: [c.id], offset: at, limit: pageSize }),
            );
            read[c.id] = {
              findings: Array.isArray(page?.findings) ? page.findings : [],
              total: page?.total ?? 0,
              offset: at,
            };
          }),
        );
        if (!live) return;
        setSummary(head ?? {});
        setPages(read);
        setError('');
        setNeverChecked(false);
      } catch (err) {
        if (!live) return;
        const text = errorText(err, 'no answer');
        if (/not been checked/i.test(text)) {
          setNeverChecked(true);
          setSummary(null);
          setPages({});
          setError('');
        } else {
          setError(`The findings could not be read: ${text}`);
        }
      }
    })();
    return () => {
      live = false;
    };
  }, [id, under, filter, offset, rev, reload]);

  const decided = async (call: () => Promise<unknown>) => {
    setDecisionError('');
    try {
      const answer = (await call()) as { message?: string } | null;
      notices.raise({ tone: 'success', text: answer?.message?.trim() ? answer.message : `${folder.name} updated.` });
      setPending(null);
      setReload((n) => n + 1);
      await archiveState.refresh();
    } catch (err) {
      setDecisionError(`That decision could not be saved: ${errorText(err, 'no answer')}`);
    }
  };

  const accept = async (f: Finding) => {
    if (f.class === 'possibly_corrupted') {
      const yes = await confirm({
        title: `Accept ${shownName(f.path)} as it is now?`,
        body: 'Its content changed although its size and modified date did not. Accepting makes the damaged content the record, and later checks will not flag it. Restore it from another copy first if you can.',
        confirmLabel: 'Accept as it is now',
        tone: 'danger',
      });
      if (yes) await decided(() => invoke('ArchiveAccept', id, [f.path]));
      return;
    }
    setPending(pendingFor(f));
  };

  const stopWatching = async (f: Finding) => {
    const yes = await confirm({
      title: `Stop watching ${shownName(f.path)}?`,
      body: 'The file is left out of every later check. The file itself is not touched.',
      confirmLabel: 'Stop watching',
    });
    if (yes) await decided(() => invoke('ArchiveStopWatching', id, [f.path]));
  };

  const open = summary?.open;
  // A class whose last finding was decided falls back to the whole list.
  useEffect(() => {
    if (filter !== 'all' && summary && !classFilters(summary.open).some((c) => c.id === filter)) {
      setFilter('all');
      setOffset(0);
    }
  }, [summary, filter]);
  const corrupted = open?.possiblyCorrupted ?? 0;
  const decidable = (['changed', 'possiblyCorrupted', 'missing', 'new', 'moved'] as const).reduce(
    (n, k) => n + (open?.[k] ?? 0),
    0,
  );

  const acceptAll = async () => {
    const count = includeCorrupted ? decidable : decidable - corrupted;
    const where = under ? `under ${under}` : `in ${folder.name}`;
    let body = `${formatCount(count, 'file', 'files')} ${where} become the record as they are now.`;
    if (corrupted > 0) {
      body += includeCorrupted
        ? ` This includes the ${formatCount(corrupted, 'possibly corrupted file', 'possibly corrupted files')}: their damage becomes the record and later checks will not flag it.`
        : ` The ${formatCount(corrupted, 'possibly corrupted file is', 'possibly corrupted files are')} left out and stay open.`;
    }
    const yes = await confirm({
      title: `Accept everything ${where}?`,
      body,
      confirmLabel: 'Accept everything',
      tone: includeCorrupted && corrupted > 0 ? 'danger' : 'default',
    });
    if (yes) await decided(() => invoke('ArchiveAcceptUnder', id, under, includeCorrupted));
  };

  if (error) {
    return (
      <p class="panel-error" role="alert">
        {error}
      </p>
    );
  }
  if (neverChecked) return <p class="muted">{neverCheckedText}</p>;
  if (!summary) return <p class="muted">Reading the findings…</p>;

  const check = summary.check ?? null;
  const lastRan = status.lastRan;
  const notConnected = lastRan?.verdict === 'not_available';
  const filters = classFilters(open);
  const classes = shownClasses(open, filter);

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
          setOffset(0);
          setUnder(underEntry.trim().replace(/^\/+|\/+$/g, ''));
        }}
      >
        <input
          type="text"
          class="mono"
          aria-label="Subfolder"
          placeholder="Subfolder, for example Day 01/A001"
          value={underEntry}
          onInput={(e) => setUnderEntry((e.target as HTMLInputElement).value)}
        />
        <button type="submit" class="button button-small">
          Only under subfolder
        </button>
        {under ? (
          <button
            type="button"
            class="button button-small button-quiet"
            onClick={() => {
              setUnder('');
              setUnderEntry('');
              setOffset(0);
            }}
          >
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
              onClick={() => {
                setFilter(c.id);
                setOffset(0);
              }}
            >
              {c.label} <span class="archive-count">{c.count.toLocaleString()}</span>
            </button>
          ))}
        </div>
      ) : null}
      {decisionError ? (
        <p class="panel-error" role="alert">
          {decisionError}
        </p>
      ) : null}
      {classes.map((c) => (
        <ClassSection
          key={c.id}
          cls={c}
          page={pages[c.id]}
          all={filter === 'all'}
          pending={pending}
          onShowAll={() => {
            setFilter(c.id);
            setOffset(0);
          }}
          onPage={setOffset}
          onAccept={(f) => void accept(f)}
          onStop={(f) => void stopWatching(f)}
          onConfirm={(p) =>
            void decided(() =>
              p.kind === 'move' ? invoke('ArchiveAcceptMove', id, p.path) : invoke('ArchiveAccept', id, [p.path]),
            )
          }
          onKeep={() => setPending(null)}
        />
      ))}
      {decidable > 0 ? (
        <div class="archive-accept-all">
          {corrupted > 0 ? (
            <label>
              <input
                type="checkbox"
                checked={includeCorrupted}
                onChange={(e) => setIncludeCorrupted((e.target as HTMLInputElement).checked)}
              />{' '}
              {`Include the ${formatCount(corrupted, 'possibly corrupted file', 'possibly corrupted files')}`}
            </label>
          ) : null}
          <button type="button" class="button" onClick={() => void acceptAll()}>
            {under ? `Accept everything under ${under}` : 'Accept everything in the folder'}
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
  check: (CheckSummary & { files?: number }) | null;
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
  onConfirm: (p: Pending) => void;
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
                {f.detail ? <span class="muted">{f.detail}</span> : null}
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
                  <button type="button" class="button button-small button-primary" onClick={() => onConfirm(pending)}>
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
