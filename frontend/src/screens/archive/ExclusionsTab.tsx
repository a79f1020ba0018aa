// The patterns a folder's checks leave out, and recording the folder again.

import type { JSX } from 'preact';
import { useState } from 'preact/hooks';
import type { WatchedFolder } from '../../api/archive';
import { archiveState } from '../../lib/archive';
import { shownName } from '../../lib/names';
import { createExclusionsState, patternsChanged } from './tabs-state';

export function ExclusionsTab({ status }: { status: WatchedFolder }): JSX.Element {
  const f = status.folder;
  const [s] = useState(() => createExclusionsState(f));
  const list = s.list.value;
  const problem = s.problem.value;
  const error = s.error.value;
  const changed = patternsChanged(f.exclude ?? [], list);

  return (
    <div class="archive-exclusions">
      {list.length === 0 ? <p class="muted">Nothing is left out.</p> : null}
      <ul class="archive-patterns">
        {list.map((p) => (
          <li key={p}>
            <span class="mono">{shownName(p)}</span>
            <button
              type="button"
              class="button button-quiet button-small"
              aria-label={`Remove ${shownName(p)}`}
              onClick={() => s.remove(p)}
            >
              Remove
            </button>
          </li>
        ))}
      </ul>
      <form
        class="archive-field-row"
        onSubmit={(e) => {
          e.preventDefault();
          s.add();
        }}
      >
        <input
          type="text"
          class="mono"
          aria-label="Pattern"
          value={s.entry.value}
          placeholder="*.tmp"
          onInput={(e) => (s.entry.value = (e.target as HTMLInputElement).value)}
        />
        <button type="submit" class="button">
          Add pattern
        </button>
      </form>
      {problem ? (
        <p class="field-error" role="alert">
          {problem}
        </p>
      ) : null}
      <div class="archive-list-buttons">
        <button type="button" class="button button-primary" disabled={!changed} onClick={() => void s.save()}>
          Save exclusions
        </button>
      </div>
      {error ? (
        <p class="panel-error" role="alert">
          {error}
        </p>
      ) : null}
      <h3>Record again</h3>
      <div class="archive-list-buttons">
        <button
          type="button"
          class="button"
          disabled={archiveState.jobRunning() || Boolean(status.running)}
          onClick={() => void s.rebuild(false)}
        >
          Record again from the files
        </button>
        {f.source === 'ascmhl' ? (
          <button
            type="button"
            class="button"
            disabled={archiveState.jobRunning() || Boolean(status.running)}
            onClick={() => void s.rebuild(true)}
          >
            Record again from the ASC MHL history
          </button>
        ) : null}
      </div>
    </div>
  );
}
