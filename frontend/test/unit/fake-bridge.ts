import type { Bridge } from '../../src/lib/transport';

export type Answer = (...args: unknown[]) => unknown;
export type Script = Record<string, Answer>;

// Puts a backend of the test's own on `window.tallyvane`: each method answers
// as its entry in `answers` says (a thrown error is a failed call), a method
// without an entry is unknown, as the dispatcher says it, and every call is
// recorded in `calls`. With `announces`, the bridge also says which methods it
// has, as the desktop window's does.
function install(answers: Script, calls: Array<[string, unknown[]]>, announces: boolean): void {
  const bridge: Bridge = {
    call: async (method, args) => {
      calls.push([method, args]);
      const answer = answers[method];
      if (!answer) throw new Error(`unknown method: ${method}`);
      return answer(...args);
    },
    on: () => {},
  };
  if (announces) bridge.has = (method) => method in answers;
  (globalThis as unknown as { window: unknown }).window = { tallyvane: bridge, location: { search: '' } };
}

// A backend whose answers the test fills in after installing it.
export function fakeBridge() {
  const answers: Script = {};
  const calls: Array<[string, unknown[]]> = [];
  install(answers, calls, false);
  const called = (method: string) => calls.filter(([m]) => m === method).map(([, args]) => args);
  return { answers, calls, called };
}

// A backend that offers only the methods of `script`; answers the calls made.
export function installBridge(script: Script): Array<[string, unknown[]]> {
  const calls: Array<[string, unknown[]]> = [];
  install(script, calls, true);
  return calls;
}

// The page opened outside the desktop program: no bridge at all.
export function removeBridge(): void {
  (globalThis as unknown as { window: unknown }).window = { location: { search: '' } };
}

// Lets the answers already given reach their callers.
export const settle = () => new Promise<void>((resolve) => setImmediate(resolve));

// A session storage of the page's own, as the browser keeps it across a reload.
export function sessionStore(): Map<string, string> {
  const kept = new Map<string, string>();
  (globalThis as { sessionStorage?: unknown }).sessionStorage = {
    getItem: (k: string) => kept.get(k) ?? null,
    setItem: (k: string, v: string) => void kept.set(k, v),
    removeItem: (k: string) => void kept.delete(k),
  };
  return kept;
}

// Answers as the backend writes them.
export const at = '2026-12-15T10:00:00.000000Z';
export const later = '2026-12-15T10:01:05.000000Z';

export const runningQueue = (id = 'q1') => ({
  id,
  state: 'running',
  cancelRequested: false,
  stopAfterCurrent: false,
  current: 0,
  progress: {
    phase: 'copying',
    path: '/m/A001/CLIPS/C001.MOV',
    filesTotal: 3,
    filesDone: 1,
    bytesTotal: 3000,
    bytesRead: 1000,
    workTotal: 9000,
    workDone: 2000,
    percent: 22.5,
    destinations: [{ root: '/b1', bytesWritten: 1000, bytesVerified: 0, failed: 0 }],
    bytesPerSecond: 5000000,
    // Not known yet: the backend writes a figure it cannot tell as null.
    secondsRemaining: null,
    elapsedSeconds: 0.2,
    job: 1,
    jobs: 1,
  },
  jobs: [{ index: 0, name: 'A001', sources: ['/m/A001'], state: 'running', reports: [], startedAt: at }],
  reportFolder: '/r',
  startedAt: at,
});

export const finishedQueue = (id = 'q1') => ({
  id,
  state: 'finished',
  cancelRequested: false,
  stopAfterCurrent: false,
  current: -1,
  jobs: [
    {
      index: 0,
      name: 'A001',
      sources: ['/m/A001'],
      state: 'verified',
      result: {
        sources: ['/m/A001'],
        destinations: [
          {
            root: '/b1',
            copied: 3,
            alreadyThere: 0,
            verified: 3,
            failed: 0,
            mhlGenerations: ['/b1/A001/ascmhl/0001_A001_2026-12-15_100000Z.mhl'],
            readBackCached: 0,
          },
        ],
        algorithms: ['xxh64'],
        files: 3,
        bytes: 3000,
        plannedFiles: 3,
        plannedBytes: 3000,
        issues: null,
        skipped: null,
        startedAt: at,
        completedAt: later,
        valid: true,
        records: null,
        folders: [{ source: '/m/A001', name: 'A001' }],
      },
      verdict: { outcome: 'passed', word: 'PASSED', headline: 'Every copy was read back and matches the card.' },
      reports: ['/r/A001.pdf', '/r/A001.txt'],
      startedAt: at,
      completedAt: later,
    },
  ],
  summary: {
    jobs: 1,
    verified: 1,
    problems: 0,
    failed: 0,
    canceled: 0,
    notRun: 0,
    files: 3,
    bytes: 3000,
    startedAt: at,
    completedAt: later,
    valid: true,
  },
  reportFolder: '/r',
  startedAt: at,
  completedAt: later,
});

export const copyCheckAnswer = (ok = true) => ({
  ok,
  problems: ok ? [] : ['Backup is 2.0 kB short.'],
  notes: [],
  files: 3,
  bytes: 3000,
  destinations: [
    {
      root: '/b1',
      volumeRoot: '/b1',
      freeBytes: 1000000,
      totalBytes: 2000000,
      neededBytes: 3000,
      shortBytes: 0,
      existingFiles: 0,
      writable: true,
      systemDrive: false,
    },
  ],
  cards: [{ index: 0, name: 'A001', files: 3, bytes: 3000, folders: ['/m/A001'], unreadable: 0 }],
});

export const previewAnswer = () => ({
  cards: [
    {
      index: 0,
      name: 'A001',
      folders: [
        {
          source: '/m/A001',
          name: 'A001',
          wanted: 'A001',
          singleFile: false,
          destinations: [{ destination: '/b1', path: '/b1/A001', state: 'new' }],
        },
      ],
    },
  ],
});

export const driveAnswer = (root: string, extra: Record<string, unknown> = {}) => ({
  root,
  label: '',
  fileSystem: 'exfat',
  totalBytes: 64000000000,
  freeBytes: 1000000000,
  type: 'removable',
  removable: true,
  system: false,
  ready: true,
  ...extra,
});

export const presetAnswer = (id: string, name: string) => ({
  id,
  name,
  details: { project: 'P', client: '', operator: '', note: '' },
  namingTemplate: 'label',
  failOnConflict: false,
  algorithms: ['xxh64'],
  writeMhl: true,
  reportFolder: '',
});
