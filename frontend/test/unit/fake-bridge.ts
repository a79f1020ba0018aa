import type { Bridge } from '../../src/lib/transport';

export type Script = Record<string, (...args: unknown[]) => unknown>;

// A bridge on `window.tallyvane` that offers only the methods of `script`
// and records every call; an answer that throws fails the call.
export function installBridge(script: Script): Array<[string, unknown[]]> {
  const calls: Array<[string, unknown[]]> = [];
  const bridge: Bridge = {
    call: async (method, args) => {
      calls.push([method, args]);
      const answer = script[method];
      if (!answer) throw new Error(`unknown method: ${method}`);
      return answer(...args);
    },
    on: () => {},
    has: (method) => method in script,
  };
  (globalThis as unknown as { window: unknown }).window = { tallyvane: bridge, location: { search: '' } };
  return calls;
}

// The page opened outside the desktop program: no bridge at all.
export function removeBridge(): void {
  (globalThis as unknown as { window: unknown }).window = { location: { search: '' } };
}
