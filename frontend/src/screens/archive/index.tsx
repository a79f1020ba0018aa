// The Archive view: watched folders, the followed archive job, the add form
// and one folder's detail. On a wide window list and detail stand side by
// side and the first folder opens by itself.

import type { JSX } from 'preact';
import { signal } from '@preact/signals';
import { useEffect } from 'preact/hooks';
import { archiveState } from '../../lib/archive';
import { AddFolder } from './AddFolder';
import { FolderDetail } from './FolderDetail';
import { FolderList } from './FolderList';
import { JobPanel } from './JobPanel';
import { adding, selectedFolder, settleSelection } from './state';
import './archive.css';

export { openArchiveFolder } from './state';

const wide = signal(typeof window !== 'undefined' && window.matchMedia?.('(min-width: 960px)').matches === true);
if (typeof window !== 'undefined' && window.matchMedia) {
  window.matchMedia('(min-width: 960px)').addEventListener('change', (e) => {
    wide.value = e.matches;
  });
}

export function ArchiveScreen({ active }: { active: boolean }): JSX.Element {
  useEffect(() => {
    if (active) archiveState.use();
  }, [active]);

  const overview = archiveState.overview.value;
  const folders = overview?.folders ?? [];
  const selected = folders.find((f) => f.folder.id === selectedFolder.value) ?? null;

  // A folder that is gone (removed elsewhere) closes; a wide window opens the first.
  useEffect(() => {
    if (overview) settleSelection(overview.folders, wide.value);
  }, [overview, selected, wide.value, adding.value]);

  const error = archiveState.error.value;
  const side = adding.value ? <AddFolder /> : selected ? <FolderDetail status={selected} /> : null;
  const showList = wide.value || side === null;

  return (
    <section class="screen archive" aria-label="Archive">
      {error ? (
        <p class="panel-error" role="alert">
          {error}
        </p>
      ) : null}
      {archiveState.actionError.value ? (
        <p class="panel-error" role="alert">
          {archiveState.actionError.value}
        </p>
      ) : null}
      <JobPanel />
      <div class={`archive-layout${wide.value && side ? ' archive-wide' : ''}`}>
        {showList ? <FolderList /> : null}
        {side}
      </div>
    </section>
  );
}
