// The list of watched folders with their state, the findings badge and the
// check buttons.

import type { JSX } from 'preact';
import type { WatchedFolder } from '../../api/archive';
import { archiveState, jobFinished, openFindings } from '../../lib/archive';
import { formatBytes, formatCount, formatTime } from '../../lib/formats';
import { folderState, hasSchedule, scheduleText } from './texts';
import { checkAll, checkFolder, openFolder, selectedFolder, startAdding } from './state';
import { shownName } from '../../lib/names';

export function checkingHere(id: string): boolean {
  const job = archiveState.job.value;
  return job !== null && !jobFinished(job) && job.folderId === id;
}

export function StateTag({ status }: { status: WatchedFolder }): JSX.Element {
  const state = folderState(status, checkingHere(status.folder.id));
  return (
    <span class={`archive-state archive-state-${state.tone}`} title={state.detail ?? ''} data-state={state.label}>
      {state.label}
    </span>
  );
}

export function canCheck(status: WatchedFolder): boolean {
  return !status.problem && !status.running && !archiveState.jobRunning();
}

function FolderRow({ status }: { status: WatchedFolder }): JSX.Element {
  const f = status.folder;
  const open = openFindings(status.open);
  const last = status.lastRan ?? status.lastCheck;
  return (
    <li class={`archive-row${selectedFolder.value === f.id ? ' archive-row-active' : ''}`} data-folder={f.id}>
      <div class="archive-row-main">
        <button
          type="button"
          class="archive-name"
          onClick={() => openFolder(f.id)}
        >
          {shownName(f.name)}
        </button>
        <StateTag status={status} />
        {open > 0 ? (
          <span class="archive-badge" aria-label={formatCount(open, 'finding waiting', 'findings waiting')}>
            {open.toLocaleString()}
          </span>
        ) : null}
      </div>
      <div class="archive-root mono">{shownName(f.root)}</div>
      <div class="archive-facts muted">
        <span>
          {formatCount(status.baselineFiles ?? 0, 'file', 'files')}, {formatBytes(status.baselineBytes ?? 0)}
        </span>
        <span>{last?.finishedAt ? `Last check ${formatTime(last.finishedAt)}` : 'Not checked yet'}</span>
        {status.nextCheck ? <span>{`Next check ${formatTime(status.nextCheck)}`}</span> : null}
        <span title={scheduleText(f.schedule)}>{hasSchedule(f.schedule) ? 'Scheduled' : 'No schedule'}</span>
        {status.overdue ? <span class="archive-overdue">Overdue</span> : null}
      </div>
      <div class="archive-row-buttons">
        <button
          type="button"
          class="button button-small"
          disabled={!canCheck(status)}
          onClick={() => void checkFolder(f.id, f.name)}
        >
          Check
        </button>
      </div>
    </li>
  );
}

export function FolderList(): JSX.Element {
  const overview = archiveState.overview.value;
  const folders = overview?.folders ?? [];
  const withFindings = archiveState.foldersWithFindings.value;
  const checkable = folders.filter((f) => !f.problem && !f.running);
  return (
    <div class="card archive-list">
      <div class="zone-head">
        <h2>Watched folders</h2>
        <span class="muted">
          {folders.length > 0
            ? `${formatCount(folders.length, 'folder', 'folders')}` +
              (withFindings > 0 ? `, ${withFindings.toLocaleString()} with findings waiting` : '')
            : ''}
        </span>
      </div>
      {overview && folders.length === 0 ? (
        <p class="muted">Nothing is watched yet. Add a folder of finished footage to record its files and check it later.</p>
      ) : null}
      <ul class="archive-rows">
        {folders.map((f) => (
          <FolderRow key={f.folder.id} status={f} />
        ))}
      </ul>
      <div class="archive-list-buttons">
        {folders.length > 1 ? (
          <button
            type="button"
            class="button"
            disabled={archiveState.jobRunning() || checkable.length === 0}
            onClick={() => void checkAll(checkable.map((f) => ({ id: f.folder.id, name: f.folder.name })))}
          >
            Check all
          </button>
        ) : null}
        <button
          type="button"
          class="button button-primary"
          onClick={startAdding}
        >
          Add folder
        </button>
      </div>
    </div>
  );
}
