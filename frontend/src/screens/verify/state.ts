// The Verify screen's own state: the tab shown and where dropped files go.
// Each tab keeps its state in its own module beside this one.

import { signal } from '@preact/signals';
import type { DropItem } from '../../lib/drop';
import { dropOnFiles } from './files-state';
import { dropOnLists } from './lists-state';
import { dropOnMhl } from './mhl-state';

export const tab = signal<string>('files');

// The operations whose card this screen shows.
export const verifyKinds = ['hash', 'batch', 'manifest', 'verifyManifest', 'mhlCreate', 'mhlVerify'];

export function dropOnVerify(zone: string, items: readonly DropItem[]): void {
  if (zone === 'verify-files') dropOnFiles(items);
  else if (zone.startsWith('verify-list')) dropOnLists(zone, items);
  else if (zone === 'verify-mhl' || zone === 'verify-mhl-create') dropOnMhl(zone, items);
}
