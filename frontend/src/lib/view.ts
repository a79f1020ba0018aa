// Which view is shown; every part of the page switches views through here.
// The view is kept for a page that loads again (the web view restarting
// its page, F5), which opens where the person was, not on the first view;
// so is the choice made inside a view (a tab, a kind of report), where a
// result that comes back after the load is shown.

import { effect, signal, type Signal } from '@preact/signals';
import { isViewId, windowTitle, type ViewId } from './nav';
import { recall, remember } from './resume';

export const currentView = signal<ViewId>('copy');

const viewKey = 'view';

// The view the page opens on: the one shown before it loaded again, else
// Copy & Verify.
export function firstView(): ViewId {
  const kept = recall<unknown>(viewKey);
  return isViewId(kept) ? kept : 'copy';
}

export function navigate(id: unknown): void {
  if (!isViewId(id)) return;
  // The views share one scrolling workspace: without this a view would open
  // at the place the one before it was scrolled to.
  if (id !== currentView.peek() && typeof document !== 'undefined') document.getElementById('workspace')?.scrollTo?.({ top: 0 });
  currentView.value = id;
  remember(viewKey, id);
  document.title = windowTitle(id);
}

// A choice within a view (a tab, a kind, the folder opened), kept as the
// view is; a kept value `usable` refuses gives way to `first`. Made once per
// page, when its view's module loads.
export function keptInView<T>(name: string, first: T, usable: (kept: unknown) => kept is T): Signal<T> {
  const key = `${viewKey}:${name}`;
  const kept = recall<unknown>(key);
  const choice = signal<T>(usable(kept) ? kept : first);
  effect(() => remember(key, choice.value));
  return choice;
}

// One of `choices`.
export const keptChoice = <T extends string>(name: string, choices: readonly T[], first: T): Signal<T> =>
  keptInView(name, first, (kept): kept is T => choices.some((c) => c === kept));
