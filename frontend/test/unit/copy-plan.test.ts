import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  defaultCopySettings,
  normalizeCopySettings,
  type CopySettings,
  type PlanRequest,
  type QueueStatus,
} from '../../src/api/copy';
import {
  blockingReason,
  copySummary,
  countsLine,
  mhlOffNote,
  PlanChecker,
  planRequest,
  presetFingerprint,
  problemRows,
  destinationCounts,
  sameDestination,
  SettingsSaver,
  startRequest,
  usesReelOrCard,
  watchName,
  type BlockInput,
  type CheckAnswer,
} from '../../src/screens/copy/plan';
import { copyVerdict } from '../../src/lib/verdicts';
import { FakeTimers } from './fake-timers';

const ready: BlockInput = {
  cards: 2,
  typedPath: '',
  destinations: 1,
  algorithms: 1,
  customNaming: false,
  pattern: 'label',
  checkError: '',
  checkPending: false,
  checkOk: true,
  conflicts: 0,
};

test('the footer names the first reason the copy cannot start', () => {
  const cases: Array<[Partial<BlockInput>, string]> = [
    [{ cards: 0 }, 'Add a card or folder to copy.'],
    [{ cards: 0, typedPath: ' /m/A001 ' }, 'Press Add to queue to add the typed path, then start.'],
    [{ cards: 0, destinations: 0 }, 'Add a card or folder to copy.'],
    [{ destinations: 0 }, 'Choose at least one backup drive.'],
    [{ destinations: 0, algorithms: 0 }, 'Choose at least one backup drive.'],
    [{ algorithms: 0 }, 'Choose at least one checksum under Checksums.'],
    [{ customNaming: true, pattern: '  ' }, 'Type a pattern under Folder names, or choose a naming preset.'],
    [{ customNaming: false, pattern: '' }, ''],
    [{ checkError: 'The drives could not be checked', checkPending: true }, 'The drives could not be checked'],
    [{ checkPending: true, checkOk: false }, 'Checking the drives…'],
    [{ checkOk: false }, 'Fix the problems listed under This copy cannot start yet, then start.'],
    [{ conflicts: 1 }, 'A folder name is already taken. See Folder names.'],
    [{}, ''],
  ];
  for (const [change, want] of cases) assert.equal(blockingReason({ ...ready, ...change }), want, JSON.stringify(change));
});

const settings = (change: Partial<CopySettings> = {}): CopySettings => ({ ...defaultCopySettings(), ...change });

test('ASC MHL is sent only with a checksum that can carry it', () => {
  const card = [{ name: 'A001', sources: ['/m/A001'], reel: '', card: '' }];
  const sha = planRequest(card, ['/b'], settings({ algorithms: ['sha256'], writeMhl: true }), false, false);
  assert.equal(sha.writeMhl, false);
  assert.equal(mhlOffNote(sha.algorithms), 'ASC MHL was not written: it needs xxHash, MD5 or SHA-1 and none was chosen.');
  assert.equal(planRequest(card, ['/b'], settings({ algorithms: ['sha256', 'md5'] }), false, false).writeMhl, true);
  const off = planRequest(card, ['/b'], settings({ writeMhl: false }), false, false);
  assert.equal(off.writeMhl, false);
  assert.equal(mhlOffNote(off.algorithms), 'ASC MHL was not written: it was turned off for this copy.');
  // A queue found again without its plan does not know its checksums.
  assert.equal(mhlOffNote(null), 'ASC MHL was not written for this copy.');
});

test('the plan carries the template, or label when none is chosen, and the start adds the details', () => {
  const card = [{ name: 'A001', sources: ['/m/A001'], reel: 'R1', card: 'C1' }];
  const plan = planRequest(card, ['/b1', '/b2'], settings({ namingTemplate: '' }), false, true);
  assert.deepEqual(plan, {
    cards: card,
    destinations: ['/b1', '/b2'],
    algorithms: ['xxh64'],
    writeMhl: true,
    naming: { template: 'label', failOnConflict: true },
  });
  assert.equal(planRequest(card, ['/b'], settings({ namingTemplate: '{reel}_{card}' }), true, false).naming.template, '{reel}_{card}');
  const start = startRequest(plan, settings({ details: { project: 'P', client: '', operator: '', note: '' } }));
  assert.equal('reportFolder' in start, false, 'an empty report folder is left out');
  assert.deepEqual(start.details, { project: 'P', client: '', operator: '', note: '' });
  assert.equal(startRequest(plan, settings({ reportFolder: '/r' })).reportFolder, '/r');
});

test('copy settings from the backend fall back to the defaults', () => {
  assert.deepEqual(normalizeCopySettings(null), defaultCopySettings());
  const s = normalizeCopySettings({ details: { project: 'X' }, namingTemplate: '', algorithms: ['md5'], writeMhl: false });
  assert.equal(s.details.project, 'X');
  assert.equal(s.details.client, '');
  assert.equal(s.namingTemplate, 'label');
  assert.deepEqual(s.algorithms, ['md5']);
  assert.equal(s.writeMhl, false);
});

test('reel and card fields follow the template, through the presets', () => {
  const presets = [{ name: 'date_reel_card', template: '{date}_{reel}_{card}', description: '' }];
  assert.equal(usesReelOrCard('date_reel_card', presets), true);
  assert.equal(usesReelOrCard('{date}_{reel}_{card}', []), true);
  assert.equal(usesReelOrCard('label', presets), false);
});

test('destinations are one when only trailing separators differ, two when letter case does', () => {
  assert.equal(sameDestination('/media/Backup/', '/media/Backup'), true);
  assert.equal(sameDestination(' /media/Backup', '/media/Backup//'), true);
  assert.equal(sameDestination('/media/backup', '/media/Backup'), false);
});

test('a copy is watched under its card and drive, cut to a name Archive accepts', () => {
  const utf8 = (s: string) => Buffer.byteLength(s, 'utf8');
  const card200 = 'C'.repeat(200);
  const longRoot = `/media/wrangler/${'Shuttle drive of the second unit '.repeat(4)}`;
  const cases: Array<[string, string, string]> = [
    ['A001', '/media/Backup/', 'A001 (/media/Backup)'],
    ['A001', '/', 'A001 (/)'],
    // The card gives way and the drive stays, so two drives give two names.
    [card200, '/media/a', `${'C'.repeat(109)} (/media/a)`],
    [card200, '/media/b', `${'C'.repeat(109)} (/media/b)`],
    ['e\u0301'.repeat(50), '/media/a', `${'e\u0301'.repeat(36)} (/media/a)`],
    // A drive path longer than the name: the card stays whole and the path
    // is cut at the end.
    ['A001', longRoot, `A001 ${`(${longRoot}`.slice(0, 115)}`],
    [card200, longRoot, `${'C'.repeat(60)} ${`(${longRoot}`.slice(0, 59).trimEnd()}`],
  ];
  for (const [card, root, want] of cases) {
    const got = watchName(card, root);
    assert.equal(got, want, `${card.length} characters on ${root}`);
    assert.ok(utf8(got) <= 120, `${utf8(got)} bytes`);
  }
});

test('the preset fingerprint sorts the algorithms and counts ASC MHL as it acts', () => {
  const base = {
    details: { project: 'P', client: '', operator: '', note: '' },
    namingTemplate: 'label',
    failOnConflict: false,
    algorithms: ['xxh64', 'md5'],
    writeMhl: true,
    reportFolder: '',
  };
  const f = presetFingerprint(base);
  assert.equal(presetFingerprint({ ...base, algorithms: ['md5', 'xxh64'] }), f);
  assert.notEqual(presetFingerprint({ ...base, reportFolder: '/r' }), f);
  assert.notEqual(presetFingerprint({ ...base, failOnConflict: true }), f);
  // With only sha256 the ASC MHL wish changes nothing.
  const sha = { ...base, algorithms: ['sha256'] };
  assert.equal(presetFingerprint({ ...sha, writeMhl: false }), presetFingerprint(sha));
});

test('settings are saved 600 ms after the last change, never the opening value or a repeat', () => {
  const clock = new FakeTimers();
  const sent: CopySettings[] = [];
  const saver = new SettingsSaver(async (s) => sent.push(s), clock);
  const opened = settings({ defaultReportFolder: '/default' });
  saver.opened(opened);
  saver.changed(opened);
  clock.tick(1000);
  assert.equal(sent.length, 0, 'the value read on opening is not sent back');
  saver.changed(settings({ algorithms: ['md5'] }));
  clock.tick(300);
  saver.changed(settings({ algorithms: ['sha1'] }));
  clock.tick(599);
  assert.equal(sent.length, 0);
  clock.tick(1);
  assert.equal(sent.length, 1);
  assert.deepEqual(sent[0]!.algorithms, ['sha1']);
  assert.equal('defaultReportFolder' in sent[0]!, false);
  saver.changed(settings({ algorithms: ['sha1'] }));
  clock.tick(600);
  assert.equal(sent.length, 1, 'a value equal to the last one sent is not sent');
});

test('the plan is checked 400 ms after its last change and only the newest answer is kept', async () => {
  const clock = new FakeTimers();
  const asked: PlanRequest[] = [];
  const answers: Array<(v: [unknown, unknown]) => void> = [];
  const applied: Array<[CheckAnswer | null, boolean]> = [];
  const checker = new PlanChecker<unknown, unknown>(
    (p) => {
      asked.push(p);
      return new Promise((resolve) => answers.push(resolve));
    },
    (a, pending) => applied.push([a, pending]),
    clock,
  );
  const plan = (reel: string) =>
    planRequest([{ name: 'A', sources: ['/m/A'], reel, card: '' }], ['/b'], settings(), false, false);
  checker.changed(plan('R'));
  clock.tick(200);
  checker.changed(plan('R0'));
  clock.tick(399);
  assert.equal(asked.length, 0);
  clock.tick(1);
  assert.equal(asked.length, 1);
  assert.equal(asked[0]!.cards[0]!.reel, 'R0');
  checker.changed(plan('R01'));
  clock.tick(400);
  assert.equal(asked.length, 2);
  answers[1]!([{ ok: true, n: 2 }, { cards: [] }]);
  answers[0]!([{ ok: true, n: 1 }, { cards: [] }]);
  await new Promise((r) => setTimeout(r, 0));
  const kept = applied.filter(([a]) => a !== null);
  assert.equal(kept.length, 1, 'the answer to the older plan is dropped');
  assert.deepEqual(kept[0]![0]!.check, { ok: true, n: 2 });
  // Without a destination both are cleared at once.
  checker.changed(planRequest([{ name: 'A', sources: ['/m/A'], reel: '', card: '' }], [], settings(), false, false));
  assert.deepEqual(applied.at(-1), [null, false]);
});

test('a failed check clears both answers and says the drives could not be checked', async () => {
  const clock = new FakeTimers();
  const applied: Array<CheckAnswer | null> = [];
  const checker = new PlanChecker(() => Promise.reject(new Error('boom')), (a) => applied.push(a), clock);
  checker.changed(planRequest([{ name: 'A', sources: ['/m/A'], reel: '', card: '' }], ['/b'], settings(), false, false));
  clock.tick(400);
  await new Promise((r) => setTimeout(r, 0));
  assert.deepEqual(applied.at(-1), { check: null, preview: null, error: 'The drives could not be checked' });
});

const job = (index: number, state: string, extra: Record<string, unknown> = {}) => ({
  index,
  name: `A00${index + 1}`,
  sources: [`/m/A00${index + 1}`],
  state,
  reports: [],
  ...extra,
});

test('one card failing among three: FAILED and the several-cards headline', () => {
  const jobs = [job(0, 'verified'), job(1, 'problems'), job(2, 'verified')];
  const v = copyVerdict(jobs, 'finished');
  assert.equal(v.word, 'FAILED');
  assert.equal(v.headline, '1 of 3 cards did not pass. Keep those cards and do not format them.');
  const stopped = copyVerdict([job(0, 'verified'), job(1, 'not-run'), job(2, 'not-run')], 'finished');
  assert.equal(stopped.headline, 'Stopped as asked: 1 card passed, 2 cards not copied yet.');
});

test('the copy summary lists the verdict, the counts, each card and the reports', () => {
  const status: QueueStatus = {
    id: 'q',
    state: 'finished',
    cancelRequested: false,
    stopAfterCurrent: false,
    current: -1,
    jobs: [
      job(0, 'verified', {
        verdict: { outcome: 'passed', word: 'PASSED', headline: 'ok' },
        result: {
          files: 3,
          bytes: 2048,
          destinations: [
            { root: '/b1', verified: 3, failed: 0, mhlGenerations: ['/b1/A001/ascmhl/0001.mhl'] },
            { root: '/b2', verified: 2, failed: 1 },
          ],
        },
        reports: ['/r/A001.pdf'],
      }),
      job(1, 'not-run', { error: 'the queue was stopped' }),
    ],
    summary: { files: 3, bytes: 2048, startedAt: '2026-01-01T10:00:00Z', completedAt: '2026-01-01T10:01:05Z' },
    reportFolder: '/r',
    startedAt: '2026-01-01T10:00:00Z',
  };
  assert.equal(
    copySummary(status, 2, true),
    [
      'STOPPED · Tallyvane verified offload',
      '2 cards · 3 files · 2.0 kB · 2 backup drives · 1 min 05 s',
      '- A001: PASSED on /b1 (3 verified, ASC MHL written), /b2 (2 verified, 1 failed, ASC MHL not written)',
      '- A002: NOT COPIED. the queue was stopped',
      'Report: /r/A001.pdf',
    ].join('\n'),
  );
});

test('the counts line counts the files the verdict counts, a file the card could not give among them', () => {
  const status = (verdictFiles: number | undefined): QueueStatus => ({
    id: 'q',
    state: 'finished',
    cancelRequested: false,
    stopAfterCurrent: false,
    current: -1,
    jobs: [
      job(0, 'failed', {
        verdict: { outcome: 'failed', word: 'FAILED', headline: '1 of 5 files FAILED', files: verdictFiles },
        result: { files: 4, bytes: 4000, destinations: [{ root: '/b1', verified: 4, failed: 0 }] },
      }),
    ],
    summary: { files: 4, bytes: 4000, startedAt: '', completedAt: '' },
    reportFolder: '/r',
    startedAt: '',
  });
  assert.equal(countsLine(status(5), 1), '1 card · 5 files · 4.0 kB · 1 backup drive');
  // A backend that does not say it counts the files copied, as before.
  assert.equal(countsLine(status(undefined), 1), '1 card · 4 files · 4.0 kB · 1 backup drive');
});

test('problems: a cancelled card is stopped and its issues missing; skipped items are listed', () => {
  const rows = problemRows({
    id: 'q',
    state: 'cancelled',
    cancelRequested: true,
    stopAfterCurrent: false,
    current: -1,
    reportFolder: '',
    startedAt: '',
    jobs: [
      job(0, 'failed', { result: { issues: [{ path: 'a.mov', problem: 'checksum differs' }], skipped: ['b.tmp'] } }),
      job(1, 'canceled', { error: 'cancelled', result: { issues: [{ path: 'c.mov', problem: 'checksum differs' }] } }),
    ],
  });
  assert.deepEqual(
    rows.map((r) => [r.card, r.kind, r.path]),
    [
      ['A001', 'failed', 'a.mov'],
      ['A001', 'skipped', 'b.tmp'],
      ['A002', 'stopped', ''],
      ['A002', 'missing', 'c.mov'],
    ],
  );
});

test('problems: the same file failing on four drives is four rows, each naming its drive', () => {
  const drives = ['/Volumes/A', '/Volumes/B', '/Volumes/C', '/Volumes/D'];
  const rows = problemRows({
    id: 'q',
    state: 'completed',
    cancelRequested: false,
    stopAfterCurrent: false,
    current: -1,
    reportFolder: '',
    startedAt: '',
    jobs: [job(0, 'failed', { result: { issues: drives.map((d) => ({ path: 'a.mov', destination: d, problem: 'checksum differs' })) } })],
  });
  assert.deepEqual(
    rows.map((r) => [r.path, r.destination]),
    drives.map((d) => ['a.mov', d]),
  );
});

test("a drive's counts are grouped like the file total beside them", () => {
  const dest = { root: '/b', copied: 3000, alreadyThere: 12345, verified: 3000, failed: 0 } as Parameters<typeof destinationCounts>[0];
  assert.equal(destinationCounts(dest, false), '3,000 copied · 12,345 already there · 3,000 checked · ASC MHL off');
});
