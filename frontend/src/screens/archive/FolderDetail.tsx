// One watched folder: its header, removal, and the four tabs.

import type { JSX } from 'preact';
import type { WatchedFolder } from '../../api/archive';
import { TabPanel, Tabs } from '../../components/Tabs';
import { openFindings } from '../../lib/archive';
import { shownName } from '../../lib/names';
import { keptChoice } from '../../lib/view';
import { ExclusionsTab } from './ExclusionsTab';
import { FindingsTab } from './FindingsTab';
import { canCheck, checkingHere, StateTag } from './FolderList';
import { HistoryTab } from './HistoryTab';
import { ScheduleTab } from './ScheduleTab';
import { checkFolder, closeFolder, detailError, removeFolder } from './state';
import { folderState } from './texts';

// Opening another folder keeps the tab.
const folderTab = keptChoice('archive-tab', ['findings', 'history', 'schedule', 'exclusions'], 'findings');

export function FolderDetail({ status }: { status: WatchedFolder }): JSX.Element {
  const f = status.folder;
  const tab = folderTab.value;
  const setTab = (id: string) => (folderTab.value = id as typeof folderTab.value);
  const state = folderState(status, checkingHere(f.id));
  const open = openFindings(status.open);
  const error = detailError.value;

  return (
    <div class="card archive-detail" data-folder-detail={f.id}>
      <button type="button" class="button button-quiet button-small" onClick={closeFolder}>
        All watched folders
      </button>
      <div class="archive-detail-head">
        <div class="archive-detail-title">
          <h2>{shownName(f.name)}</h2>
          <div class="archive-root mono">{shownName(f.root)}</div>
          <div>
            <StateTag status={status} /> {state.detail ? <span class="muted">{state.detail}</span> : null}
          </div>
        </div>
        <div class="archive-row-buttons">
          <button
            type="button"
            class="button button-primary"
            disabled={!canCheck(status)}
            onClick={() => void checkFolder(f.id, f.name)}
          >
            Check now
          </button>
          <button type="button" class="button button-danger" onClick={() => void removeFolder(f)}>
            Remove folder
          </button>
        </div>
      </div>
      {error ? (
        <p class="panel-error" role="alert">
          {error}
        </p>
      ) : null}
      {(status.notes ?? []).map((n, i) => (
        <p class="muted archive-note" key={i}>
          {n}
        </p>
      ))}
      <Tabs
        label="Folder"
        active={tab}
        onChange={setTab}
        tabs={[
          { id: 'findings', label: 'Findings', ...(open > 0 ? { badge: open.toLocaleString() } : {}) },
          { id: 'history', label: 'History' },
          { id: 'schedule', label: 'Schedule' },
          { id: 'exclusions', label: 'Exclusions' },
        ]}
      />
      <TabPanel>
        {tab === 'findings' ? <FindingsTab key={f.id} status={status} /> : null}
        {tab === 'history' ? <HistoryTab key={f.id} status={status} /> : null}
        {tab === 'schedule' ? <ScheduleTab key={f.id} status={status} /> : null}
        {tab === 'exclusions' ? <ExclusionsTab key={f.id} status={status} /> : null}
      </TabPanel>
    </div>
  );
}
