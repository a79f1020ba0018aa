// The form that adds a watched folder: what is typed, the exclusions
// offered, whether the folder has an ASC MHL history, and sending it off.

import { signal } from '@preact/signals';
import { archiveDefaultExclusions, archiveHasMHLHistory } from '../../api/archive';
import { errorText } from '../../api/call';
import { selectFolder } from '../../lib/dialogs';
import type { DropItem } from '../../lib/drop';
import { realTimers, type Timers } from '../../lib/timers';
import { addFolder } from './state';
import { nameFromRoot, patternLines } from './texts';

// How long a typed path rests before its ASC MHL history is looked for.
export const historyDelayMs = 250;

export function createAddFolderState(timers: Timers = realTimers) {
  const name = signal('');
  const root = signal('');
  // Null until the default exclusions were read.
  const exclusions = signal<string | null>(null);
  const hasHistory = signal(false);
  const fromMhl = signal(true);
  const error = signal('');

  let timer: unknown = null;
  // Only the answer for the path typed last counts.
  let asked = 0;

  function forget(): void {
    if (timer !== null) timers.clear(timer);
    timer = null;
    asked++;
  }

  // Asks for an ASC MHL history once the path has rested for a moment.
  function setRoot(path: string): void {
    if (path === root.value) return;
    root.value = path;
    hasHistory.value = false;
    forget();
    const rested = path.trim();
    if (rested === '') return;
    const ticket = asked;
    timer = timers.set(() => {
      timer = null;
      archiveHasMHLHistory(rested).then(
        (has) => {
          if (ticket === asked) hasHistory.value = has;
        },
        () => {
          if (ticket === asked) hasHistory.value = false;
        },
      );
    }, historyDelayMs);
  }

  return {
    name,
    root,
    exclusions,
    hasHistory,
    fromMhl,
    error,
    setRoot,

    async loadExclusions(): Promise<void> {
      try {
        exclusions.value = (await archiveDefaultExclusions()).join('\n');
      } catch {
        exclusions.value = '';
      }
    },

    // A folder dropped on the form becomes its folder.
    dropped(items: DropItem[]): void {
      const item = items[0];
      if (!item) return;
      if (!item.isDir) {
        error.value = 'Drop a folder here, not a file.';
        return;
      }
      error.value = '';
      setRoot(item.path);
    },

    async choose(): Promise<void> {
      try {
        const path = await selectFolder('Choose the folder to watch');
        if (path) setRoot(path);
      } catch (err) {
        error.value = errorText(err, 'The folder dialog could not be opened');
      }
    },

    async submit(): Promise<void> {
      const path = root.value.trim();
      if (path === '') {
        error.value = 'Choose the folder to watch.';
        return;
      }
      error.value = '';
      const shown = name.value.trim() || nameFromRoot(path);
      await addFolder(
        {
          name: shown,
          root: path,
          exclude: patternLines(exclusions.value ?? ''),
          fromMhl: hasHistory.value && fromMhl.value,
          schedule: {},
        },
        shown,
      );
    },

    // The form closed: an answer still on its way changes nothing.
    dispose: forget,
  };
}

export type AddFolderState = ReturnType<typeof createAddFolderState>;
