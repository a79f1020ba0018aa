// Dropped files as the page uses them, whatever shape the shell sent.

export interface DropItem {
  path: string;
  isDir: boolean;
}

export interface DropPayload {
  x: number;
  y: number;
  items: DropItem[];
}

// A guess for paths that come without a kind: a trailing separator, a bare
// drive, or a last element without a dot marks a folder.
export function guessIsDir(path: string): boolean {
  if (path.endsWith('/') || path.endsWith('\\')) return true;
  if (/^[A-Za-z]:$/.test(path)) return true;
  // Only "/" separates path elements here; a backslash is part of a name.
  const last = path.slice(path.lastIndexOf('/') + 1);
  return !last.includes('.');
}

const isRecord = (value: unknown): value is Record<string, unknown> => value !== null && typeof value === 'object';

function coordinate(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

// Names that differ only in letter case are two files on this system, so
// only exact repeats are dropped.
export function normalizeDrop(raw: unknown): DropPayload | null {
  if (!isRecord(raw)) return null;
  const record = raw;
  const items: DropItem[] = [];
  const seen = new Set<string>();
  const take = (value: unknown, isDir: unknown) => {
    if (typeof value !== 'string') return;
    const path = value.trim();
    if (path === '' || seen.has(path)) return;
    seen.add(path);
    items.push({ path, isDir: typeof isDir === 'boolean' ? isDir : guessIsDir(path) });
  };
  if (Array.isArray(record.items) && record.items.length > 0) {
    for (const item of record.items) {
      if (isRecord(item)) take(item.path, item.isDir);
    }
  } else if (Array.isArray(record.paths)) {
    for (const path of record.paths) take(path, undefined);
  }
  if (items.length === 0) return null;
  return { x: coordinate(record.x), y: coordinate(record.y), items };
}

export function lastElement(path: string): string {
  const trimmed = path.replace(/\/+$/, '');
  if (trimmed === '') return path;
  return trimmed.slice(trimmed.lastIndexOf('/') + 1);
}
