// Copy & Verify: the start view and the front of the multi-card copy queue,
// in three stages: setup, run and result.

import type { JSX } from 'preact';
import { useEffect } from 'preact/hooks';
import './copy.css';
import { addDropListener } from '../../lib/dropzones';
import { Result } from './Result';
import { Run } from './Run';
import { Setup } from './Setup';
import { resumeQueue } from './run-state';
import { openScreen, settingsLoaded, stage, takeDrop } from './state';

export function CopyScreen({ active }: { active: boolean }): JSX.Element {
  useEffect(() => {
    resumeQueue();
    void openScreen();
  }, []);

  useEffect(() => {
    if (!active) return;
    return addDropListener(takeDrop);
  }, [active]);

  const now = stage.value;
  return (
    <section class="screen copy-screen" aria-label="Copy & Verify" data-settings-ready={settingsLoaded.value ? '' : undefined}>
      {now === 'setup' ? <Setup /> : now === 'run' ? <Run /> : <Result />}
    </section>
  );
}
