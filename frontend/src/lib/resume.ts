// What the page keeps across a reload of itself (a person pressing F5, or
// the web view restarting its page): the ids of the work it follows, so a
// page that loads again finds that work and shows it, running or ended.
// Session storage lives as long as the window, not longer; where it cannot
// be used the page still finds running work through ActiveJobs.

// Set once the page is on its way out. The calls it still waits for fail as
// it goes, and what it would conclude from that is not so: what it keeps
// stays as the page that loads next must find it, and it starts no more work.
let goingAway = false;
if (typeof window !== 'undefined' && typeof window.addEventListener === 'function') {
  window.addEventListener('beforeunload', () => (goingAway = true));
  window.addEventListener('pagehide', () => (goingAway = true));
  window.addEventListener('pageshow', () => (goingAway = false));
}

export function leaving(): boolean {
  return goingAway;
}

function store(): Storage | null {
  try {
    return typeof sessionStorage === 'undefined' ? null : sessionStorage;
  } catch {
    return null;
  }
}

export function remember(key: string, value: unknown): void {
  if (goingAway) return;
  try {
    store()?.setItem(`tallyvane:${key}`, JSON.stringify(value));
  } catch {
    // Full or refused storage only costs the resumption after a reload.
  }
}

export function recall<T>(key: string): T | null {
  try {
    const text = store()?.getItem(`tallyvane:${key}`);
    return text ? (JSON.parse(text) as T) : null;
  } catch {
    return null;
  }
}

export function forget(key: string): void {
  if (goingAway) return;
  try {
    store()?.removeItem(`tallyvane:${key}`);
  } catch {
    // As above.
  }
}
