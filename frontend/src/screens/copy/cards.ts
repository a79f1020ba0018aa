// The cards lined up on the copy screen and how dropped paths become cards.

import { formatCount } from '../../lib/formats';
import { lastElement, type DropItem } from '../../lib/drop';

export interface QueueCard {
  key: number;
  name: string;
  sources: string[];
  reel: string;
  card: string;
}

// Each dropped folder becomes a card named after its last element (once);
// one dropped file becomes such a card too; several files become one card
// holding them all, named after their number.
export function cardsFromDrop(existing: readonly QueueCard[], items: readonly DropItem[], nextKey: () => number): QueueCard[] {
  const single = new Set(existing.filter((c) => c.sources.length === 1).map((c) => c.sources[0]));
  const added: QueueCard[] = [];
  const addSingle = (path: string) => {
    if (single.has(path)) return;
    single.add(path);
    added.push({ key: nextKey(), name: lastElement(path), sources: [path], reel: '', card: '' });
  };
  for (const item of items) if (item.isDir) addSingle(item.path);
  const files = items.filter((i) => !i.isDir).map((i) => i.path);
  if (files.length === 1) addSingle(files[0]!);
  else if (files.length > 1) {
    added.push({ key: nextKey(), name: formatCount(files.length, 'file', 'files'), sources: files, reel: '', card: '' });
  }
  return added;
}
