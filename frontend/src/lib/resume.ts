// What the page keeps across a reload of itself (a person pressing F5, or
// the web view restarting its page): the ids of the work it follows, so a
// page that loads again finds that work and shows it, running or ended.
// Session storage lives as long as the window, not longer; where it cannot
// be used the page still finds running work through ActiveJobs.

function store(): Storage | null {
  try {
    return typeof sessionStorage === 'undefined' ? null : sessionStorage;
  } catch {
    return null;
  }
}

export function remember(key: string, value: unknown): void {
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
  try {
    store()?.removeItem(`tallyvane:${key}`);
  } catch {
    // As above.
  }
}
