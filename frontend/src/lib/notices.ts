// The notice strip's list: one notice shown at a time, the most serious
// first and the newest first within a tone.

import { signal } from '@preact/signals';
import { realTimers, type Timers } from './timers';

export type Tone = 'danger' | 'warning' | 'info' | 'success';

export interface NoticeAction {
  label: string;
  run: () => void;
}

export interface Notice {
  id: string;
  tone: Tone;
  text: string;
  action?: NoticeAction;
  sticky: boolean;
  dismissible: boolean;
  raisedAt: number;
}

export interface NoticeInput {
  id?: string;
  tone: Tone;
  text: string;
  action?: NoticeAction;
  sticky?: boolean;
  dismissible?: boolean;
}

const toneRank: Record<Tone, number> = { danger: 0, warning: 1, info: 2, success: 3 };

export function orderNotices(list: readonly Notice[]): Notice[] {
  return [...list].sort((a, b) => toneRank[a.tone] - toneRank[b.tone] || b.raisedAt - a.raisedAt);
}

export const fadeAfterMs = 6000;

export class NoticeBoard {
  readonly list = signal<Notice[]>([]);
  private counter = 0;
  private clock = 0;
  private readonly timers = new Map<string, unknown>();
  // Sticky notices the operator dismissed, by text: they do not come back.
  private readonly dismissedSticky = new Set<string>();

  constructor(
    private readonly now: () => number = () => Date.now(),
    private readonly clock_: Timers = realTimers,
  ) {}

  raise(input: NoticeInput): string {
    const sticky = input.sticky ?? false;
    if (sticky && this.dismissedSticky.has(input.text)) return input.id ?? '';
    const id = input.id ?? `notice-${++this.counter}`;
    // A strictly growing stamp keeps "newest first" exact within one millisecond.
    this.clock = Math.max(this.clock + 1, this.now());
    const notice: Notice = {
      id,
      tone: input.tone,
      text: input.text,
      sticky,
      dismissible: input.dismissible ?? true,
      raisedAt: this.clock,
      ...(input.action ? { action: input.action } : {}),
    };
    this.clearTimer(id);
    this.list.value = [...this.list.value.filter((n) => n.id !== id), notice];
    if (!sticky && (notice.tone === 'success' || notice.tone === 'info')) {
      this.timers.set(
        id,
        this.clock_.set(() => this.withdraw(id), fadeAfterMs),
      );
    }
    return id;
  }

  // The operator closed it.
  dismiss(id: string): void {
    const notice = this.list.value.find((n) => n.id === id);
    if (notice?.sticky) this.dismissedSticky.add(notice.text);
    this.withdraw(id);
  }

  // The page took it back because it no longer holds.
  withdraw(id: string): void {
    this.clearTimer(id);
    if (this.list.value.some((n) => n.id === id)) this.list.value = this.list.value.filter((n) => n.id !== id);
  }

  ordered(): Notice[] {
    return orderNotices(this.list.value);
  }

  private clearTimer(id: string): void {
    const timer = this.timers.get(id);
    if (timer !== undefined) this.clock_.clear(timer);
    this.timers.delete(id);
  }
}

export const notices = new NoticeBoard();
