// The running jobs behind the activity bar: read at start, taken from every
// jobs-changed event, and read again 500 ms after each read while something
// runs and 2.5 s after each read when idle.

import { signal } from '@preact/signals';
import { idleJobs, jobsChanged, readActiveJobs, type ActiveJob, type ActiveJobsStatus } from '../api/app';
import { realTimers, type Timers } from './timers';
import { MissingMethodError } from '../api/call';

export const busyPollMs = 500;
export const idlePollMs = 2500;

export class ActivityPoller {
  readonly status = signal<ActiveJobsStatus>(idleJobs());
  // False once the backend turned out to have no ActiveJobs.
  readonly available = signal(true);
  private timer: unknown = null;
  private inFlight = false;
  private requested = 0;
  private applied = 0;
  private stopped = true;

  constructor(
    private readonly read: () => Promise<ActiveJobsStatus> = readActiveJobs,
    private readonly timers: Timers = realTimers,
  ) {}

  start(): void {
    if (!this.stopped) return;
    this.stopped = false;
    void this.refresh();
  }

  stop(): void {
    this.stopped = true;
    if (this.timer !== null) this.timers.clear(this.timer);
    this.timer = null;
  }

  // An event carries the new list; it is newer than any read in flight. One
  // the page cannot read is passed over: the next read brings the list.
  takeEvent(payload: unknown): void {
    let status: ActiveJobsStatus;
    try {
      status = jobsChanged(payload);
    } catch {
      return;
    }
    this.applied = this.requested;
    this.status.value = status;
    this.schedule();
  }

  // Reads now (unless a read is outstanding) and plans the next read.
  async refresh(): Promise<void> {
    if (this.inFlight) return;
    this.inFlight = true;
    const ticket = ++this.requested;
    try {
      const status = await this.read();
      if (ticket > this.applied) {
        this.applied = ticket;
        this.status.value = status;
      }
      this.available.value = true;
    } catch (err) {
      if (err instanceof MissingMethodError) this.available.value = false;
      // Other failures keep the last list until the next tick.
    } finally {
      this.inFlight = false;
      this.schedule();
    }
  }

  private schedule(): void {
    if (this.stopped) return;
    if (this.timer !== null) this.timers.clear(this.timer);
    this.timer = this.timers.set(
      () => {
        this.timer = null;
        void this.refresh();
      },
      this.status.value.running ? busyPollMs : idlePollMs,
    );
  }
}

export const activity = new ActivityPoller();

// The progress of a job as the screen that follows it last read it. The
// activity bar shows these figures in place of its own reading, taken at
// another moment, so one job never shows two figures at once.
// Speed and time left are part of it: the screen and the bar must not show
// two speeds or two times left for one copy.
export type Reading = Pick<ActiveJob, 'percent' | 'filesDone' | 'filesTotal' | 'bytesDone' | 'bytesTotal'> & {
  phase?: string;
  bytesPerSecond: number;
  secondsRemaining: number;
};
export const followedReadings = signal<ReadonlyMap<string, Reading>>(new Map());

const readingKey = (source: string, id: string) => `${source}:${id}`;

export function showReading(source: string, id: string, reading: Reading | null): void {
  const key = readingKey(source, id);
  const next = new Map(followedReadings.peek());
  if (reading) next.set(key, reading);
  else if (!next.delete(key)) return;
  followedReadings.value = next;
}

export function withReading(job: ActiveJob): ActiveJob {
  const reading = followedReadings.value.get(readingKey(job.source, job.id));
  return reading ? { ...job, ...reading } : job;
}
