// The copy options: folder names with their preview, job details, checksums.

import type { JSX } from 'preact';
import { useId, useRef, useState } from 'preact/hooks';
import { TabPanel, Tabs } from '../../components/Tabs';
import { shownName, shownText } from '../../lib/names';
import { expandedTemplate, mhlPossible, namingTokens, offeredAlgorithms, usesReelOrCard } from './plan';
import {
  cards,
  chooseNaming,
  chooseReportFolder,
  conflicts,
  customNaming,
  destinations,
  editSettings,
  failOnConflict,
  namingPresets,
  plan,
  preview,
  settings,
} from './state';

const stateTags: Record<string, string> = {
  new: 'New folder',
  continue: 'Continues',
  renamed: 'New name',
  taken: 'Taken',
  exists: 'Already there',
};

function FolderNames(): JSX.Element {
  const s = settings.value;
  const custom = customNaming.value;
  const field = useRef<HTMLInputElement>(null);
  const namingId = useId();
  const presetsList = namingPresets.value;
  const chosen = presetsList.find((p) => p.name === s.namingTemplate);
  const template = plan.value.naming.template;
  const reelCard = usesReelOrCard(template, presetsList);
  const hint = `${!custom && chosen ? chosen.description : 'Use {date}, {label}, {reel}, {card} and {counter}, for example {date}_{reel}_{card}.'}${
    reelCard ? ' Type the reel and card name on each card in the queue.' : ''
  }`;
  const insert = (token: string) => {
    const input = field.current;
    const value = s.namingTemplate;
    const at = input?.selectionStart ?? value.length;
    const end = input?.selectionEnd ?? at;
    editSettings({ namingTemplate: value.slice(0, at) + token + value.slice(end) });
    requestAnimationFrame(() => {
      input?.focus();
      input?.setSelectionRange(at + token.length, at + token.length);
    });
  };
  const pv = preview.value;
  return (
    <div class="options-folder-names">
      <div class="field">
        <label for={namingId}>Name each copy</label>
        <select
          id={namingId}
          value={custom ? '' : s.namingTemplate}
          onChange={(e) => chooseNaming((e.currentTarget as HTMLSelectElement).value)}
        >
          {presetsList.map((p) => (
            <option key={p.name} value={p.name}>
              {p.name}
            </option>
          ))}
          <option value="">Custom pattern</option>
        </select>
      </div>
      {custom ? (
        <>
          <label class="field">
            Pattern
            <input
              type="text"
              ref={field}
              class="mono"
              value={s.namingTemplate}
              onInput={(e) => editSettings({ namingTemplate: (e.currentTarget as HTMLInputElement).value })}
            />
          </label>
          <div class="token-buttons">
            {namingTokens.map((t) => (
              <button key={t} type="button" class="button button-small" onClick={() => insert(t)}>
                {t}
              </button>
            ))}
          </div>
        </>
      ) : null}
      {custom && s.namingTemplate.trim() === '' ? (
        <p class="panel-error">Type a pattern for the folder names, or choose a preset above.</p>
      ) : (
        <p class="mono naming-template">{expandedTemplate(template, presetsList)}</p>
      )}
      <p class="muted">{hint}</p>
      <label class="check">
        <input
          type="checkbox"
          checked={failOnConflict.value}
          onChange={(e) => (failOnConflict.value = (e.currentTarget as HTMLInputElement).checked)}
        />
        Stop instead of choosing a new name when a folder with that name holds other files
      </label>
      <div class="folder-preview">
        {cards.value.length === 0 || destinations.value.length === 0 || !pv ? (
          <p class="muted">The folder each card goes into on each drive appears here.</p>
        ) : (
          <ol class="preview-cards">
            {pv.cards.map((c) => (
              <li key={c.index} class="preview-card">
                <strong>{`${c.index + 1}. ${shownName(c.name)}`}</strong>
                {c.folders.map((f, i) => (
                  <div key={i} class="preview-source">
                    {f.error ? (
                      <p class="panel-error">{shownText(f.error)}</p>
                    ) : (
                      <ul>
                        {f.destinations.map((d) => (
                          <li key={d.destination} class="preview-destination">
                            <span class="mono">{shownName(d.path)}</span>{' '}
                            <span class={`state-tag preview-tag preview-${d.state}`}>{stateTags[d.state] ?? d.state}</span>
                            {d.note ? <span class="muted"> {shownText(d.note)}</span> : null}
                          </li>
                        ))}
                      </ul>
                    )}
                    {f.conflict ? <p class="panel-error">{shownText(f.conflict)}</p> : null}
                  </div>
                ))}
              </li>
            ))}
          </ol>
        )}
      </div>
    </div>
  );
}

function JobDetails(): JSX.Element {
  const s = settings.value;
  const folderId = useId();
  const field = (key: 'project' | 'client' | 'operator' | 'note', label: string) => (
    <label class="field">
      {label}
      <input
        type="text"
        value={s.details[key]}
        onInput={(e) =>
          editSettings({ details: { ...settings.value.details, [key]: (e.currentTarget as HTMLInputElement).value } })
        }
      />
    </label>
  );
  return (
    <div class="options-details">
      <p class="muted">Printed on every report and remembered on this computer. All optional.</p>
      {field('project', 'Project')}
      {field('client', 'Client')}
      {field('operator', 'Operator')}
      {field('note', 'Note')}
      <div class="field">
        <label for={folderId}>Report folder</label>
        <div class="path-row">
          <input
            id={folderId}
            type="text"
            class="mono"
            value={s.reportFolder}
            placeholder={s.defaultReportFolder ?? ''}
            onInput={(e) => editSettings({ reportFolder: (e.currentTarget as HTMLInputElement).value })}
          />
          <button type="button" class="button button-small" onClick={() => void chooseReportFolder()}>
            Change
          </button>
          <button
            type="button"
            class="button button-small"
            disabled={s.reportFolder === ''}
            onClick={() => editSettings({ reportFolder: '' })}
          >
            Use the default
          </button>
        </div>
      </div>
    </div>
  );
}

function Checksums(): JSX.Element {
  const s = settings.value;
  const toggle = (a: string, on: boolean) => {
    const chosen = new Set(s.algorithms);
    if (on) chosen.add(a);
    else chosen.delete(a);
    editSettings({ algorithms: offeredAlgorithms.filter((x) => chosen.has(x)) });
  };
  return (
    <div class="options-checksums">
      {offeredAlgorithms.map((a) => (
        <label key={a} class="check">
          <input
            type="checkbox"
            checked={s.algorithms.includes(a)}
            onChange={(e) => toggle(a, (e.currentTarget as HTMLInputElement).checked)}
          />
          {a}
        </label>
      ))}
      <label class="check">
        <input
          type="checkbox"
          checked={s.writeMhl}
          onChange={(e) => editSettings({ writeMhl: (e.currentTarget as HTMLInputElement).checked })}
        />
        Write an ASC MHL history into each copied folder
      </label>
      {s.writeMhl && !mhlPossible(s.algorithms) ? <p class="muted">ASC MHL needs xxHash, MD5 or SHA-1.</p> : null}
    </div>
  );
}

export function Options(): JSX.Element {
  const [tab, setTab] = useState('names');
  const taken = conflicts.value;
  const tabs = [
    { id: 'names', label: 'Folder names', ...(taken > 0 ? { badge: `${taken} taken` } : {}) },
    { id: 'details', label: 'Job details' },
    { id: 'checksums', label: 'Checksums', ...(settings.value.algorithms.length === 0 ? { badge: 'None' } : {}) },
  ];
  return (
    <div class="card copy-options">
      <h2>Copy options</h2>
      <Tabs tabs={tabs} active={tab} onChange={setTab} label="Copy options" />
      <TabPanel>
        {tab === 'names' ? <FolderNames /> : tab === 'details' ? <JobDetails /> : <Checksums />}
      </TabPanel>
    </div>
  );
}
