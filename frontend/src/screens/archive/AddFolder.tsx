// The form that adds a watched folder and records its files.

import type { JSX } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { archiveState } from '../../lib/archive';
import { selectFolder } from '../../api/app';
import { addDropListener } from '../../lib/dropzones';
import { errorText, invoke } from '../../api/call';
import { nameFromRoot, patternLines } from './texts';
import { addFolder, adding } from './state';

const historyDelayMs = 250;

export function AddFolder(): JSX.Element {
  const [name, setName] = useState('');
  const [root, setRoot] = useState('');
  const [exclusions, setExclusions] = useState<string | null>(null);
  const [hasHistory, setHasHistory] = useState(false);
  const [fromMhl, setFromMhl] = useState(true);
  const [error, setError] = useState('');

  useEffect(() => {
    let live = true;
    invoke<unknown>('ArchiveDefaultExclusions')
      .then((list) => {
        if (live) setExclusions(Array.isArray(list) ? list.filter((p) => typeof p === 'string').join('\n') : '');
      })
      .catch(() => {
        if (live) setExclusions('');
      });
    return () => {
      live = false;
    };
  }, []);

  // Asks for an ASC MHL history once the path has rested for a moment.
  useEffect(() => {
    setHasHistory(false);
    const path = root.trim();
    if (path === '') return;
    let live = true;
    const timer = setTimeout(() => {
      invoke<boolean>('ArchiveHasMHLHistory', path)
        .then((has) => {
          if (live) setHasHistory(has === true);
        })
        .catch(() => {
          if (live) setHasHistory(false);
        });
    }, historyDelayMs);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [root]);

  useEffect(
    () =>
      addDropListener((zone, payload) => {
        if (zone !== 'archive-add') return;
        const item = payload.items[0];
        if (!item) return;
        if (!item.isDir) {
          setError('Drop a folder here, not a file.');
          return;
        }
        setError('');
        setRoot(item.path);
      }),
    [],
  );

  const choose = async () => {
    try {
      const path = await selectFolder('Choose the folder to watch');
      if (path) setRoot(path);
    } catch (err) {
      setError(errorText(err, 'The folder dialog could not be opened'));
    }
  };

  const submit = async (e: Event) => {
    e.preventDefault();
    const path = root.trim();
    if (path === '') {
      setError('Choose the folder to watch.');
      return;
    }
    setError('');
    const shownName = name.trim() || nameFromRoot(path);
    await addFolder(
      {
        name: shownName,
        root: path,
        exclude: patternLines(exclusions ?? ''),
        fromMhl: hasHistory && fromMhl,
        schedule: {},
      },
      shownName,
    );
  };

  return (
    <form class="card archive-add drop-zone" data-drop-zone="archive-add" onSubmit={(e) => void submit(e)}>
      <div class="zone-head">
        <h2>Add folder</h2>
        <button type="button" class="button button-quiet button-small" onClick={() => (adding.value = false)}>
          Back
        </button>
      </div>
      <label class="archive-field">
        <span>Folder</span>
        <div class="archive-field-row">
          <input
            type="text"
            class="mono"
            name="root"
            value={root}
            placeholder="Drop a folder here or choose one"
            onInput={(e) => setRoot((e.target as HTMLInputElement).value)}
          />
          <button type="button" class="button" onClick={() => void choose()}>
            Choose folder
          </button>
        </div>
      </label>
      <label class="archive-field">
        <span>Name</span>
        <input
          type="text"
          name="name"
          value={name}
          placeholder={nameFromRoot(root.trim())}
          onInput={(e) => setName((e.target as HTMLInputElement).value)}
        />
      </label>
      {hasHistory ? (
        <fieldset class="archive-field">
          <legend>This folder has an ASC MHL history</legend>
          <label>
            <input type="radio" name="source" checked={fromMhl} onChange={() => setFromMhl(true)} /> Compare against the
            hashes made at the camera card
          </label>
          <label>
            <input type="radio" name="source" checked={!fromMhl} onChange={() => setFromMhl(false)} /> Record the files
            as they are today
          </label>
        </fieldset>
      ) : null}
      <label class="archive-field">
        <span>Exclusions, one pattern per line</span>
        <textarea
          name="exclusions"
          rows={8}
          class="mono"
          value={exclusions ?? ''}
          onInput={(e) => setExclusions((e.target as HTMLTextAreaElement).value)}
        />
      </label>
      {error ? (
        <p class="field-error" role="alert">
          {error}
        </p>
      ) : null}
      <div class="archive-list-buttons">
        <button type="submit" class="button button-primary" disabled={archiveState.jobRunning() || exclusions === null}>
          Add and record files
        </button>
      </div>
    </form>
  );
}
