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

// A bar that stays at the foot of the workspace (the copy setup's start bar)
// covers what scrolls under it. The style sheet's scroll padding keeps a
// focused control clear of it where the engine honours it for focus; this
// catches the engines that do not, once their own scrolling is done.
function keepFocusClear(e: FocusEvent): void {
  const workspace = e.currentTarget as HTMLElement;
  const target = e.target as HTMLElement;
  requestAnimationFrame(() => {
    const bar = workspace.querySelector<HTMLElement>('.view:not([hidden]) .copy-setup-footer');
    if (!bar || bar.contains(target) || document.activeElement !== target) return;
    const covered = target.getBoundingClientRect().bottom - bar.getBoundingClientRect().top;
    if (covered > 0) workspace.scrollBy({ top: covered + 12 });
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
        <main class="workspace" id="workspace" onFocusIn={keepFocusClear}>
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
