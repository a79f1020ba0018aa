// The patterns a folder's checks leave out, and recording the folder again.

import type { JSX } from 'preact';
import { useState } from 'preact/hooks';
import { confirm } from '../../components/Dialog';
import { archiveState, type WatchedFolder } from '../../lib/archive';
import { notices } from '../../lib/notices';
import { errorText, invoke } from '../../api/call';
import { rebuildFolder } from './state';
import { patternProblem } from './texts';

export function ExclusionsTab({ status }: { status: WatchedFolder }): JSX.Element {
  const f = status.folder;
  const saved = Array.isArray(f.exclude) ? (f.exclude as unknown[]).filter((p): p is string => typeof p === 'string') : [];
  const [list, setList] = useState<string[]>(saved);
  const [entry, setEntry] = useState('');
  const [problem, setProblem] = useState('');
  const [error, setError] = useState('');
  const changed = list.length !== saved.length || list.some((p, i) => p !== saved[i]);

  const add = (e: Event) => {
    e.preventDefault();
    const why = patternProblem(entry, list);
    setProblem(why);
    if (why) return;
    setList([...list, entry.trim()]);
    setEntry('');
  };

  const save = async () => {
    setError('');
    try {
      await invoke('ArchiveSetExclusions', f.id, list);
      notices.raise({ tone: 'success', text: `Exclusions saved for ${f.name}. They apply from the next check.` });
      await archiveState.refresh();
    } catch (err) {
      setError(`The exclusions could not be saved: ${errorText(err, 'no answer')}`);
    }
  };

  const rebuild = async (fromMhl: boolean) => {
    const source = fromMhl ? 'the ASC MHL history' : 'the files as they are now';
    const yes = await confirm({
      title: `Record ${f.name} again?`,
      body: `The record of ${f.name} is replaced by a new one made from ${source}. Open findings are dropped with the old record.`,
      confirmLabel: 'Record again',
      tone: 'danger',
    });
    if (yes) await rebuildFolder(f.id, f.name, fromMhl);
  };

  return (
    <div class="archive-exclusions">
      {list.length === 0 ? <p class="muted">Nothing is left out.</p> : null}
      <ul class="archive-patterns">
        {list.map((p) => (
          <li key={p}>
            <span class="mono">{p}</span>
            <button
              type="button"
              class="button button-quiet button-small"
              aria-label={`Remove ${p}`}
              onClick={() => setList(list.filter((x) => x !== p))}
            >
              Remove
            </button>
          </li>
        ))}
      </ul>
      <form class="archive-field-row" onSubmit={add}>
        <input
          type="text"
          class="mono"
          aria-label="Pattern"
          value={entry}
          placeholder="*.tmp"
          onInput={(e) => setEntry((e.target as HTMLInputElement).value)}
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
        <button type="button" class="button button-primary" disabled={!changed} onClick={() => void save()}>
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
          onClick={() => void rebuild(false)}
        >
          Record again from the files
        </button>
        {f.source === 'ascmhl' ? (
          <button
            type="button"
            class="button"
            disabled={archiveState.jobRunning() || Boolean(status.running)}
            onClick={() => void rebuild(true)}
          >
            Record again from the ASC MHL history
          </button>
        ) : null}
      </div>
    </div>
  );
}
