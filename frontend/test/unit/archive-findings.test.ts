import assert from 'node:assert/strict';
import { test } from 'node:test';
import type { Finding, FindingQuery } from '../../src/api/archive';
import { checkIdentity, createFindingsState, subfolderOf } from '../../src/screens/archive/findings-state';
import { revision } from '../../src/screens/archive/state';
import { fakeBackend, held, methods, operator, settled, takeNotices, type Call } from './archive-bridge';

const folder = { id: 'f1', name: 'Footage' };
const countKey: Record<string, string> = {
  possibly_corrupted: 'possiblyCorrupted',
  changed: 'changed',
  missing: 'missing',
  new: 'new',
  moved: 'moved',
};

// A folder's open findings, answered the way the backend pages them: the
// counts by class are those of the whole folder, whatever the query.
function findingsOf(found: Finding[]) {
  return (q: FindingQuery) => {
    const inside = found.filter((f) => !q.under || f.path.startsWith(`${q.under}/`));
    const open: Record<string, number> = {};
    for (const f of found) open[countKey[f.class]!] = (open[countKey[f.class]!] ?? 0) + 1;
    const chosen = q.classes ? inside.filter((f) => q.classes!.includes(f.class)) : inside;
    const from = q.offset ?? 0;
    return {
      check: { verdict: 'findings', finishedAt: '2026-12-01T10:00:00Z', files: 500, message: 'Problems found.' },
      findings: chosen.slice(from, from + (q.limit ?? chosen.length)),
      total: chosen.length,
      open,
    };
  };
}

const many = (cls: string, n: number, dir = 'Day 1'): Finding[] =>
  Array.from({ length: n }, (_, i) => ({ class: cls, path: `${dir}/${cls}-${String(i).padStart(3, '0')}.mov`, detail: '' }));

function backendOf(found: Finding[], decisions: Record<string, (args: unknown[]) => unknown> = {}): Call[] {
  const read = findingsOf(found);
  return fakeBackend((method, args) => {
    if (method === 'ArchiveFindings') return read(args[1] as FindingQuery);
    if (method === 'ArchiveFolders') return { folders: [], overdue: 0 };
    const decide = decisions[method];
    if (decide) return decide(args);
    throw new Error(`unexpected ${method}`);
  });
}

const queries = (calls: Call[]) => calls.filter((c) => c.method === 'ArchiveFindings').map((c) => c.args[1]);

test('findings: the summary once, then a page per class; a class, a page or a subfolder reads just what is shown', async () => {
  const found = [...many('changed', 3), ...many('missing', 60), ...many('new', 2, 'Day 2')];
  const calls = backendOf(found);
  const s = createFindingsState(folder);
  await s.load();
  assert.deepEqual(queries(calls), [
    { limit: 1 },
    { classes: ['missing'], offset: 0, limit: 50 },
    { classes: ['changed'], offset: 0, limit: 50 },
    { classes: ['new'], offset: 0, limit: 50 },
  ]);
  assert.equal(s.summary.value?.check?.message, 'Problems found.');
  assert.deepEqual(
    Object.entries(s.pages.value).map(([c, p]) => [c, p.findings.length, p.total, p.offset]),
    [
      ['missing', 50, 60, 0],
      ['changed', 3, 3, 0],
      ['new', 2, 2, 0],
    ],
  );
  assert.equal(s.decidable.value, 65);

  const steps: Array<[string, () => Promise<void>, unknown[], [string, string, number]]> = [
    ['a class', () => s.chooseClass('missing'), [{ classes: ['missing'], offset: 0, limit: 50 }], ['missing', '', 0]],
    ['the next page', () => s.turnPage(50), [{ classes: ['missing'], offset: 50, limit: 50 }], ['missing', '', 50]],
    ['the same page again', () => s.turnPage(50), [], ['missing', '', 50]],
    ['all', () => s.chooseClass('all'), [
      { classes: ['missing'], offset: 0, limit: 50 },
      { classes: ['changed'], offset: 0, limit: 50 },
      { classes: ['new'], offset: 0, limit: 50 },
    ], ['all', '', 0]],
    [
      'a subfolder',
      () => {
        s.underEntry.value = ' /Day 2/ ';
        return s.limitToSubfolder();
      },
      [
        { under: 'Day 2', limit: 1 },
        // Each class the folder has findings of, counted under the subfolder.
        { under: 'Day 2', classes: ['missing'], limit: 1 },
        { under: 'Day 2', classes: ['changed'], limit: 1 },
        { under: 'Day 2', classes: ['new'], limit: 1 },
        { under: 'Day 2', classes: ['new'], offset: 0, limit: 50 },
      ],
      ['all', 'Day 2', 0],
    ],
    ['the whole folder', () => s.wholeFolder(), [
      { limit: 1 },
      { classes: ['missing'], offset: 0, limit: 50 },
      { classes: ['changed'], offset: 0, limit: 50 },
      { classes: ['new'], offset: 0, limit: 50 },
    ], ['all', '', 0]],
  ];
  for (const [what, step, asked, [filter, under, offset]] of steps) {
    const before = calls.length;
    await step();
    assert.deepEqual(queries(calls.slice(before)), asked, what);
    assert.deepEqual([s.filter.value, s.under.value, s.offset.value], [filter, under, offset], what);
  }
  assert.equal(s.underEntry.value, '');
  assert.equal(s.pages.value.missing?.offset, 0);

  // Another part of the view changed the folder: the summary is read again.
  const before = calls.length;
  revision.value += 1;
  await s.load();
  assert.deepEqual(queries(calls.slice(before))[0], { limit: 1 });
});

test('findings: a read overtaken by a newer one is dropped', async () => {
  const read = findingsOf(many('missing', 120));
  const waiting: Array<{ q: FindingQuery; settle: (v: unknown) => void }> = [];
  fakeBackend((method, args) => {
    const q = args[1] as FindingQuery;
    if (method !== 'ArchiveFindings' || q.limit === 1 || q.offset === 0) return read(q);
    const h = held<unknown>();
    waiting.push({ q, settle: h.settle });
    return h.promise;
  });
  const s = createFindingsState(folder);
  await s.chooseClass('missing');
  const first = s.turnPage(50);
  const second = s.turnPage(100);
  await settled();
  assert.deepEqual(
    waiting.map((w) => w.q.offset),
    [50, 100],
  );
  // The older answer arrives last and changes nothing.
  waiting[1]!.settle(read(waiting[1]!.q));
  await second;
  waiting[0]!.settle(read(waiting[0]!.q));
  await first;
  assert.equal(s.pages.value.missing?.offset, 100);
  assert.equal(s.pages.value.missing?.findings.length, 20);
  assert.equal(s.offset.value, 100);
});

test('findings: a folder never checked says so; failures and unreadable answers show on the tab', async () => {
  const cases: Array<[string, () => unknown, string[], { error: string; neverChecked: boolean }]> = [
    ['never checked', () => Promise.reject(new Error('Footage has not been checked yet')), [], { error: '', neverChecked: true }],
    ['a failure', () => Promise.reject(new Error('the store is locked')), [], { error: 'The findings could not be read: the store is locked', neverChecked: false }],
    ['no backend', () => null, ['ArchiveFindings'], { error: 'The findings could not be read: no answer', neverChecked: false }],
    [
      'findings of the wrong shape',
      () => ({ check: null, findings: [{ class: 'missing' }], total: 1, open: {} }),
      [],
      {
        error: 'The findings could not be read: The app sent an answer this page cannot read (ArchiveFindings: findings[0].path is not a text).',
        neverChecked: false,
      },
    ],
    [
      'no answer at all',
      () => null,
      [],
      {
        error: 'The findings could not be read: The app sent an answer this page cannot read (ArchiveFindings: the answer is not an object).',
        neverChecked: false,
      },
    ],
    [
      'a count that is not a number',
      () => ({ check: null, findings: [], total: 0, open: { missing: '3' } }),
      [],
      {
        error: 'The findings could not be read: The app sent an answer this page cannot read (ArchiveFindings: open.missing is not a number).',
        neverChecked: false,
      },
    ],
  ];
  for (const [what, answer, missing, want] of cases) {
    fakeBackend(() => answer(), missing);
    const s = createFindingsState(folder);
    await s.load();
    assert.deepEqual({ error: s.error.value, neverChecked: s.neverChecked.value }, want, what);
    assert.equal(s.summary.value, null, what);
  }
});

test('findings: decisions are confirmed in place or asked, saved, and read again', async () => {
  let found: Finding[] = [
    { class: 'changed', path: 'Day 1/a.mov', detail: 'size changed' },
    { class: 'moved', path: 'Day 2/b.mov', oldPath: 'Day 1/b.mov', detail: '' },
    { class: 'possibly_corrupted', path: 'Day 1/c.mov', detail: '' },
    { class: 'missing', path: 'Day 1/d.mov', detail: '' },
  ];
  const drop = (paths: string[]) => (found = found.filter((f) => !paths.includes(f.path)));
  let refuse = '';
  let message = 'Accepted 1 file.';
  const decide = (paths: (args: unknown[]) => string[]) => (args: unknown[]) => {
    if (refuse) throw new Error(refuse);
    drop(paths(args));
    return { accepted: 1, message };
  };
  const read = (q: FindingQuery) => findingsOf(found)(q);
  const calls = fakeBackend((method, args) => {
    if (method === 'ArchiveFindings') return read(args[1] as FindingQuery);
    if (method === 'ArchiveFolders') return { folders: [], overdue: 0 };
    if (method === 'ArchiveAccept' || method === 'ArchiveStopWatching') return decide((a) => a[1] as string[])(args);
    if (method === 'ArchiveAcceptMove') return decide((a) => [a[1] as string])(args);
    throw new Error(`unexpected ${method}`);
  });
  const { asked, answer, ask } = operator();
  const s = createFindingsState(folder, ask);
  await s.load();
  const f = (path: string) => found.find((x) => x.path === path)!;
  // Read through a function: the assertions below narrow a plain read.
  const pending = () => s.pending.value;

  // A changed file: the sentence in place, then saved.
  await s.accept(f('Day 1/a.mov'));
  assert.deepEqual(s.pending.value, {
    path: 'Day 1/a.mov',
    kind: 'accept',
    label: 'Accept file',
    sentence: 'The record takes Day 1/a.mov as it is now. Later checks compare against its new content.',
  });
  s.keep();
  assert.equal(s.pending.value, null);
  await s.accept(f('Day 1/a.mov'));
  let before = calls.length;
  await s.confirmPending();
  assert.deepEqual(calls[before], { method: 'ArchiveAccept', args: ['f1', ['Day 1/a.mov']] });
  assert.deepEqual(queries(calls.slice(before))[0], { limit: 1 }, 'the summary is read again');
  assert.ok(methods(calls.slice(before)).length < calls.slice(before).length, 'the overview is read again');
  assert.equal(s.pending.value, null);
  assert.deepEqual(takeNotices(), ['Accepted 1 file.']);
  assert.equal(s.pages.value.changed, undefined);

  // A move keeps its checksum; an empty answer says the folder changed.
  message = '';
  await s.accept(f('Day 2/b.mov'));
  assert.equal(pending()?.sentence, 'Day 1/b.mov now lives at Day 2/b.mov, keeping the recorded checksum.');
  before = calls.length;
  await s.confirmPending();
  assert.deepEqual(calls[before], { method: 'ArchiveAcceptMove', args: ['f1', 'Day 2/b.mov'] });
  assert.deepEqual(takeNotices(), ['Footage updated.']);

  // A possibly corrupted file is asked about in a dialog; "Keep it" saves nothing.
  before = calls.length;
  await s.accept(f('Day 1/c.mov'));
  assert.equal(asked.at(-1)?.title, 'Accept Day 1/c.mov as it is now?');
  assert.equal(asked.at(-1)?.tone, 'danger');
  assert.equal(calls.length, before);
  answer.yes = true;
  await s.accept(f('Day 1/c.mov'));
  assert.deepEqual(calls[before], { method: 'ArchiveAccept', args: ['f1', ['Day 1/c.mov']] });
  takeNotices();

  // A refused decision shows why and keeps the sentence.
  refuse = 'the store is locked';
  await s.accept(f('Day 1/d.mov'));
  assert.equal(pending()?.label, 'Take out of record');
  await s.confirmPending();
  assert.equal(s.decisionError.value, 'That decision could not be saved: the store is locked');
  assert.equal(pending()?.path, 'Day 1/d.mov');

  // Stopping to watch it is asked, then saved.
  refuse = '';
  message = 'Stopped watching 1 file.';
  before = calls.length;
  await s.stopWatching(f('Day 1/d.mov'));
  assert.equal(asked.at(-1)?.title, 'Stop watching Day 1/d.mov?');
  assert.deepEqual(calls[before], { method: 'ArchiveStopWatching', args: ['f1', ['Day 1/d.mov']] });
  assert.equal(s.decisionError.value, '');
  assert.deepEqual(takeNotices(), ['Stopped watching 1 file.']);
  assert.equal(s.decidable.value, 0);
});

test('findings: accepting everything says what becomes the record, with or without the possibly corrupted files', async () => {
  const found = [
    ...many('changed', 2),
    ...many('possibly_corrupted', 1),
    ...many('new', 3, 'Day 2'),
    ...many('changed', 1, 'Day 3'),
    ...many('missing', 1, 'Day\u202e4'),
  ];
  const cases: Array<[string, boolean, { title: string; body: string; tone: string }, unknown[]]> = [
    [
      '',
      false,
      {
        title: 'Accept everything in Footage?',
        body: '7 files in Footage become the record as they are now. The 1 possibly corrupted file is left out and stays open.',
        tone: 'default',
      },
      ['f1', '', false],
    ],
    [
      '',
      true,
      {
        title: 'Accept everything in Footage?',
        body: '8 files in Footage become the record as they are now. This includes the 1 possibly corrupted file: its damage becomes the record and later checks will not flag it.',
        tone: 'danger',
      },
      ['f1', '', true],
    ],
    [
      'Day 2',
      true,
      { title: 'Accept everything under Day 2?', body: '3 files under Day 2 become the record as they are now.', tone: 'default' },
      ['f1', 'Day 2', true],
    ],
    [
      'Day 3',
      false,
      { title: 'Accept everything under Day 3?', body: '1 file under Day 3 becomes the record as it is now.', tone: 'default' },
      ['f1', 'Day 3', false],
    ],
    [
      'Day\u202e4',
      false,
      {
        title: 'Accept everything under "Day\\u202e4"?',
        body: '1 file under "Day\\u202e4" becomes the record as it is now.',
        tone: 'default',
      },
      ['f1', 'Day\u202e4', false],
    ],
  ];
  for (const [under, withBad, want, args] of cases) {
    const calls = backendOf(found, { ArchiveAcceptUnder: () => ({ accepted: 3, message: 'Accepted.' }) });
    const { asked, answer, ask } = operator();
    const s = createFindingsState(folder, ask);
    await s.load();
    s.underEntry.value = under;
    await s.limitToSubfolder();
    s.includeCorrupted.value = withBad;
    await s.acceptAll();
    assert.deepEqual({ title: asked[0]?.title, body: asked[0]?.body, tone: asked[0]?.tone }, want);
    assert.equal(asked[0]?.confirmLabel, 'Accept everything');
    assert.ok(!methods(calls).includes('ArchiveAcceptUnder'), 'nothing is saved before the answer');
    answer.yes = true;
    await s.acceptAll();
    assert.deepEqual(calls.find((c) => c.method === 'ArchiveAcceptUnder')?.args, args);
    assert.deepEqual(takeNotices(), ['Accepted.']);
  }
});

test('findings: a class whose last finding was decided falls back to all', async () => {
  let found: Finding[] = [...many('changed', 1), ...many('missing', 2)];
  fakeBackend((method, args) => {
    if (method === 'ArchiveFindings') return findingsOf(found)(args[1] as FindingQuery);
    if (method === 'ArchiveAccept') {
      found = found.filter((f) => !(args[1] as string[]).includes(f.path));
      return { accepted: 1, message: 'Accepted 1 file.' };
    }
    return { folders: [], overdue: 0 };
  });
  const s = createFindingsState(folder);
  await s.load();
  await s.chooseClass('changed');
  await s.accept(found[0]!);
  await s.confirmPending();
  takeNotices();
  assert.equal(s.filter.value, 'all');
  assert.deepEqual(Object.keys(s.pages.value), ['missing']);
});

test('findings: a newer check named by the folder list is read; the same check is not read again', async () => {
  let found = many('changed', 1);
  const calls = fakeBackend((method, args) => {
    if (method === 'ArchiveFindings') return findingsOf(found)(args[1] as FindingQuery);
    if (method === 'ArchiveFolders') return { folders: [], overdue: 0 };
    throw new Error(`unexpected ${method}`);
  });
  const s = createFindingsState(folder);
  const first = checkIdentity({ id: 'c1', finishedAt: '2026-12-01T10:00:00Z' });
  await s.load(first);
  assert.deepEqual(Object.keys(s.pages.value), ['changed']);
  const before = queries(calls).length;
  await s.load(first);
  assert.equal(queries(calls).filter((q) => (q as FindingQuery).limit === 1).length, 1, 'the same check read twice');
  // A check made elsewhere found more; the page hears of it through the list.
  found = [...many('changed', 1), ...many('missing', 2)];
  await s.load(checkIdentity({ id: 'c2', finishedAt: '2026-12-01T11:00:00Z' }));
  assert.ok(queries(calls).length > before);
  assert.deepEqual(Object.keys(s.pages.value).sort(), ['changed', 'missing']);
  // A turned page keeps to the check last named.
  await s.chooseClass('missing');
  assert.equal(s.pages.value.missing?.total, 2);
  assert.equal(queries(calls).filter((q) => (q as FindingQuery).limit === 1).length, 2);
});

test('a subfolder entry keeps the spaces a name begins or ends with; the slashes around it go', () => {
  const cases: Array<[string, string]> = [
    ['Day 2', 'Day 2'],
    ['/Day 2/', 'Day 2'],
    [' /Day 2/ ', 'Day 2'],
    ['sp ', 'sp '],
    ['sp /', 'sp '],
    [' lead', ' lead'],
    [' lead/', ' lead'],
    ['/ lead /', ' lead '],
    ['A/ b /c', 'A/ b /c'],
    // Blanks alone name no subfolder.
    ['', ''],
    ['   ', ''],
    [' / ', ''],
  ];
  for (const [entry, sub] of cases) assert.equal(subfolderOf(entry), sub, JSON.stringify(entry));
});
