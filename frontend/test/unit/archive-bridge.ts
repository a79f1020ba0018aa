// A stand-in backend for the archive tests: installed as the page's bridge,
// it answers each call by the test's function and keeps the calls in order.

import type { ConfirmOptions } from '../../src/components/Dialog';
import type { Bridge } from '../../src/lib/transport';
import { notices } from '../../src/lib/notices';

export interface Call {
  method: string;
  args: unknown[];
}

export type Answer = (method: string, args: unknown[]) => unknown;

// `missing` names methods the backend does not have.
export function fakeBackend(answer: Answer, missing: readonly string[] = []): Call[] {
  const calls: Call[] = [];
  const bridge: Bridge = {
    call: async (method, args) => {
      calls.push({ method, args });
      return answer(method, args);
    },
    on: () => {},
    has: (method) => !missing.includes(method),
  };
  (globalThis as unknown as { window: unknown }).window = { tallyvane: bridge, location: { search: '' } };
  return calls;
}

// The methods called, without the overview reads that follow most actions.
export function methods(calls: Call[]): string[] {
  return calls.map((c) => c.method).filter((m) => m !== 'ArchiveFolders');
}

// The notices raised so far, taken off the strip so no fade timer is left.
export function takeNotices(): string[] {
  const texts = notices.list.value.map((n) => n.text);
  for (const n of notices.list.value) notices.withdraw(n.id);
  return texts;
}

// A promise the test settles when it wants.
export function held<T>(): { promise: Promise<T>; settle: (value: T) => void } {
  let settle: (value: T) => void = () => {};
  const promise = new Promise<T>((resolve) => (settle = resolve));
  return { promise, settle };
}

// Lets answers already given reach the state.
export const settled = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

// The operator's side of the confirmation dialogs: what was asked, and the
// answer the test sets with `answer.yes`.
export function operator() {
  const asked: ConfirmOptions[] = [];
  const answer = { yes: false };
  const ask = async (o: ConfirmOptions) => {
    asked.push(o);
    return answer.yes;
  };
  return { asked, answer, ask };
}
