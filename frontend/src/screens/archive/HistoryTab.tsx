// What happened in a folder, newest first.

import type { JSX } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import type { WatchedFolder } from '../../api/archive';
import { formatBytes, formatCount, formatTime } from '../../lib/formats';
import { revision } from './state';
import { createHistoryState } from './tabs-state';
import { historyDetail, historyTitle } from './texts';

export function HistoryTab({ status }: { status: WatchedFolder }): JSX.Element {
  const [s] = useState(() => createHistoryState(status.folder.id));
  const rev = revision.value;
  // What is done elsewhere (a check, a decision, new exclusions from the
  // command line) shows in the folder list first, as the history's newest
  // record; the history follows it.
  const lastSeq = status.lastSeq ?? 0;

  useEffect(() => {
    void s.load();
  }, [rev, lastSeq]);

  const error = s.error.value;
  const records = s.records.value;
  const notes = s.notes.value;
  if (error) {
    return (
      <p class="panel-error" role="alert">
        {error}
      </p>
    );
  }
  if (records === null) return <p class="muted">Reading the history…</p>;
  return (
    <div class="archive-history">
      {notes.map((n, i) => (
        <p class="muted" key={i}>
          {n}
        </p>
      ))}
      {records.length === 0 ? <p class="muted">Nothing has happened in this folder yet.</p> : null}
      <ul class="archive-history-list">
        {records.map((r, i) => {
          const detail = historyDetail(r);
          return (
            <li key={`${r.seq ?? i}`} class="archive-history-item" data-kind={r.kind}>
              <div class="archive-history-head">
                <strong>{historyTitle(r)}</strong>
                <span class="muted">{formatTime(r.time)}</span>
              </div>
              {detail ? <div class="archive-history-detail">{detail}</div> : null}
              {r.check && (r.check.files ?? 0) > 0 ? (
                <div class="muted">
                  {formatCount(r.check.files ?? 0, 'file', 'files')} read, {formatBytes(r.check.bytes ?? 0)}
                </div>
              ) : null}
            </li>
          );
        })}
      </ul>
    </div>
  );
}
