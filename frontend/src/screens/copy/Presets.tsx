// The offload preset bar and its save dialog.

import type { JSX } from 'preact';
import { useId, useState } from 'preact/hooks';
import { Dialog } from '../../components/Dialog';
import {
  applyPreset,
  beginPresetSave,
  chosenPreset,
  deletePreset,
  presetChanged,
  presetProblem,
  presets,
  presetSaving,
  savePreset,
  settings,
} from './state';

const nameLimit = 80;

function SaveDialog({ onClose }: { onClose: () => void }): JSX.Element {
  const [name, setName] = useState(chosenPreset.value?.name ?? settings.value.details.project);
  const save = async () => {
    if (await savePreset(name)) onClose();
  };
  return (
    <Dialog title="Save offload preset" onClose={onClose} initialFocus=".preset-name">
      <p class="dialog-body">
        Saves the folder names, job details, checksums, ASC MHL choice and report folder. Cards and drives are not saved.
      </p>
      <label class="field">
        Preset name
        <input
          type="text"
          class="preset-name"
          maxLength={nameLimit}
          value={name}
          onInput={(e) => setName((e.currentTarget as HTMLInputElement).value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') void save();
          }}
        />
      </label>
      <p class="muted">Saving under an existing name updates that preset.</p>
      {presetProblem.value ? <p class="panel-error">{presetProblem.value}</p> : null}
      <div class="dialog-buttons">
        <button type="button" class="button" onClick={onClose}>
          Cancel
        </button>
        <button type="button" class="button button-primary" disabled={presetSaving.value} onClick={() => void save()}>
          Save preset
        </button>
      </div>
    </Dialog>
  );
}

export function PresetBar(): JSX.Element {
  const [saving, setSaving] = useState(false);
  const chosen = chosenPreset.value;
  const changed = presetChanged.value;
  const id = useId();
  return (
    <div class="card preset-bar">
      <div class="field">
        <label for={id}>Offload preset</label>
        <select
          id={id}
          value={chosen?.id ?? ''}
          onChange={(e) => applyPreset((e.currentTarget as HTMLSelectElement).value)}
        >
          <option value="">Choose a saved preset…</option>
          {presets.value.map((p) => (
            <option key={p.id} value={p.id}>
              {chosen?.id === p.id && changed ? `${p.name} (changed)` : p.name}
            </option>
          ))}
        </select>
      </div>
      <button
        type="button"
        class="button button-small"
        onClick={() => {
          beginPresetSave();
          setSaving(true);
        }}
      >
        Save preset
      </button>
      <button type="button" class="button button-small" disabled={!chosen} onClick={() => void deletePreset()}>
        Delete preset
      </button>
      {chosen && changed ? (
        <p class="muted preset-hint">
          {`Settings changed since you chose ${chosen.name}. Choose it again to undo the changes, or save the preset to keep them.`}
        </p>
      ) : null}
      {saving ? <SaveDialog onClose={() => setSaving(false)} /> : null}
    </div>
  );
}
