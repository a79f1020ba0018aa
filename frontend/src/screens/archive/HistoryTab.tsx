// What happened in a folder, newest first.

import type { JSX } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import type { WatchedFolder } from '../../lib/archive';
import { formatBytes, formatCount, formatTime } from '../../lib/formats';
import { errorText, invoke } from '../../api/call';
import { revision } from './state';
import { historyDetail, historyTitle, shownHistory, type HistoryRecord } from './texts';

const historyLimit = 300;

export function HistoryTab({ status }: { status: WatchedFolder }): JSX.Element {
  const id = status.folder.id;
  const [records, setRecords] = useState<HistoryRecord[] | null>(null);
  const [notes, setNotes] = useState<string[]>([]);
  const [error, setError] = useState('');
  const rev = revision.value;

  useEffect(() => {
    let live = true;
    invoke<{ records?: HistoryRecord[]; notes?: string[] }>('ArchiveHistory', id, historyLimit)
      .then((page) => {
        if (!live) return;
        setRecords(shownHistory(Array.isArray(page?.records) ? page.records : []));
        setNotes(Array.isArray(page?.notes) ? page.notes.filter((n) => typeof n === 'string') : []);
        setError('');
      })
      .catch((err) => {
        if (live) setError(`The history could not be read: ${errorText(err, 'no answer')}`);
      });
    return () => {
      live = false;
    };
  }, [id, rev]);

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
