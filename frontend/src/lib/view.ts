// Which view is shown; every part of the page switches views through here.

import { signal } from '@preact/signals';
import { isViewId, windowTitle, type ViewId } from './nav';

export const currentView = signal<ViewId>('copy');

export function navigate(id: unknown): void {
  if (!isViewId(id)) return;
  currentView.value = id;
  document.title = windowTitle(id);
}
