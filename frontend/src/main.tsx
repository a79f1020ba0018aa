// Start of the page: dark theme, the frame on the view shown before the page
// loaded again (Copy & Verify at first), the backend's events, and the polls
// every screen relies on.

import { effect } from '@preact/signals';
import { render } from 'preact';
import { App, installShortcuts } from './app';
import { jobsChangedEvent } from './api/app';
import { activity } from './lib/activity';
import { archiveState, scheduledSummary } from './lib/archive';
import { startCapabilities } from './lib/capabilities';
import { installDropRouting } from './lib/dropzones';
import { notices } from './lib/notices';
import { operations } from './lib/operations';
import { onBackendEvent } from './lib/transport';
import { currentView, firstView, navigate } from './lib/view';
import './styles/app.css';

document.documentElement.dataset.theme = 'dark';
navigate(firstView());
installShortcuts();

const root = document.getElementById('app');
if (root) render(<App />, root);
// Lets the benchmark tell when the first screen stood.
performance.mark('tallyvane:first-screen');

onBackendEvent(jobsChangedEvent, (payload) => activity.takeEvent(payload));
activity.start();
startCapabilities();
installDropRouting();
window.addEventListener('tallyvane:navigate', (e) => navigate((e as CustomEvent).detail));

operations.onProgressError = (text) => notices.raise({ id: 'operation-progress', tone: 'warning', text });
void operations.resume();

// The rail's findings badge and the scheduled-check notice need the overview
// from the start.
archiveState.use();
void archiveState.resume();
document.addEventListener('visibilitychange', () => archiveState.schedule());
let lastSummary = '';
effect(() => {
  const overview = archiveState.overview.value;
  const onArchive = currentView.value === 'archive';
  const text = overview && !onArchive ? scheduledSummary(overview).join(' ') : '';
  if (text === lastSummary) return;
  lastSummary = text;
  if (text === '') notices.withdraw('archive-scheduled');
  else
    notices.raise({
      id: 'archive-scheduled',
      tone: 'warning',
      text,
      action: { label: 'Open Archive', run: () => navigate('archive') },
    });
});
