// The one way the page reaches the native side. In the desktop window the
// shell provides `window.tallyvane`; opened from the test page host, the page
// speaks the host's HTTP bridge with the token from its own address.

export type EventCallback = (payload: unknown) => void;

export interface Bridge {
  call(method: string, args: unknown[]): Promise<unknown>;
  on(event: string, callback: EventCallback): unknown;
  // Optional: a bridge that knows its methods says which exist.
  has?(method: string): boolean;
}

declare global {
  interface Window {
    tallyvane?: Bridge;
  }
}

// The dispatcher answers an unknown name with an error that says so.
export function isUnknownMethodText(text: string): boolean {
  return /^unknown (page )?method\b/i.test(text.trim());
}

export function errorFrom(value: unknown): Error {
  if (value instanceof Error) return value;
  if (typeof value === 'string') return new Error(value);
  if (value !== null && typeof value === 'object' && 'message' in value && typeof value.message === 'string') {
    return new Error(value.message);
  }
  return new Error('');
}

export function httpBridge(token: string, fetcher: typeof fetch = fetch.bind(globalThis)): Bridge {
  let source: EventSource | null = null;
  return {
    async call(method, args) {
      const response = await fetcher('/bridge/call', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Tallyvane-Token': token },
        body: JSON.stringify({ method, args }),
      });
      if (response.status === 403) throw new Error('The page host refused the call: the address lacks its token.');
      let answer: unknown;
      try {
        answer = await response.json();
      } catch {
        throw new Error(`The page host answered ${response.status} without a result.`);
      }
      if (answer === null || typeof answer !== 'object') return null;
      if ('error' in answer && answer.error !== undefined && answer.error !== null) throw errorFrom(answer.error);
      return 'result' in answer && answer.result !== undefined ? answer.result : null;
    },
    on(event, callback) {
      source ??= new EventSource(`/bridge/events?token=${encodeURIComponent(token)}`);
      const listener = (e: Event) => {
        const data = (e as MessageEvent).data;
        let payload: unknown = null;
        try {
          payload = typeof data === 'string' && data !== '' ? JSON.parse(data) : null;
        } catch {
          payload = null;
        }
        callback(payload);
      };
      source.addEventListener(event, listener);
      return () => source?.removeEventListener(event, listener);
    },
  };
}

let cachedHttp: Bridge | null = null;

// Looked up on every use, so a bridge installed (or hidden) later counts.
export function currentBridge(): Bridge | null {
  if (typeof window === 'undefined') return null;
  const native = window.tallyvane;
  if (native && typeof native.call === 'function') return native;
  if (cachedHttp) return cachedHttp;
  const token = new URLSearchParams(window.location.search).get('token');
  if (!token || typeof fetch !== 'function') return null;
  cachedHttp = httpBridge(token);
  return cachedHttp;
}

export function hasMethod(method: string, bridge: Bridge | null = currentBridge()): boolean {
  if (!bridge) return false;
  return bridge.has ? bridge.has(method) : true;
}

// Subscribes to a backend event; answers false when no bridge carries events.
export function onBackendEvent(event: string, callback: EventCallback): boolean {
  const bridge = currentBridge();
  if (!bridge || typeof bridge.on !== 'function') return false;
  bridge.on(event, callback);
  return true;
}
