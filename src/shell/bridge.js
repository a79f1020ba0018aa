// The page's one door to the native side, put in place before any page
// script runs. Calls travel as JSON text through the script message handler
// and come back as {"result": ...} or {"error": "..."}; events arrive through
// _emit, which the native side evaluates on the page.
(() => {
  'use strict';
  if (window.tallyvane) return;
  const port = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tallyvane;
  if (!port) return;
  const listeners = new Map();
  const call = (method, args) => {
    const body = JSON.stringify({ method: String(method), args: Array.isArray(args) ? args : [] });
    return port.postMessage(body).then((text) => {
      const answer = JSON.parse(text);
      if (answer && Object.prototype.hasOwnProperty.call(answer, 'error')) {
        throw new Error(String(answer.error));
      }
      return answer ? answer.result : null;
    });
  };
  const on = (event, callback) => {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name).add(callback);
    return () => { const set = listeners.get(name); if (set) set.delete(callback); };
  };
  const emit = (event, payload) => {
    const set = listeners.get(String(event));
    if (!set) return;
    for (const callback of Array.from(set)) {
      try { callback(payload); } catch (error) { console.error(error); }
    }
  };
  Object.defineProperty(window, 'tallyvane', {
    value: Object.freeze({ call, on, _emit: emit }),
    writable: false,
    configurable: false,
  });
})();
