// A result list with filters and counts, 200 rows at a time.

import type { JSX } from 'preact';
import { useState } from 'preact/hooks';
import { shownName } from '../lib/names';
import { pageRows, showMoreText, type ResultRow, type RowState } from '../lib/checksums';

const filters: Array<{ id: 'all' | RowState; label: string }> = [
  { id: 'all', label: 'All' },
  { id: 'verified', label: 'Verified' },
  { id: 'failed', label: 'Failed' },
  { id: 'missing', label: 'Missing' },
  { id: 'new', label: 'New' },
];

const tags: Record<RowState, string> = {
  verified: 'Verified',
  failed: 'Failed',
  missing: 'Missing',
  new: 'New',
  note: 'Note',
};

export function ResultList({ rows, label }: { rows: readonly ResultRow[]; label: string }): JSX.Element | null {
  const [filter, setFilter] = useState<'all' | RowState>('all');
  const [shown, setShown] = useState(pageRows);
  if (rows.length === 0) return null;
  const matching = filter === 'all' ? rows : rows.filter((r) => r.state === filter);
  const count = (id: 'all' | RowState) => (id === 'all' ? rows.length : rows.filter((r) => r.state === id).length);
  // A filter is offered only for rows the list holds: a result that counts
  // files it does not list (an ASC MHL check lists only its problems) never
  // shows a "Verified (0)" beside "4 of 6 recorded files verified".
  const offered = filters.filter((f) => f.id === 'all' || f.id === filter || count(f.id) > 0);
  return (
    <section class="result-list" aria-label={label}>
      <div class="filters" role="group" aria-label={`${label} filter`}>
        {offered.map((f) => (
          <button
            type="button"
            key={f.id}
            class={`button button-small${filter === f.id ? ' button-primary' : ''}`}
            aria-pressed={filter === f.id}
            onClick={() => {
              setFilter(f.id);
              setShown(pageRows);
            }}
          >
            {f.label} ({count(f.id).toLocaleString('en-US')})
          </button>
        ))}
      </div>
      <table class="rows">
        <tbody>
          {matching.slice(0, shown).map((r, i) => (
            <tr key={i} class={`row row-${r.state}`}>
              <td>
                <span class={`state-tag state-${r.state}`}>{tags[r.state]}</span>
              </td>
              <td class="mono">{shownName(r.path)}</td>
              <td>{r.detail}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {matching.length > shown ? (
        <button type="button" class="button button-small" onClick={() => setShown(shown + pageRows)}>
          {showMoreText(Math.min(pageRows, matching.length - shown), matching.length)}
        </button>
      ) : null}
    </section>
  );
}
