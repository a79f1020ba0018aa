// The form that adds a watched folder and records its files.

import type { JSX } from 'preact';
import { useEffect, useId, useState } from 'preact/hooks';
import { archiveState } from '../../lib/archive';
import { addDropListener } from '../../lib/dropzones';
import { createAddFolderState } from './add-state';
import { stopAdding } from './state';
import { nameFromRoot } from './texts';
import { shownName } from '../../lib/names';

export function AddFolder(): JSX.Element {
  const [s] = useState(() => createAddFolderState());
  // The folder's label names its input alone, not the button beside it too.
  const rootId = useId();

  useEffect(() => {
    void s.loadExclusions();
    const stop = addDropListener((zone, payload) => {
      if (zone === 'archive-add') s.dropped(payload.items);
    });
    return () => {
      stop();
      s.dispose();
    };
  }, []);

  const root = s.root.value;
  const hasHistory = s.hasHistory.value;
  const fromMhl = s.fromMhl.value;
  const exclusions = s.exclusions.value;
  const error = s.error.value;

  return (
    <form class="card archive-add drop-zone" data-drop-zone="archive-add" onSubmit={(e) => {
        e.preventDefault();
        void s.submit();
      }}>
      <div class="zone-head">
        <h2>Add folder</h2>
        <button type="button" class="button button-quiet button-small" onClick={stopAdding}>
          Back
        </button>
      </div>
      <div class="archive-field">
        <label for={rootId}>Folder</label>
        <div class="archive-field-row">
          <input
            id={rootId}
            type="text"
            class="mono"
            name="root"
            value={root}
            placeholder="Drop a folder here or choose one"
            onInput={(e) => s.setRoot((e.target as HTMLInputElement).value)}
          />
          <button type="button" class="button" onClick={() => void s.choose()}>
            Choose folder
          </button>
        </div>
      </div>
      <label class="archive-field">
        <span>Name</span>
        <input
          type="text"
          name="name"
          value={s.name.value}
          placeholder={shownName(nameFromRoot(root.trim()))}
          onInput={(e) => (s.name.value = (e.target as HTMLInputElement).value)}
        />
      </label>
      {hasHistory ? (
        <fieldset class="archive-field">
          <legend>This folder has an ASC MHL history</legend>
          <label>
            <input type="radio" name="source" checked={fromMhl} onChange={() => (s.fromMhl.value = true)} /> Compare against the
            hashes made at the camera card
          </label>
          <label>
            <input type="radio" name="source" checked={!fromMhl} onChange={() => (s.fromMhl.value = false)} /> Record the files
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
          onInput={(e) => (s.exclusions.value = (e.target as HTMLTextAreaElement).value)}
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
