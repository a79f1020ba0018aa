// The frame every screen shares: rail, header, notices, the workspace and
// the activity bar.

import type { JSX } from 'preact';
import { ActivityBar } from './components/ActivityBar';
import { ConfirmHost } from './components/Dialog';
import { Header } from './components/Header';
import { NoticeStrip } from './components/NoticeStrip';
import { Rail } from './components/Rail';
import { archiveState } from './lib/archive';
import { shownJobs } from './lib/jobs';
import { shortcutView, type ViewId } from './lib/nav';
import { viewOfKind } from './lib/verdicts';
import { currentView, navigate } from './lib/view';
import { ArchiveScreen } from './screens/archive';
import { CopyScreen } from './screens/copy';
import { HelpScreen } from './screens/help';
import { ReportsScreen } from './screens/reports';
import { SettingsScreen } from './screens/settings';
import { VerifyScreen } from './screens/verify';

// The five workspaces stay mounted while hidden so each keeps its inputs.
const workspaces: Array<{ id: ViewId; Screen: (props: { active: boolean }) => JSX.Element }> = [
  { id: 'copy', Screen: CopyScreen },
  { id: 'verify', Screen: VerifyScreen },
  { id: 'archive', Screen: ArchiveScreen },
  { id: 'reports', Screen: ReportsScreen },
  { id: 'settings', Screen: SettingsScreen },
];

// Installed before the first render: effects run only after the first
// paint, and a shortcut pressed in between would be lost.
export function installShortcuts(): void {
  window.addEventListener('keydown', (e) => {
    const target = shortcutView(e);
    if (target === null) return;
    e.preventDefault();
    navigate(target);
  });
}

export function App(): JSX.Element {
  const view = currentView.value;

  const busy = new Set<ViewId>(shownJobs().map((job) => viewOfKind(job.kind)));

  return (
    <div class="frame">
      <Rail current={view} busy={busy} findings={archiveState.foldersWithFindings.value} onNavigate={navigate} />
      <div class="main">
        <Header view={view} />
        <NoticeStrip />
        <main class="workspace" id="workspace">
          {workspaces.map(({ id, Screen }) => (
            <div class="view" key={id} hidden={view !== id} data-view-panel={id}>
              <Screen active={view === id} />
            </div>
          ))}
          {view === 'help' ? (
            <div class="view" data-view-panel="help">
              <HelpScreen active />
            </div>
          ) : null}
        </main>
      </div>
      <ActivityBar />
      <ConfirmHost />
    </div>
  );
}
