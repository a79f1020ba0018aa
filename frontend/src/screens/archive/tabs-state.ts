// The History, Schedule and Exclusions tabs of one open folder: what each
// shows and the actions that read and save it. Each tab makes its state
// when it opens, so it starts from what is saved.

import { batch, signal } from '@preact/signals';
import {
  archiveHistory,
  archiveSetExclusions,
  archiveSetSchedule,
  archiveTaskStatus,
  type Folder,
  type HistoryRecord,
  type Schedule,
  type TaskStatus,
} from '../../api/archive';
import { errorText } from '../../api/call';
import { confirm } from '../../components/Dialog';
import { archiveState } from '../../lib/archive';
import { notices } from '../../lib/notices';
import { rebuildFolder, type Ask } from './state';
import { draftOf, patternProblem, scheduleOf, scheduleSavedText, shownHistory, type ScheduleDraft } from './texts';
import { shownName } from '../../lib/names';

export const historyLimit = 300;

export function createHistoryState(folderId: string) {
  const records = signal<HistoryRecord[] | null>(null);
  const notes = signal<string[]>([]);
  const error = signal('');
  // Only the latest read is shown.
  let latest = 0;

  return {
    records,
    notes,
    error,
    async load(): Promise<void> {
      const ticket = ++latest;
      try {
        const page = await archiveHistory(folderId, historyLimit);
        if (ticket !== latest) return;
        batch(() => {
          records.value = shownHistory(page.records);
          notes.value = page.notes;
          error.value = '';
        });
      } catch (err) {
        if (ticket === latest) error.value = `The history could not be read: ${errorText(err, 'no answer')}`;
      }
    },
  };
}

export function createScheduleState(folder: Pick<Folder, 'id' | 'name' | 'schedule'>) {
  const draft = signal<ScheduleDraft>(draftOf(folder.schedule));
  const task = signal<TaskStatus | null>(null);
  const warning = signal('');
  const error = signal('');
  const busy = signal(false);

  return {
    draft,
    task,
    warning,
    error,
    busy,
    change(patch: Partial<ScheduleDraft>): void {
      draft.value = { ...draft.value, ...patch };
    },
    async save(): Promise<void> {
      batch(() => {
        busy.value = true;
        error.value = '';
        warning.value = '';
      });
      const schedule: Schedule = scheduleOf(draft.value);
      try {
        const answer = await archiveSetSchedule(folder.id, schedule);
        task.value = answer.task;
        if (answer.warning) warning.value = answer.warning;
        else notices.raise({ tone: 'success', text: scheduleSavedText(folder.name, schedule) });
        await archiveState.refresh();
      } catch (err) {
        error.value = `The schedule could not be saved: ${errorText(err, 'no answer')}`;
      } finally {
        busy.value = false;
      }
    },
    // What the systemd user timer says now.
    async ask(): Promise<void> {
      error.value = '';
      try {
        task.value = await archiveTaskStatus(folder.id);
      } catch (err) {
        error.value = `The systemd user timer could not be asked: ${errorText(err, 'no answer')}`;
      }
    },
  };
}

// Whether the list differs from the patterns saved.
export function patternsChanged(saved: readonly string[], list: readonly string[]): boolean {
  return list.length !== saved.length || list.some((p, i) => p !== saved[i]);
}

export function createExclusionsState(folder: Pick<Folder, 'id' | 'name' | 'exclude'>, ask: Ask = confirm) {
  const list = signal<string[]>(folder.exclude ?? []);
  const entry = signal('');
  const problem = signal('');
  const error = signal('');

  return {
    list,
    entry,
    problem,
    error,
    add(): void {
      const why = patternProblem(entry.value, list.value);
      problem.value = why;
      if (why) return;
      batch(() => {
        list.value = [...list.value, entry.value.trim()];
        entry.value = '';
      });
    },
    remove(pattern: string): void {
      list.value = list.value.filter((p) => p !== pattern);
    },
    async save(): Promise<void> {
      error.value = '';
      try {
        await archiveSetExclusions(folder.id, list.value);
        notices.raise({ tone: 'success', text: `Exclusions saved for ${shownName(folder.name)}. They apply from the next check.` });
        await archiveState.refresh();
      } catch (err) {
        error.value = `The exclusions could not be saved: ${errorText(err, 'no answer')}`;
      }
    },
    // Replaces the folder's record after asking.
    async rebuild(fromMhl: boolean): Promise<void> {
      const source = fromMhl ? 'the ASC MHL history' : 'the files as they are now';
      const yes = await ask({
        title: `Record ${shownName(folder.name)} again?`,
        body: `The record of ${shownName(folder.name)} is replaced by a new one made from ${source}. Open findings are dropped with the old record.`,
        confirmLabel: 'Record again',
        tone: 'danger',
      });
      if (yes) await rebuildFolder(folder.id, folder.name, fromMhl);
    },
  };
}
