// The Archive view's words: finding classes, folder states, schedules,
// history titles and the verdict over several checked folders. Pure, so the
// unit tests can hold every sentence to its exact form.

import type { ArchiveCounts, HistoryRecord, Schedule, WatchedFolder } from '../../api/archive';
import { openFindings, type ArchiveOutcome } from '../../lib/archive';
import { formatCount, formatTime } from '../../lib/formats';
import { fitName, shownName, shownText } from '../../lib/names';

export interface FindingClass {
  id: string;
  label: string;
  explanation: string;
  decidable: boolean;
  // Where the class is counted in the backend's counts.
  key: keyof ArchiveCounts;
  count: (c: ArchiveCounts | undefined) => number;
}

const classes: Array<Omit<FindingClass, 'count'>> = [
  {
    id: 'possibly_corrupted',
    label: 'Possibly corrupted',
    explanation:
      'The content changed although the size and modified date did not. This is what silent disk damage looks like.',
    decidable: true,
    key: 'possiblyCorrupted',
  },
  {
    id: 'missing',
    label: 'Missing',
    explanation: 'These files are in the record but are no longer in the folder.',
    decidable: true,
    key: 'missing',
  },
  {
    id: 'changed',
    label: 'Changed',
    explanation:
      'The size or modified date changed along with the content, so somebody edited or replaced these files.',
    decidable: true,
    key: 'changed',
  },
  {
    id: 'moved',
    label: 'Moved or renamed',
    explanation: 'A file disappeared from one place and a file with the same content appeared in another.',
    decidable: true,
    key: 'moved',
  },
  {
    id: 'new',
    label: 'New',
    explanation: 'These files are in the folder but not in the record yet.',
    decidable: true,
    key: 'new',
  },
  {
    id: 'unreadable',
    label: 'Could not be read',
    explanation: 'These files are there but could not be read, so they were not checked.',
    decidable: false,
    key: 'unreadable',
  },
  {
    id: 'online_only',
    label: 'Online only, not checked',
    explanation:
      'These are cloud placeholders whose content is not on this computer. They were not downloaded or checked.',
    decidable: false,
    key: 'onlineOnly',
  },
  {
    id: 'link',
    label: 'Links, not followed',
    explanation: 'Shortcuts to other places (symbolic links) are not followed.',
    decidable: false,
    key: 'links',
  },
];

export const findingClasses: FindingClass[] = classes.map((c) => ({
  ...c,
  count: (counts: ArchiveCounts | undefined) => counts?.[c.key] ?? 0,
}));

export function findingClass(id: string): FindingClass | undefined {
  return findingClasses.find((c) => c.id === id);
}

// The classes the findings view lists for a filter: every class with
// findings for "all", else the one chosen when it has any.
export function shownClasses(counts: ArchiveCounts | undefined, filter: string): FindingClass[] {
  return findingClasses.filter((c) => c.count(counts) > 0 && (filter === 'all' || c.id === filter));
}

// The filter buttons: "All" with the open findings, then each class with findings.
export function classFilters(counts: ArchiveCounts | undefined): Array<{ id: string; label: string; count: number }> {
  const all = findingClasses.reduce((n, c) => n + c.count(counts), 0);
  return [
    { id: 'all', label: 'All', count: all },
    ...findingClasses.filter((c) => c.count(counts) > 0).map((c) => ({ id: c.id, label: c.label, count: c.count(counts) })),
  ];
}

export const firstOfClass = 10;
export const pageSize = 50;

export interface FolderState {
  label: string;
  tone: 'danger' | 'warning' | 'info' | 'success' | 'muted';
  detail?: string;
}

function isIncomplete(verdict: string | undefined, complete: boolean | undefined): boolean {
  return verdict === 'incomplete' || (verdict !== 'not_available' && complete === false);
}

// The state of a folder in the list and the header: the first that applies.
export function folderState(f: WatchedFolder, checkingHere: boolean): FolderState {
  if (checkingHere) return { label: 'Checking now', tone: 'info' };
  const running = f.running;
  if (running) {
    const where = [running.via, running.by].filter(Boolean).join(', ');
    return { label: 'A check is running', tone: 'info', detail: [formatTime(running.since), where].filter(Boolean).join(' · ') };
  }
  if (f.problem) return { label: 'Cannot be checked', tone: 'danger', detail: f.problem };
  if ((f.open?.possiblyCorrupted ?? 0) > 0) return { label: 'Possibly corrupted', tone: 'danger' };
  if (openFindings(f.open) > 0) return { label: 'Findings waiting', tone: 'warning' };
  const last = f.lastRan ?? f.lastCheck;
  if (last?.verdict === 'not_available') return { label: 'Not connected', tone: 'warning' };
  if (last && isIncomplete(last.verdict, last.complete)) {
    return { label: 'Incomplete', tone: 'warning', detail: 'This is not a clean result.' };
  }
  if (f.interrupted) return { label: 'Did not finish', tone: 'warning' };
  if (f.overdue) return { label: 'Overdue', tone: 'warning' };
  if (last?.verdict === 'clean') return { label: 'Clean', tone: 'success' };
  if (f.lastCheck || f.lastRan) return { label: 'Nothing waiting', tone: 'success', detail: 'Every finding has been decided.' };
  return {
    label: 'Never checked',
    tone: 'muted',
    detail: 'Check it once to see that the record and the folder agree.',
  };
}

export const defaultTime = '02:00';
export const weekdays = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];

export function scheduleText(s: Schedule | undefined | null): string {
  const at = s?.at || defaultTime;
  switch (s?.every) {
    case 'day':
      return `Every day at ${at}`;
    case 'week':
      return `Every ${weekdays[s.weekday ?? 0] ?? `weekday ${s.weekday}`} at ${at}`;
    case 'month':
      return `On day ${s.day ?? 1} of every month at ${at}`;
    default:
      return 'No schedule';
  }
}

export function hasSchedule(s: Schedule | undefined | null): boolean {
  return s?.every === 'day' || s?.every === 'week' || s?.every === 'month';
}

// What the schedule editor holds, whether or not the switch is on.
export interface ScheduleDraft {
  on: boolean;
  every: 'day' | 'week' | 'month';
  at: string;
  weekday: number;
  day: number;
}

export function draftOf(s: Schedule | undefined | null): ScheduleDraft {
  const every = s?.every === 'week' || s?.every === 'month' ? s.every : 'day';
  return {
    on: hasSchedule(s),
    every,
    at: s?.at || defaultTime,
    weekday: s?.weekday ?? 1,
    day: s?.day ?? 1,
  };
}

// The schedule a draft saves: empty when switched off, else only the fields
// its rhythm uses.
export function scheduleOf(d: ScheduleDraft): Schedule {
  if (!d.on) return {};
  const s: Schedule = { every: d.every, at: d.at };
  if (d.every === 'week') s.weekday = d.weekday;
  if (d.every === 'month') s.day = d.day;
  return s;
}

function sameSchedule(a: Schedule, b: Schedule): boolean {
  return (
    (a.every ?? '') === (b.every ?? '') &&
    (a.every ? (a.at || defaultTime) === (b.at || defaultTime) : true) &&
    (a.every === 'week' ? (a.weekday ?? 0) === (b.weekday ?? 0) : true) &&
    (a.every === 'month' ? (a.day ?? 0) === (b.day ?? 0) : true)
  );
}

// "Save schedule" is offered only when the draft differs from what is saved.
export function scheduleChanged(saved: Schedule | undefined | null, draft: ScheduleDraft): boolean {
  const current: Schedule = hasSchedule(saved) ? { ...saved } : {};
  return !sameSchedule(current, scheduleOf(draft));
}

export function taskStateWords(state: string | undefined): string {
  switch (state) {
    case 'ready':
      return 'ready';
    case 'disabled':
      return 'turned off';
    case 'running':
      return 'running now';
    default:
      return state ?? '';
  }
}

export const taskNote =
  'Scheduled checks run only while you are signed in. A check missed while you were signed out runs at the next sign-in.';

export const noTaskText =
  'The systemd user timer has no entry for this folder, so the check will not start on its own.';

export function scheduleSavedText(name: string, s: Schedule): string {
  return hasSchedule(s)
    ? `Schedule saved for ${shownName(name)}: ${scheduleText(s)}.`
    : `The scheduled check of ${shownName(name)} is off and its systemd user timer was removed.`;
}

// The trigger of a finished check in words.
export function triggerWords(trigger: string | undefined): string {
  switch (trigger) {
    case 'scheduled':
      return 'Scheduled check';
    case 'command line':
      return 'Checked from the command line';
    default:
      return 'Checked from the app';
  }
}

function verdictWords(verdict: string | undefined, complete: boolean | undefined): string {
  if (verdict === 'clean') return 'all good';
  if (verdict === 'findings') return 'problems found';
  if (verdict === 'not_available') return 'drive not connected';
  return complete === false || verdict === 'incomplete' ? 'incomplete' : verdict ?? '';
}

function recordPaths(r: HistoryRecord): string[] {
  if (r.paths && r.paths.length > 0) return r.paths;
  const up = (r.upserts ?? []).map((e) => e.p ?? '').filter(Boolean);
  return [...up, ...(r.deletes ?? []).filter((p) => !up.includes(p))];
}

// A history record's title, with who did it when the record names them.
export function historyTitle(r: HistoryRecord): string {
  let title: string;
  const files = (n: number) => formatCount(n, 'file', 'files');
  switch (r.kind) {
    case 'baseline_created':
      title = 'Record made';
      break;
    case 'check_finished':
      title = `${triggerWords(r.check?.trigger)}: ${verdictWords(r.check?.verdict, r.check?.complete)}`;
      break;
    case 'accept':
      title = `Accepted ${files(recordPaths(r).length)}`;
      break;
    case 'accept_folder': {
      const under = r.paths?.[0] ?? '';
      title = `Accepted everything ${under ? `under ${shownName(under)}` : 'in the folder'}`;
      break;
    }
    case 'accept_move':
      title = 'Accepted a move';
      break;
    case 'unwatch':
      title = `Stopped watching ${files(r.paths?.length ?? 0)}`;
      break;
    case 'exclude':
      title = 'Changed the exclusions';
      break;
    case 'schedule':
      title = 'Changed the schedule';
      break;
    case 'mhl_generation':
      title = 'Added an ASC MHL generation';
      break;
    default:
      title = r.kind ?? '';
  }
  return r.by ? `${title} by ${shownText(r.by)}` : title;
}

// The line under a history title.
export function historyDetail(r: HistoryRecord): string {
  if (r.kind === 'check_finished') return shownText(r.check?.message ?? '');
  if (r.kind === 'exclude') {
    const p = r.patterns ?? [];
    return p.length > 0 ? `Left out: ${p.map(shownName).join(', ')}` : 'Nothing is left out.';
  }
  if (r.kind === 'accept' || r.kind === 'unwatch' || r.kind === 'accept_move') {
    const paths = recordPaths(r);
    const shown = paths.slice(0, 5).map(shownName).join(', ');
    return paths.length > 5 ? `${shown} and ${paths.length - 5} more` : shown;
  }
  return shownText(r.note ?? '');
}

// The history without the records that only say a check began.
export function shownHistory(records: HistoryRecord[]): HistoryRecord[] {
  return records
    .filter((r) => r.kind !== 'check_started')
    .sort((a, b) => (b.seq ?? 0) - (a.seq ?? 0) || String(b.time ?? '').localeCompare(String(a.time ?? '')));
}

const toneRank = { danger: 0, warning: 1, info: 2, success: 3 } as const;

// The one verdict over a run's outcomes: the worst first.
export function outcomesVerdict(outcomes: ArchiveOutcome[]): { tone: ArchiveOutcome['tone']; text: string } | null {
  if (outcomes.length === 0) return null;
  const worst = [...outcomes].sort((a, b) => toneRank[a.tone] - toneRank[b.tone])[0]!;
  if (outcomes.length === 1) return { tone: worst.tone, text: worst.text };
  const folders = formatCount(outcomes.length, 'folder', 'folders');
  if (outcomes.every((o) => o.tone === 'success')) return { tone: 'success', text: `All ${folders} checked are clean.` };
  const needing = outcomes.filter((o) => o.tone !== 'success').length;
  return { tone: worst.tone, text: `Checked ${folders}. ${needing === 1 ? '1 needs' : `${needing} need`} a look.` };
}

export function phaseWords(phase: string | undefined, cancelRequested: boolean): string {
  if (cancelRequested) return 'Stopping';
  switch (phase) {
    case 'counting':
      return 'Counting files';
    case 'hashing':
    case 'checking':
      return 'Reading files';
    case 'matching':
      return 'Looking for moved files';
    case 'done':
      return 'Finishing';
    default:
      return 'Starting';
  }
}

export function jobTitle(kind: string, name: string): string {
  if (kind === 'add') return `Recording the files in ${shownName(name)}`;
  if (kind === 'rebuild') return `Recording ${shownName(name)} again`;
  return `Checking ${shownName(name)}`;
}

export function cancelNote(kind: string): string {
  if (kind === 'add') return 'Cancelling leaves nothing behind: the folder is not added.';
  if (kind === 'rebuild') return 'Cancelling keeps the previous record.';
  return 'Cancelling stops the check. It is recorded as incomplete, not as a clean result.';
}

// The name offered for a folder: its last path element, cut to what the
// name rule accepts.
export function nameFromRoot(root: string): string {
  // Only "/" separates path elements here; a backslash is part of a name.
  const parts = root.replace(/\/+$/, '').split('/');
  return fitName(parts[parts.length - 1] ?? '');
}

// The exclusion patterns of a text box: one per line, blank lines dropped.
export function patternLines(text: string): string[] {
  return text
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter((l) => l !== '');
}

// Why a pattern cannot be added, or '' when it can.
export function patternProblem(pattern: string, list: string[]): string {
  const p = pattern.trim();
  if (p === '') return 'Type a pattern first, for example *.tmp.';
  if (list.includes(p)) return 'That pattern is already in the list.';
  return '';
}
