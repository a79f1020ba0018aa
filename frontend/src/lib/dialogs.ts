// Running the native file dialogs from a screen's actions: a failure is
// shown as the panel's error, a cancel changes nothing.

import type { Signal } from '@preact/signals';
import { errorText } from '../api/call';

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
