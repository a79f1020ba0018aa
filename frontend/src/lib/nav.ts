// The views of the page, their shortcuts and the window title.

import type { ViewId } from './verdicts';

export type { ViewId };

export interface ViewInfo {
  id: ViewId;
  label: string;
  description: string;
}

export const views: ViewInfo[] = [
  {
    id: 'copy',
    label: 'Copy & Verify',
    description: 'Offload cards and folders to up to four drives, then prove every copy matches its source.',
  },
  {
    id: 'verify',
    label: 'Verify',
    description: 'Check files, folders, text, checksum lists and ASC MHL histories against a trusted reference.',
  },
  {
    id: 'archive',
    label: 'Archive',
    description: 'Re-check stored footage against its record to catch changed, missing and silently corrupted files.',
  },
  {
    id: 'reports',
    label: 'Reports',
    description: 'Check copied folders and checksum lists, then save PDF, text, JSON, CSV or an evidence ZIP.',
  },
  { id: 'settings', label: 'Settings', description: 'Preferences, report branding and diagnostics.' },
  { id: 'help', label: 'Help', description: 'Guides, keyboard shortcuts, troubleshooting and support.' },
];

export function viewInfo(id: ViewId): ViewInfo {
  return views.find((v) => v.id === id) ?? views[0]!;
}

export function isViewId(value: unknown): value is ViewId {
  return typeof value === 'string' && views.some((v) => v.id === value);
}

export function windowTitle(id: ViewId): string {
  return `${viewInfo(id).label} · Tallyvane`;
}

export interface KeyLike {
  key: string;
  code?: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

// Ctrl with a digit 1 to 6 and no other modifier; anything else is not ours.
export function shortcutView(e: KeyLike): ViewId | null {
  if (!e.ctrlKey || e.altKey || e.shiftKey || e.metaKey) return null;
  const digit = /^Digit([1-6])$/.exec(e.code ?? '')?.[1] ?? (/^[1-6]$/.test(e.key) ? e.key : undefined);
  if (digit === undefined) return null;
  return views[Number(digit) - 1]?.id ?? null;
}

export const shortcutRows: Array<{ keys: string; action: string }> = [
  ...views.map((v, i) => ({ keys: `Ctrl+${i + 1}`, action: `Open ${v.label}` })),
  { keys: 'Esc', action: 'Close a dialog or the job list' },
  { keys: '← or →', action: 'Move between tabs' },
  { keys: 'Home or End', action: 'First or last tab' },
  { keys: 'Tab', action: 'Move to the next control' },
];
