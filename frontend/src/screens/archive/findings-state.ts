// The Findings tab of one open folder: the subfolder and class shown, the
// page read of each class, the decision waiting for its confirmation, and
// the actions that read findings and save decisions. Findings are read a
// page at a time: a folder can have many thousands.

import { batch, computed, signal } from '@preact/signals';
import {
  type ArchiveCounts,
  archiveAccept,
  archiveAcceptMove,
  archiveAcceptUnder,
  archiveFindings,
  archiveStopWatching,
  type CheckSummary,
  type DecisionResult,
  type Finding,
  type FindingQuery,
  type FindingsPage,
} from '../../api/archive';
import { errorText } from '../../api/call';
import { confirm } from '../../components/Dialog';
import { archiveState } from '../../lib/archive';
import { formatCount } from '../../lib/formats';
import { shownName } from '../../lib/names';
import { notices } from '../../lib/notices';
import { revision, type Ask } from './state';
import { classFilters, findingClasses, pageSize, shownClasses } from './texts';

// One class's page as read: the range shown comes from what was read, so it
// never names the next page while the last one is still on screen.
export interface ClassPage {
  findings: Finding[];
  total: number;
  offset: number;
}

// The in-place confirmation of one decision.
export interface Pending {
  path: string;
  kind: 'accept' | 'move';
  sentence: string;
  label: string;
}

export function pendingFor(f: Finding): Pending {
  switch (f.class) {
    case 'missing':
      return {
        path: f.path,
        kind: 'accept',
        label: 'Take out of record',
        sentence: `${shownName(f.path)} is taken out of the record. Later checks no longer look for it.`,
      };
    case 'new':
      return {
        path: f.path,
        kind: 'accept',
        label: 'Add to record',
        sentence: `${shownName(f.path)} is added to the record as it is now and checked from then on.`,
      };
    case 'moved':
      return {
        path: f.path,
        kind: 'move',
        label: 'Accept move',
        sentence: `${shownName(f.oldPath ?? '')} now lives at ${shownName(f.path)}, keeping the recorded checksum.`,
      };
    default:
      return {
        path: f.path,
        kind: 'accept',
        label: 'Accept file',
        sentence: `The record takes ${shownName(f.path)} as it is now. Later checks compare against its new content.`,
      };
  }
}

const decidableKeys = ['changed', 'possiblyCorrupted', 'missing', 'new', 'moved'] as const;

function query(under: string, extra: FindingQuery): FindingQuery {
  return under ? { under, ...extra } : extra;
}

// What a subfolder entry names: a path inside the folder, without the
// slashes around it (and any blank typed outside them). A name may begin or
// end with a space, so the entry is otherwise kept as typed; one of blanks
// only names no subfolder.
export function subfolderOf(entry: string): string {
  const sub = entry.replace(/^\s*\/+|\/+\s*$/g, '');
  return sub.trim() === '' ? '' : sub;
}

// What tells one check of a folder from another.
export function checkIdentity(check: CheckSummary | undefined): string {
  return check ? `${check.id ?? ''} ${check.finishedAt ?? ''}` : '';
}

export function createFindingsState(folder: { id: string; name: string }, ask: Ask = confirm) {
  const under = signal('');
  const underEntry = signal('');
  const filter = signal('all');
  const offset = signal(0);
  const summary = signal<FindingsPage | null>(null);
  // The open findings by class at or under the subfolder shown: the
  // backend's summary counts the whole folder whatever the subfolder.
  const counts = signal<ArchiveCounts | undefined>(undefined);
  const pages = signal<Record<string, ClassPage>>({});
  const error = signal('');
  const neverChecked = signal(false);
  const pending = signal<Pending | null>(null);
  const decisionError = signal('');
  const includeCorrupted = signal(false);

  const corrupted = computed(() => counts.value?.possiblyCorrupted ?? 0);
  const decidable = computed(() => decidableKeys.reduce((n, k) => n + (counts.value?.[k] ?? 0), 0));

  // Bumped by a decision so the summary is read again.
  let decisions = 0;
  // The folder's last check as the folder list last told it: another check
  // means other findings.
  let check = '';
  // The summary read last and what it was read for: turning a page or
  // choosing a class reads only the findings shown, not the summary again.
  let head: { key: string; page: FindingsPage; counts: ArchiveCounts } | null = null;
  // Only the latest read is shown; an older one still on its way is dropped.
  let latest = 0;

  // Reads what is shown; `lastCheck` (from checkIdentity) when the folder
  // list names the folder's last check.
  async function load(lastCheck?: string): Promise<void> {
    if (lastCheck !== undefined) check = lastCheck;
    const ticket = ++latest;
    const shown = { under: under.value, filter: filter.value, offset: offset.value };
    try {
      const key = JSON.stringify([shown.under, revision.value, decisions, check]);
      if (head?.key !== key) {
        const page = await archiveFindings(folder.id, query(shown.under, { limit: 1 }));
        const under = shown.under ? await countsUnder(shown.under, page.open) : page.open;
        if (ticket !== latest) return;
        head = { key, page, counts: under };
      }
      const top = head;
      const read: Record<string, ClassPage> = {};
      const at = shown.filter === 'all' ? 0 : shown.offset;
      await Promise.all(
        shownClasses(top.counts, shown.filter).map(async (c) => {
          const page = await archiveFindings(folder.id, query(shown.under, { classes: [c.id], offset: at, limit: pageSize }));
          read[c.id] = { findings: page.findings, total: page.total, offset: at };
        }),
      );
      if (ticket !== latest) return;
      batch(() => {
        summary.value = top.page;
        counts.value = top.counts;
        pages.value = read;
        error.value = '';
        neverChecked.value = false;
      });
      // A class whose last finding was decided falls back to the whole list.
      if (shown.filter !== 'all' && !classFilters(top.counts).some((c) => c.id === shown.filter)) {
        await show({ filter: 'all', offset: 0 });
      }
    } catch (err) {
      if (ticket !== latest) return;
      const text = errorText(err, 'no answer');
      batch(() => {
        if (/not been checked/i.test(text)) {
          neverChecked.value = true;
          summary.value = null;
          counts.value = undefined;
          pages.value = {};
          error.value = '';
        } else {
          error.value = `The findings could not be read: ${text}`;
        }
      });
    }
  }

  // Counts each class the whole folder has open findings of at or under
  // the subfolder, so a question about the subfolder counts what it names.
  async function countsUnder(at: string, open: ArchiveCounts | undefined): Promise<ArchiveCounts> {
    const under: ArchiveCounts = {};
    await Promise.all(
      findingClasses
        .filter((c) => c.count(open) > 0)
        .map(async (c) => {
          under[c.key] = (await archiveFindings(folder.id, query(at, { classes: [c.id], limit: 1 }))).total;
        }),
    );
    return under;
  }

  // Changes what is shown and reads it, when anything changed.
  async function show(next: { under?: string; filter?: string; offset?: number }): Promise<void> {
    let changed = false;
    batch(() => {
      if (next.under !== undefined && next.under !== under.value) {
        under.value = next.under;
        changed = true;
      }
      if (next.filter !== undefined && next.filter !== filter.value) {
        filter.value = next.filter;
        changed = true;
      }
      if (next.offset !== undefined && next.offset !== offset.value) {
        offset.value = next.offset;
        changed = true;
      }
    });
    if (changed) await load();
  }

  async function decided(call: () => Promise<DecisionResult>): Promise<void> {
    decisionError.value = '';
    try {
      const answer = await call();
      notices.raise({ tone: 'success', text: answer.message.trim() ? answer.message : `${shownName(folder.name)} updated.` });
      pending.value = null;
      decisions++;
      const reading = load();
      await archiveState.refresh();
      await reading;
    } catch (err) {
      decisionError.value = `That decision could not be saved: ${errorText(err, 'no answer')}`;
    }
  }

  return {
    under,
    underEntry,
    filter,
    offset,
    summary,
    counts,
    pages,
    error,
    neverChecked,
    pending,
    decisionError,
    includeCorrupted,
    corrupted,
    decidable,
    load,

    chooseClass: (id: string) => show({ filter: id, offset: 0 }),
    turnPage: (at: number) => show({ offset: at }),
    limitToSubfolder: () => show({ offset: 0, under: subfolderOf(underEntry.value) }),
    wholeFolder: () => {
      underEntry.value = '';
      return show({ under: '', offset: 0 });
    },

    // Possibly corrupted files are accepted only after a warning; the others
    // are confirmed in place.
    async accept(f: Finding): Promise<void> {
      if (f.class === 'possibly_corrupted') {
        const yes = await ask({
          title: `Accept ${shownName(f.path)} as it is now?`,
          body: 'Its content changed although its size and modified date did not. Accepting makes the damaged content the record, and later checks will not flag it. Restore it from another copy first if you can.',
          confirmLabel: 'Accept as it is now',
          tone: 'danger',
        });
        if (yes) await decided(() => archiveAccept(folder.id, [f.path]));
        return;
      }
      pending.value = pendingFor(f);
    },

    confirmPending: async (): Promise<void> => {
      const p = pending.value;
      if (!p) return;
      await decided(() => (p.kind === 'move' ? archiveAcceptMove(folder.id, p.path) : archiveAccept(folder.id, [p.path])));
    },

    keep: () => {
      pending.value = null;
    },

    async stopWatching(f: Finding): Promise<void> {
      const yes = await ask({
        title: `Stop watching ${shownName(f.path)}?`,
        body: 'The file is left out of every later check. The file itself is not touched.',
        confirmLabel: 'Stop watching',
      });
      if (yes) await decided(() => archiveStopWatching(folder.id, [f.path]));
    },

    async acceptAll(): Promise<void> {
      const bad = corrupted.value;
      const withBad = includeCorrupted.value;
      const at = under.value;
      const count = withBad ? decidable.value : decidable.value - bad;
      const where = at ? `under ${shownName(at)}` : `in ${shownName(folder.name)}`;
      let body =
        count === 1
          ? `1 file ${where} becomes the record as it is now.`
          : `${formatCount(count, 'file', 'files')} ${where} become the record as they are now.`;
      if (bad > 0) {
        body += withBad
          ? ` This includes the ${formatCount(bad, 'possibly corrupted file', 'possibly corrupted files')}: ${bad === 1 ? 'its' : 'their'} damage becomes the record and later checks will not flag it.`
          : ` The ${formatCount(bad, 'possibly corrupted file is left out and stays', 'possibly corrupted files are left out and stay')} open.`;
      }
      const yes = await ask({
        title: `Accept everything ${where}?`,
        body,
        confirmLabel: 'Accept everything',
        tone: withBad && bad > 0 ? 'danger' : 'default',
      });
      if (yes) await decided(() => archiveAcceptUnder(folder.id, at, withBad));
    },
  };
}

export type FindingsState = ReturnType<typeof createFindingsState>;
