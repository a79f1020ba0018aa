// Which view is shown; every part of the page switches views through here.

import { signal } from '@preact/signals';
import { isViewId, windowTitle, type ViewId } from './nav';

export const currentView = signal<ViewId>('copy');

export function navigate(id: unknown): void {
  if (!isViewId(id)) return;
  // The views share one scrolling workspace: without this a view would open
  // at the place the one before it was scrolled to.
  if (id !== currentView.peek() && typeof document !== 'undefined') document.getElementById('workspace')?.scrollTo?.({ top: 0 });
  currentView.value = id;
  document.title = windowTitle(id);
}
