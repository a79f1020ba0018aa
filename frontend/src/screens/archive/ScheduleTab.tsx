// When a folder is checked on its own, and what the systemd user timer says.

import type { JSX } from 'preact';
import { useState } from 'preact/hooks';
import type { Schedule, TaskStatus, WatchedFolder } from '../../api/archive';
import { formatTime } from '../../lib/formats';
import { taskResultWords } from '../../lib/verdicts';
import { createScheduleState } from './tabs-state';
import {
  hasSchedule,
  noTaskText,
  scheduleChanged,
  scheduleOf,
  scheduleText,
  taskNote,
  taskStateWords,
  weekdays,
  type ScheduleDraft,
} from './texts';

function TaskView({ task, schedule }: { task: TaskStatus; schedule: Schedule | undefined }): JSX.Element {
  if (!task.installed) {
    return <p class="archive-task">{hasSchedule(schedule) ? noTaskText : 'The systemd user timer has no entry for this folder.'}</p>;
  }
  return (
    <dl class="archive-task">
      <dt>State</dt>
      <dd data-task-state={task.state ?? ''}>{taskStateWords(task.state)}</dd>
      {task.nextRun ? (
        <>
          <dt>Next run</dt>
          <dd>{formatTime(task.nextRun) || task.nextRun}</dd>
        </>
      ) : null}
      {task.lastRun ? (
        <>
          <dt>Last run</dt>
          <dd>{formatTime(task.lastRun) || task.lastRun}</dd>
        </>
      ) : null}
      {task.lastResult !== undefined && task.lastResult !== '' ? (
        <>
          <dt>Last result</dt>
          <dd data-task-result>{taskResultWords(task.lastResult)}</dd>
        </>
      ) : null}
    </dl>
  );
}

export function ScheduleTab({ status }: { status: WatchedFolder }): JSX.Element {
  const saved = status.folder.schedule;
  const [s] = useState(() => createScheduleState(status.folder));
  const draft = s.draft.value;
  const change = s.change;
  const changed = scheduleChanged(saved, draft);
  const task = s.task.value;
  const warning = s.warning.value;
  const error = s.error.value;

  return (
    <div class="archive-schedule">
      <p>
        Now: <strong data-schedule-now>{scheduleText(saved)}</strong>
      </p>
      <label class="archive-switch">
        <input type="checkbox" checked={draft.on} onChange={(e) => change({ on: (e.target as HTMLInputElement).checked })} />{' '}
        Check on a schedule
      </label>
      {draft.on ? (
        <div class="archive-field-row">
          <select
            aria-label="How often"
            value={draft.every}
            onChange={(e) => change({ every: (e.target as HTMLSelectElement).value as ScheduleDraft['every'] })}
          >
            <option value="day">Daily</option>
            <option value="week">Weekly</option>
            <option value="month">Monthly</option>
          </select>
          {draft.every === 'week' ? (
            <select
              aria-label="Day of the week"
              value={String(draft.weekday)}
              onChange={(e) => change({ weekday: Number((e.target as HTMLSelectElement).value) })}
            >
              {weekdays.map((w, i) => (
                <option key={w} value={String(i)}>
                  {w}
                </option>
              ))}
            </select>
          ) : null}
          {draft.every === 'month' ? (
            <select
              aria-label="Day of the month"
              value={String(draft.day)}
              onChange={(e) => change({ day: Number((e.target as HTMLSelectElement).value) })}
            >
              {Array.from({ length: 28 }, (_, i) => i + 1).map((d) => (
                <option key={d} value={String(d)}>
                  {d}
                </option>
              ))}
            </select>
          ) : null}
          <input
            type="time"
            aria-label="Time"
            value={draft.at}
            onInput={(e) => {
              const v = (e.target as HTMLInputElement).value;
              if (v) change({ at: v });
            }}
          />
        </div>
      ) : null}
      {draft.on ? <p class="muted">{scheduleText(scheduleOf(draft))}</p> : null}
      <div class="archive-list-buttons">
        {changed ? (
          <button type="button" class="button button-primary" disabled={s.busy.value} onClick={() => void s.save()}>
            Save schedule
          </button>
        ) : null}
        <button type="button" class="button" onClick={() => void s.ask()}>
          What the systemd user timer reports
        </button>
      </div>
      {warning ? (
        <p class="archive-warning" role="alert">
          {warning}
        </p>
      ) : null}
      {error ? (
        <p class="panel-error" role="alert">
          {error}
        </p>
      ) : null}
      {task ? <TaskView task={task} schedule={saved} /> : null}
      <p class="muted">{taskNote}</p>
    </div>
  );
}
