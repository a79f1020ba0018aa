// The Verify screen's own state: the tab shown and where dropped files go.
// Each tab keeps its state in its own module beside this one.

import type { DropItem } from '../../lib/drop';
import { dropOnFiles } from './files-state';
import { dropOnLists } from './lists-state';
import { dropOnMhl } from './mhl-state';
import { keptChoice } from '../../lib/view';

export const tab = keptChoice<string>('verify', ['files', 'lists', 'mhl', 'text'], 'files');

// The operations whose card this screen shows.
export const verifyKinds = ['hash', 'batch', 'manifest', 'verifyManifest', 'mhlCreate', 'mhlVerify'];

export function dropOnVerify(zone: string, items: readonly DropItem[]): void {
  if (zone === 'verify-files') dropOnFiles(items);
  else if (zone.startsWith('verify-list')) dropOnLists(zone, items);
  else if (zone === 'verify-mhl' || zone === 'verify-mhl-create') dropOnMhl(zone, items);
}
