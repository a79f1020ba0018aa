// Paths the backend hands the page (a native dialog's answer, a drop, a
// drive), and running the native dialogs from a screen's actions: a failure
// is shown as the panel's error, a cancel changes nothing.
//
// Every such path passes usablePaths: one whose bytes are not UTF-8 cannot
// be sent back (see notUtf8Path), and is refused here, the same way on every
// route, before any screen puts it into a field.

import type { Signal } from '@preact/signals';
import * as native from '../api/app';
import { errorText } from '../api/call';
import { notUtf8Path, notUtf8Said } from './names';
import { notices } from './notices';

// The paths the page can use, in their order; the others are named in one
// notice.
export function usablePaths(paths: readonly string[]): string[] {
  const refused = paths.filter(notUtf8Path);
  if (refused.length > 0) notices.raise({ tone: 'warning', text: refused.map(notUtf8Said).join(' ') });
  return paths.filter((p) => !notUtf8Path(p));
}

// A refused answer reads as a cancel.
const usable = async (answer: Promise<string>): Promise<string> => usablePaths([await answer])[0] ?? '';

export const selectFile = (title: string): Promise<string> => usable(native.selectFile(title));
export const selectFolder = (title: string): Promise<string> => usable(native.selectFolder(title));
export const saveFile = (title: string, defaultName: string): Promise<string> => usable(native.saveFile(title, defaultName));
export const chooseLogoFile = (): Promise<string> => usable(native.chooseLogoFile());
export const selectFiles = async (title: string): Promise<string[]> => usablePaths(await native.selectFiles(title));

export const dialogFailed = 'Unable to open the file dialog';

export async function withDialog<T>(open: () => Promise<T>, onError: (text: string) => void): Promise<T | null> {
  try {
    return await open();
  } catch (err) {
    onError(`${dialogFailed}: ${errorText(err, 'no answer')}`);
    return null;
  }
}

// Hands what was chosen to `use`; an empty answer is a cancel.
export async function pick<T extends string | string[]>(
  open: () => Promise<T>,
  error: Signal<string>,
  use: (chosen: T) => void,
): Promise<void> {
  const chosen = await withDialog(open, (text) => (error.value = text));
  if (chosen !== null && chosen.length > 0) use(chosen);
}

// Puts the chosen path in `into`.
export const pickInto = (into: Signal<string>, open: () => Promise<string>, error: Signal<string>): Promise<void> =>
  pick(open, error, (chosen) => (into.value = chosen));
