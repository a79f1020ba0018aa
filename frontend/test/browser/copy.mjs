// The Copy & Verify screen in a real browser against the test page host, on
// real temporary folders: what a person does, and what lands on disk.
//   TALLYVANE_PAGEHOST  the tallyvane-pagehost program (required)
//   TALLYVANE_CLI       tallyvane-cli, to verify the ASC MHL histories (required)
//   TALLYVANE_PAGE_DIST the bundled page (default: ../../dist)
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  assertNothingHidden,
  browserSuite,
  bridgeCall,
  dropOnZone,
  hostEnvironment,
  requirePrograms,
  startHost,
  unknownMethod,
  watchProblems,
} from './harness.mjs';

const cli = process.env.TALLYVANE_CLI;
requirePrograms('Copy screen browser tests', [['TALLYVANE_CLI', cli]]);
// Backend methods present, asked once before the tests.
const present = new Set();
const suite = browserSuite({
  prefix: 'tallyvane-copy-screen-',
  ready: async ({ baseUrl }) => {
    for (const m of ['ListDrives', 'CheckCopy', 'StartCopyQueue', 'GetCopyQueue', 'SaveCopySettings', 'CopySettings']) {
      if (!unknownMethod(await bridgeCall(baseUrl, m))) present.add(m);
    }
  },
});

const queueReady = () => ['CheckCopy', 'StartCopyQueue', 'GetCopyQueue'].every((m) => present.has(m));

// A fresh page of the suite's page host, or of another one ({ baseUrl, dataDir });
// prepare(page), when given, runs before the page is loaded.
async function openPage(host = suite, prepare = undefined) {
  // The page remembers the copy choices of the test before; each test starts
  // from the defaults.
  rmSync(path.join(host.dataDir, 'copy-settings.json'), { force: true });
  const page = await suite.context.newPage();
  const problems = watchProblems(page, { console: false });
  // The plans the page sends, for the checks of what it asked.
  const sent = [];
  page.on('request', (r) => {
    if (!r.url().endsWith('/bridge/call')) return;
    try {
      sent.push(JSON.parse(r.postData() ?? '{}'));
    } catch {
      // not ours
    }
  });
  if (prepare) await prepare(page);
  await page.goto(host.baseUrl);
  await page.waitForSelector('[data-drop-zone="copy-cards"]');
  // The remembered settings are in place before anything is edited.
  await page.waitForSelector('.copy-screen[data-settings-ready]');
  return { page, problems, sent };
}

const drop = (page, zone, items) => dropOnZone(page, zone, { items }, 'top');

// Waits until the checks of the plan allow the copy to start.
async function startable(page) {
  await page.waitForFunction(
    () => [...document.querySelectorAll('.copy-screen button')].some((b) => b.textContent === 'Start copy & verify' && !b.disabled),
    null,
    { timeout: 20000 },
  );
}

const folders = (...paths) => paths.map((p) => ({ path: p, isDir: true }));
const files = (...paths) => paths.map((p) => ({ path: p, isDir: false }));

// A card folder with a few clips in a nested layout, each file distinct.
function makeCard(root, name, count, size = 64 * 1024) {
  const card = path.join(root, name);
  mkdirSync(path.join(card, 'CLIPS'), { recursive: true });
  for (let i = 0; i < count; i++) {
    const bytes = Buffer.alloc(size);
    for (let j = 0; j < size; j += 4096) bytes.writeUInt32LE((i * 7919 + j) >>> 0, j);
    writeFileSync(path.join(card, 'CLIPS', `${name}_C${String(i).padStart(3, '0')}.MOV`), bytes);
  }
  return card;
}

function digestTree(root) {
  const out = {};
  const walk = (dir, rel) => {
    for (const e of readdirSync(dir, { withFileTypes: true })) {
      const abs = path.join(dir, e.name);
      const r = rel ? `${rel}/${e.name}` : e.name;
      if (e.isDirectory()) walk(abs, r);
      else out[r] = createHash('sha256').update(readFileSync(abs)).digest('hex');
    }
  };
  walk(root, '');
  return out;
}

function listFiles(dir) {
  const out = [];
  const walk = (d) => {
    for (const e of readdirSync(d, { withFileTypes: true })) {
      const abs = path.join(d, e.name);
      if (e.isDirectory()) walk(abs);
      else out.push(abs);
    }
  };
  if (existsSync(dir)) walk(dir);
  return out;
}

// The card's copy on the drive: every file the same as on the card, and the
// ASC MHL history accepted by the command line.
function assertCopied(card, dest) {
  const copied = readdirSync(dest).find((n) => n.startsWith(path.basename(card)));
  assert.ok(copied, `${path.basename(card)} is on ${dest}`);
  const want = digestTree(card);
  const got = digestTree(path.join(dest, copied));
  assert.ok(Object.keys(want).length > 0);
  for (const [rel, sum] of Object.entries(want)) assert.equal(got[rel], sum, `${rel} on ${dest}`);
  const verify = spawnSync(cli, ['mhl', 'verify', path.join(dest, copied)], { encoding: 'utf8' });
  assert.equal(verify.status, 0, `mhl verify ${dest}/${copied}: ${verify.stdout}${verify.stderr}`);
}

// How this run can make a file the page host cannot read: { wrapper } to put
// in front of the page host, or { reason } why it cannot. For another user
// chmod 000 is enough; root reads any file whatever its mode, unless it runs
// without the capabilities that let it (util-linux setpriv drops them).
function unreadableWay(dir) {
  const probe = path.join(dir, 'unreadable-probe');
  writeFileSync(probe, 'probe');
  chmodSync(probe, 0);
  try {
    if (process.getuid?.() !== 0) {
      try {
        readFileSync(probe);
      } catch (e) {
        if (e.code === 'EACCES') return { wrapper: [] };
      }
    }
    const wrapper = [
      'setpriv',
      '--bounding-set=-dac_override,-dac_read_search',
      '--inh-caps=-dac_override,-dac_read_search',
      '--',
    ];
    const works = spawnSync(wrapper[0], [...wrapper.slice(1), 'true'], { stdio: 'ignore' });
    if (works.error || works.status !== 0) {
      return { reason: 'a mode of 000 does not stop this user reading a file, and setpriv cannot drop the capabilities that let it' };
    }
    const read = spawnSync(wrapper[0], [...wrapper.slice(1), 'cat', probe], { stdio: 'ignore' });
    if (read.status === 0) return { reason: 'even without CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH a file of mode 000 can be read here' };
    return { wrapper };
  } finally {
    rmSync(probe, { force: true });
  }
}

test('three dropped files make one card of 3 files; without a backup drive the footer says so', async () => {
  const { page, problems } = await openPage();
  await drop(page, 'copy-cards', files('/m/a.mov', '/m/b.mov', '/m/c.mov'));
  await page.locator('.queue-card').first().waitFor();
  assert.equal(await page.locator('.queue-card').count(), 1);
  assert.equal(await page.locator('.queue-name').textContent(), '3 files');
  // The same folder dropped twice is one card.
  await drop(page, 'copy-cards', folders('/m/A001'));
  await drop(page, 'copy-cards', folders('/m/A001'));
  await page.waitForFunction(() => document.querySelectorAll('.queue-card').length === 2);
  await page.waitForTimeout(100);
  assert.equal(await page.locator('.queue-card').count(), 2);
  await page.getByText('Choose at least one backup drive.').waitFor();
  assert.equal(await page.locator('.copy-screen').getByRole('button', { name: 'Start copy & verify' }).isDisabled(), true);
  // A file is refused as a backup destination, with the reason.
  await drop(page, 'copy-destinations', files('/m/x.mov'));
  await page.getByText('Drop a folder or drive as a backup destination, not a file.').waitFor();
  assert.equal(await page.locator('.destination-card').count(), 0);
  // Five folders: four are taken and the limit is named.
  await drop(page, 'copy-destinations', folders('/d/1', '/d/2', '/d/3', '/d/4', '/d/5'));
  await page.getByText('You can add up to 4 backup drives.').waitFor();
  assert.equal(await page.locator('.destination-card').count(), 4);
  assert.deepEqual(problems, []);
  await page.close();
});

test('with the template {date}_{reel}_{card} every card shows Reel and Card name', async () => {
  const { page, problems } = await openPage();
  await drop(page, 'copy-cards', folders('/m/A001', '/m/A002'));
  await page.locator('.queue-card').nth(1).waitFor();
  assert.equal(await page.locator('.copy-screen').getByLabel('Reel', { exact: true }).count(), 0);
  await page.locator('.copy-screen').getByLabel('Name each copy').selectOption({ label: 'Custom pattern' });
  await page.locator('.copy-screen').getByRole('textbox', { name: 'Pattern', exact: true }).fill('{date}_{reel}_{card}');
  assert.equal(await page.locator('.copy-screen').getByLabel('Reel', { exact: true }).count(), 2);
  assert.equal(await page.locator('.copy-screen').getByLabel('Card name', { exact: true }).count(), 2);
  await page.locator('.copy-screen').getByRole('textbox', { name: 'Pattern', exact: true }).fill('');
  await page.getByText('Type a pattern for the folder names, or choose a preset above.').waitFor();
  assert.deepEqual(problems, []);
  await page.close();
});

test('sha256 alone with ASC MHL on sends writeMhl false', async (t) => {
  if (!present.has('CheckCopy')) return t.skip('CheckCopy is not in this backend yet');
  const work = path.join(suite.scratch, 'sha');
  const card = makeCard(work, 'S001', 2);
  const dest = path.join(work, 'dest');
  mkdirSync(dest, { recursive: true });
  const { page, problems, sent } = await openPage();
  await drop(page, 'copy-cards', folders(card));
  await drop(page, 'copy-destinations', folders(dest));
  await page.locator('.copy-screen').getByRole('tab', { name: /Checksums/ }).click();
  await page.locator('.copy-screen').getByLabel('sha256').check();
  await page.locator('.copy-screen').getByLabel('xxh64').uncheck();
  await page.getByText('ASC MHL needs xxHash, MD5 or SHA-1.').waitFor();
  await page.waitForFunction(() => !document.body.textContent.includes('Checking the drives…'), null, { timeout: 20000 });
  const checks = sent.filter((b) => b.method === 'CheckCopy');
  const last = checks.at(-1).args[0];
  assert.deepEqual(last.algorithms, ['sha256']);
  assert.equal(last.writeMhl, false);
  if (present.has('StartCopyQueue')) {
    // The result says why no ASC MHL history was written.
    await startable(page);
    await page.locator('.copy-screen').getByRole('button', { name: 'Start copy & verify' }).click();
    await page.locator('.verdict-word').waitFor({ timeout: 60000 });
    const started = sent.find((b) => b.method === 'StartCopyQueue').args[0];
    assert.equal(started.writeMhl, false);
    assert.equal(
      await page.locator('.mhl-note').first().textContent(),
      'ASC MHL was not written: it needs xxHash, MD5 or SHA-1 and none was chosen.',
    );
  }
  assert.deepEqual(problems, []);
  await page.close();
});

test('copy-settings.json changes about 600 ms after an edit', async (t) => {
  if (!present.has('SaveCopySettings')) return t.skip('SaveCopySettings is not in this backend yet');
  const { page, problems } = await openPage();
  const file = path.join(suite.dataDir, 'copy-settings.json');
  await page.locator('.copy-screen').getByRole('tab', { name: 'Job details' }).click();
  const before = existsSync(file) ? readFileSync(file, 'utf8') : '';
  const typed = Date.now();
  await page.locator('.copy-screen').getByLabel('Project').fill('Night shoot');
  let changedAt = 0;
  while (Date.now() - typed < 30000) {
    if (existsSync(file) && readFileSync(file, 'utf8') !== before) {
      changedAt = Date.now();
      break;
    }
    await new Promise((r) => setTimeout(r, 25));
  }
  assert.ok(changedAt > 0, 'the settings were saved');
  const waited = changedAt - typed;
  console.log(`copy-settings.json written ${waited} ms after the edit`);
  assert.ok(waited >= 550, `not before the quiet time (${waited} ms)`);
  assert.equal(JSON.parse(readFileSync(file, 'utf8')).details.project, 'Night shoot');
  assert.deepEqual(problems, []);
  await page.close();
});

test('two cards to two backup drives reach PASSED, with copies, reports and ASC MHL on disk', async (t) => {
  if (!queueReady()) return t.skip('the copy queue is not in this backend yet');
  const work = path.join(suite.scratch, 'job');
  const cards = [makeCard(work, 'A001', 4), makeCard(work, 'A002', 3)];
  const dests = [path.join(work, 'backup1'), path.join(work, 'backup2')];
  for (const d of dests) mkdirSync(d, { recursive: true });
  const reports = path.join(work, 'reports');
  mkdirSync(reports, { recursive: true });
  const { page, problems } = await openPage();
  await drop(page, 'copy-cards', folders(...cards));
  await drop(page, 'copy-destinations', folders(...dests));
  await page.locator('.copy-screen').getByRole('tab', { name: 'Job details' }).click();
  await page.locator('.copy-screen').getByLabel('Report folder').fill(reports);
  await page.locator('.copy-screen').getByRole('tab', { name: /Folder names/ }).click();
  // The preview tags: one per card and destination.
  await page.waitForFunction(() => document.querySelectorAll('.preview-tag').length === 4, null, { timeout: 20000 });
  assert.deepEqual(new Set(await page.locator('.preview-tag').allTextContents()), new Set(['New folder']));
  const start = page.locator('.copy-screen').getByRole('button', { name: 'Start copy & verify' });
  await startable(page);
  await start.click();
  await page.locator('.verdict-word').waitFor({ timeout: 120000 });
  assert.equal(await page.locator('.verdict-word').textContent(), 'PASSED');
  assert.equal(
    await page.locator('.verdict-headline').textContent(),
    'All 2 cards passed. Every copy was read back and matches its card.',
  );
  for (const card of cards) for (const d of dests) assertCopied(card, d);
  const made = listFiles(reports);
  const shown = [
    ...(await page.locator('.result-report').allTextContents()),
    ...(await page.locator('.copy-screen .panel-error').allTextContents()),
  ];
  assert.equal(made.length, 4, `report files in ${reports}: ${made.join(', ')}; the page shows ${shown.join(' | ')}`);
  assert.equal(made.filter((f) => f.endsWith('.pdf')).length, 2, made.join('\n'));
  assert.equal(made.filter((f) => f.endsWith('.json')).length, 2, made.join('\n'));
  assert.deepEqual(problems, []);
  await page.close();
});

test('one of three cards failing on an unreadable file: FAILED, and the other two copied and verified', async (t) => {
  if (!queueReady()) return t.skip('the copy queue is not in this backend yet');
  const work = path.join(suite.scratch, 'unreadable');
  mkdirSync(work, { recursive: true });
  const way = unreadableWay(work);
  if (way.reason) return t.skip(`no file can be made unreadable: ${way.reason}`);
  const cards = [makeCard(work, 'D001', 3), makeCard(work, 'D002', 3), makeCard(work, 'D003', 3)];
  const locked = path.join(cards[1], 'CLIPS', 'D002_C001.MOV');
  chmodSync(locked, 0);
  const dests = [path.join(work, 'backup1'), path.join(work, 'backup2')];
  for (const d of dests) mkdirSync(d, { recursive: true });
  // A page host of its own, for root one that obeys file modes.
  const hostRoot = path.join(work, 'host');
  const host = await startHost({ env: hostEnvironment(hostRoot), wrapper: way.wrapper });
  try {
    const { page, problems } = await openPage({ baseUrl: host.baseUrl, dataDir: path.join(hostRoot, 'data') });
    await drop(page, 'copy-cards', folders(...cards));
    await drop(page, 'copy-destinations', folders(...dests));
    await startable(page);
    await page.locator('.copy-screen').getByRole('button', { name: 'Start copy & verify' }).click();
    await page.locator('.verdict-word').waitFor({ timeout: 120000 });
    assert.equal(await page.locator('.verdict-word').textContent(), 'FAILED');
    assert.equal(
      await page.locator('.verdict-headline').textContent(),
      '1 of 3 cards did not pass. Keep those cards and do not format them.',
    );
    for (const card of [cards[0], cards[2]]) for (const d of dests) assertCopied(card, d);
    const rows = await page.locator('.problem-row').allTextContents();
    assert.ok(rows.length > 0, 'the problems are listed');
    assert.ok(
      rows.every((r) => r.includes('D002')),
      `only the failing card has problems:\n${rows.join('\n')}`,
    );
    assert.ok(
      rows.some((r) => r.includes('D002_C001.MOV')),
      `a problem names the unreadable file:\n${rows.join('\n')}`,
    );
    assert.deepEqual(problems, []);
    await page.close();
  } finally {
    await host.stop();
    chmodSync(locked, 0o644);
  }
});

test('cancel during the second card: CANCELLED, the first card kept and verified, no partial file', async (t) => {
  if (!queueReady()) return t.skip('the copy queue is not in this backend yet');
  const work = path.join(suite.scratch, 'cancel');
  const first = makeCard(work, 'B001', 2);
  // Large enough that the cancel lands while it is being copied.
  const second = makeCard(work, 'B002', 24, 32 * 1024 * 1024);
  const dest = path.join(work, 'backup');
  mkdirSync(dest, { recursive: true });
  const { page, problems } = await openPage();
  await drop(page, 'copy-cards', folders(first, second));
  await drop(page, 'copy-destinations', folders(dest));
  await startable(page);
  await page.locator('.copy-screen').getByRole('button', { name: 'Start copy & verify' }).click();
  await page.locator('.run-card', { hasText: 'B002' }).waitFor({ timeout: 60000 });
  await page.locator('.copy-screen').getByRole('button', { name: 'Cancel copy' }).click();
  await page.getByRole('dialog', { name: 'Cancel this copy?' }).getByRole('button', { name: 'Cancel copy' }).click();
  await page.locator('.verdict-word').waitFor({ timeout: 120000 });
  assert.equal(await page.locator('.verdict-word').textContent(), 'CANCELLED');
  assert.equal(
    await page.locator('.verdict-headline').textContent(),
    'Cancelled after 1 card passed. The rest were not fully copied.',
  );
  const firstCopy = readdirSync(dest).find((n) => n.startsWith('B001'));
  assert.ok(firstCopy);
  const want = digestTree(first);
  const got = digestTree(path.join(dest, firstCopy));
  for (const [rel, sum] of Object.entries(want)) assert.equal(got[rel], sum, rel);
  const verify = spawnSync(cli, ['mhl', 'verify', path.join(dest, firstCopy)], { encoding: 'utf8' });
  assert.equal(verify.status, 0, verify.stdout + verify.stderr);
  // Whatever of the second card is on the drive under a final name is whole.
  const secondCopy = readdirSync(dest).find((n) => n.startsWith('B002'));
  if (secondCopy) {
    const source = digestTree(second);
    for (const f of listFiles(path.join(dest, secondCopy))) {
      const rel = path.relative(path.join(dest, secondCopy), f);
      if (!(rel in source)) continue;
      assert.equal(statSync(f).size, statSync(path.join(second, rel)).size, `${rel} is whole`);
    }
  }
  assert.deepEqual(problems, []);
  await page.close();
});

// A fresh page with the cards and backup drives dropped, ready to start.
async function readyToStart(cards, dests) {
  const opened = await openPage();
  await drop(opened.page, 'copy-cards', folders(...cards));
  await drop(opened.page, 'copy-destinations', folders(...dests));
  await startable(opened.page);
  return opened;
}

const startCopy = (page) => page.locator('.copy-screen').getByRole('button', { name: 'Start copy & verify' }).click();

// Whether the named button's middle is on screen and not covered, and the
// line beside it with it.
async function inView(page, name) {
  return page.evaluate((name) => {
    const button = [...document.querySelectorAll('.copy-screen button')].find((b) => b.textContent === name);
    if (!button) return 'no such button';
    const box = button.getBoundingClientRect();
    const x = box.left + box.width / 2;
    const y = box.top + box.height / 2;
    if (box.bottom > window.innerHeight || box.top < 0) return `at ${box.top}–${box.bottom} of ${window.innerHeight}`;
    const hit = document.elementFromPoint(x, y);
    if (hit !== button && !button.contains(hit)) return `covered by ${hit?.className}`;
    const line = button.parentElement.querySelector('p');
    const lineBox = line?.getBoundingClientRect();
    if (!lineBox || lineBox.bottom > window.innerHeight || lineBox.height === 0) return 'the summary is out of view';
    return '';
  }, name);
}

test('with four cards and four backup drives the start action and its summary stay in view', async (t) => {
  if (!present.has('CheckCopy')) return t.skip('CheckCopy is not in this backend yet');
  const work = path.join(suite.scratch, 'in-view');
  const cards = ['V001', 'V002', 'V003', 'V004'].map((n) => makeCard(work, n, 2));
  const dests = [1, 2, 3, 4].map((i) => path.join(work, `backup${i}`));
  for (const d of dests) mkdirSync(d, { recursive: true });
  const { page, problems } = await readyToStart(cards, dests);
  const summary = page.locator('.copy-setup-footer p').first();
  for (const size of [
    { width: 1280, height: 820 },
    { width: 840, height: 560 },
  ]) {
    await page.setViewportSize(size);
    for (const top of [0, 400, 100000]) {
      await page.evaluate((top) => document.querySelector('.workspace').scrollTo({ top }), top);
      assert.equal(await inView(page, 'Start copy & verify'), '', `${size.width}×${size.height} scrolled to ${top}`);
    }
    // The summary is one line: what is copied where, and how much.
    assert.match(await summary.textContent(), /^4 cards to 4 backup drives · 524\.3 kB per drive\./);
    const box = await summary.boundingBox();
    const line = await summary.evaluate((p) => parseFloat(getComputedStyle(p).lineHeight));
    assert.ok(box.height < line * 1.5, `one line at ${size.width}×${size.height}: ${box.height}px`);
  }
  // What blocks the start is said in the same place.
  await page.locator('.destination-card').first().getByRole('button', { name: 'Remove' }).click();
  await page.locator('.destination-card').first().getByRole('button', { name: 'Remove' }).click();
  await page.locator('.destination-card').first().getByRole('button', { name: 'Remove' }).click();
  await page.locator('.destination-card').first().getByRole('button', { name: 'Remove' }).click();
  await page.locator('.copy-setup-footer').getByText('Choose at least one backup drive.').waitFor();
  assert.equal(await inView(page, 'Start copy & verify'), '');
  await page.setViewportSize({ width: 1280, height: 900 });
  assert.deepEqual(problems, []);
  await page.close();
});

test('card sizes read in the units of the reports, the same in the card list and the summary', async (t) => {
  if (!present.has('CheckCopy')) return t.skip('CheckCopy is not in this backend yet');
  const work = path.join(suite.scratch, 'units');
  const card = makeCard(work, 'U001', 4);
  const dest = path.join(work, 'backup');
  mkdirSync(dest, { recursive: true });
  const { page, problems } = await readyToStart([card], [dest]);
  // 4 × 65,536 bytes: 262.1 kB in steps of 1000, never 256.0 KB.
  assert.equal(await page.locator('.card-facts').textContent(), '4 files · 262.1 kB');
  assert.match(await page.locator('.copy-setup-footer p').first().textContent(), /· 262\.1 kB per drive\./);
  assert.match(await page.locator('.check-ok').textContent(), /262\.1 kB to copy to each drive/);
  const shown = await page.locator('.copy-screen').textContent();
  assert.doesNotMatch(shown, /\d KB|KiB/, 'no size in steps of 1024');
  assert.deepEqual(problems, []);
  await page.close();
});

test('a name with a direction override is shown escaped, in the queue, the run and the result', async (t) => {
  if (!queueReady()) return t.skip('the copy queue is not in this backend yet');
  const work = path.join(suite.scratch, 'bidi');
  const name = 'rtl\u202Egpj.exe.bin';
  const card = makeCard(work, name, 2);
  const dest = path.join(work, 'backup');
  mkdirSync(dest, { recursive: true });
  const { page, problems } = await readyToStart([card], [dest]);
  await assertNothingHidden(page, 'the card and drive chosen');
  const escaped = '"rtl\\u202egpj.exe.bin"';
  assert.equal(await page.locator('.queue-name').textContent(), escaped);
  assert.equal(await page.locator('.queue-sources li').textContent(), `"${card.replace(name, 'rtl\\u202egpj.exe.bin')}"`);
  await startCopy(page);
  await page.locator('.verdict-word').waitFor({ timeout: 120000 });
  assert.equal(await page.locator('.verdict-word').textContent(), 'PASSED');
  assert.equal(await page.locator('.result-card-name').textContent(), escaped);
  await assertNothingHidden(page, 'the result');
  assert.deepEqual(problems, []);
  await page.close();
});

test('a backup drive that is a file with a hiding name is refused in a sentence that shows the name escaped', async (t) => {
  if (!queueReady()) return t.skip('the copy queue is not in this backend yet');
  const work = path.join(suite.scratch, 'hiding');
  const card = makeCard(work, 'A001', 1);
  const dest = path.join(work, 'back\u202eup\u200b\x01');
  writeFileSync(dest, 'not a folder');
  const { page, problems } = await openPage();
  await drop(page, 'copy-cards', folders(card));
  await drop(page, 'copy-destinations', folders(dest));
  await page.getByText('This copy cannot start yet', { exact: true }).waitFor({ timeout: 20000 });
  await assertNothingHidden(page, 'the drive refused');
  const said = await page.locator('.copy-screen').innerText();
  assert.doesNotMatch(said, /[\u0000-\u0008\u000b-\u001f\u202e\u200b\ufffd]/u, said);
  assert.match(said, /back\\u202eup\\u200b\\x01"? is a file, not a folder/, said);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a drive whose volume label hides a part is listed with the label escaped', async () => {
  const label = 'CARD\u202evom.exe\u200b';
  const drive = { root: '/media/x/CARD', label, fileSystem: 'exfat', totalBytes: 1e12, freeBytes: 5e11, type: 'fixed', removable: true, system: false, ready: true };
  const { page, problems } = await openPage(suite, (p) =>
    p.route('**/bridge/call', (route) => {
      if (JSON.parse(route.request().postData() ?? '{}').method !== 'ListDrives') return route.continue();
      return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ result: [drive] }) });
    }),
  );
  const tile = page.locator('.drive-name').first();
  await tile.waitFor({ timeout: 20000 });
  const shown = await tile.innerText();
  assert.doesNotMatch(shown, /[\u202e\u200b]/u, shown);
  assert.match(shown, /CARD\\u202evom\.exe\\u200b/, shown);
  assert.doesNotMatch(await tile.getAttribute('title'), /[\u202e\u200b]/u);
  await assertNothingHidden(page, 'the drives listed');
  assert.deepEqual(problems, []);
  await page.close();
});

test('a card and a drive whose names hide parts, turn around or hold markup: nothing on the page shows them raw', async (t) => {
  if (!queueReady()) return t.skip('the copy queue is not in this backend yet');
  const work = path.join(suite.scratch, 'hostile');
  const card = makeCard(work, 'A\u202eB\u2066C\u2069\u200b\x01<img src=x onerror=alert(1)>', 3, 4 * 1024 * 1024);
  writeFileSync(Buffer.concat([Buffer.from(`${card}/CLIPS/bad`), Buffer.from([0xff, 0xfe]), Buffer.from('.MOV')]), 'not UTF-8');
  const dest = path.join(work, 'back\u202eup\u2067x\u2069\u200d\x1f<img src=y>');
  mkdirSync(dest, { recursive: true });
  const { page, problems } = await openPage();
  await page.evaluate(() => {
    window.alert = () => {
      document.title = 'ran';
    };
  });
  await drop(page, 'copy-cards', folders(card));
  await page.locator('.queue-card').first().waitFor();
  await assertNothingHidden(page, 'the card dropped');
  await drop(page, 'copy-destinations', folders(dest));
  await page.locator('.preview-destination').first().waitFor({ timeout: 20000 });
  await assertNothingHidden(page, 'the drive dropped and the folder names shown');
  await startable(page);
  await startCopy(page);
  // The run view and the activity bar while the card is copied, as often as
  // they can be read before the result.
  let runs = 0;
  while ((await page.locator('.verdict-word').count()) === 0) {
    if ((await page.locator('.copy-run').count()) > 0) {
      await assertNothingHidden(page, 'the run');
      runs++;
    }
    await page.waitForTimeout(50);
  }
  console.log(`# the run was read ${runs} times`);
  await assertNothingHidden(page, 'the result');
  assert.equal(await page.locator('.copy-screen img').count(), 0);
  assert.notEqual(await page.title(), 'ran');
  assert.deepEqual(problems, []);
  await page.close();
});

test('one copy shows one progress figure in its run view and in the activity bar', async (t) => {
  if (!queueReady()) return t.skip('the copy queue is not in this backend yet');
  const work = path.join(suite.scratch, 'one-figure');
  const card = makeCard(work, 'P001', 12, 16 * 1024 * 1024);
  const dests = [path.join(work, 'backup1'), path.join(work, 'backup2')];
  for (const d of dests) mkdirSync(d, { recursive: true });
  const { page, problems } = await readyToStart([card], dests);
  await startCopy(page);
  await page.locator('.copy-run').waitFor({ timeout: 60000 });
  const seen = [];
  while ((await page.locator('.verdict-word').count()) === 0) {
    const pair = await page.evaluate(() => [
      document.querySelector('.run-percent')?.textContent ?? '',
      document.querySelector('.activity-percent')?.textContent ?? '',
      document.querySelector('.run-step')?.textContent ?? '',
    ]);
    if (pair[0] !== '' && pair[1] !== '') seen.push(pair);
    await page.waitForTimeout(60);
  }
  assert.ok(seen.length > 0, 'the run view and the bar both showed a figure');
  for (const [run, bar, step] of seen) assert.equal(bar, run, `during "${step}"`);
  assert.equal(await page.locator('.verdict-word').textContent(), 'PASSED');
  assert.deepEqual(problems, []);
  await page.close();
});

test('a reload during a copy shows its run and then its verdict; so does a reload after it ended', async (t) => {
  if (!queueReady()) return t.skip('the copy queue is not in this backend yet');
  const work = path.join(suite.scratch, 'reload');
  // Large enough that the reload usually lands while the first card is copied;
  // on a fast machine the copy may end first, which the second half covers.
  const cards = [makeCard(work, 'R001', 16, 16 * 1024 * 1024), makeCard(work, 'R002', 2)];
  const dest = path.join(work, 'backup');
  const reports = path.join(work, 'reports');
  for (const d of [dest, reports]) mkdirSync(d, { recursive: true });
  const { page, problems } = await openPage();
  await drop(page, 'copy-cards', folders(...cards));
  await drop(page, 'copy-destinations', folders(dest));
  await page.locator('.copy-screen').getByRole('tab', { name: 'Job details' }).click();
  await page.locator('.copy-screen').getByLabel('Report folder').fill(reports);
  await startable(page);
  await startCopy(page);
  // The run of the first card, or already the verdict when the copy was quicker than the page.
  await page.locator('.run-card:has-text("R001"), .copy-verdict').first().waitFor({ timeout: 60000 });

  await page.reload();
  // Straight back to the run of the same queue, not an empty setup.
  await page.locator('.copy-run, .copy-verdict').first().waitFor({ timeout: 20000 });
  const afterReload = await page.locator('.copy-run').count();
  await page.locator('.verdict-word').waitFor({ timeout: 120000 });
  assert.equal(await page.locator('.verdict-word').textContent(), 'PASSED');
  assert.equal(
    await page.locator('.verdict-headline').textContent(),
    'All 2 cards passed. Every copy was read back and matches its card.',
  );
  const shownReports = await page.locator('.result-report').allTextContents();
  assert.equal(shownReports.length, 4, shownReports.join('\n'));
  for (const r of shownReports) assert.ok(existsSync(r), r);
  for (const c of cards) assertCopied(c, dest);
  if (afterReload === 0) t.diagnostic('the copy ended before the page was back; its verdict was shown');

  // After it ended: the verdict again, with the same reports.
  await page.reload();
  await page.locator('.verdict-word').waitFor({ timeout: 20000 });
  assert.equal(await page.locator('.verdict-word').textContent(), 'PASSED');
  assert.deepEqual(await page.locator('.result-report').allTextContents(), shownReports);
  // Leaving the result is remembered: a reload then shows the setup.
  await page.locator('.copy-screen').getByRole('button', { name: 'New copy' }).click();
  await page.reload();
  await page.waitForSelector('[data-drop-zone="copy-cards"]');
  await page.waitForTimeout(500);
  assert.equal(await page.locator('.verdict-word').count(), 0);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a copy that ends while the page is away shows its verdict when the page is back', async (t) => {
  if (!queueReady()) return t.skip('the copy queue is not in this backend yet');
  const work = path.join(suite.scratch, 'away');
  const card = makeCard(work, 'W001', 6, 8 * 1024 * 1024);
  const dest = path.join(work, 'backup');
  mkdirSync(dest, { recursive: true });
  const { page, problems } = await readyToStart([card], [dest]);
  await startCopy(page);
  await page.locator('.copy-run, .copy-verdict').first().waitFor({ timeout: 60000 });
  const id = await page.evaluate(() => JSON.parse(sessionStorage.getItem('tallyvane:copy-queue') ?? '{}').id ?? '');
  assert.ok(id !== '', 'the page keeps the id of the queue it follows');
  await page.goto('about:blank');
  for (let i = 0; i < 600; i++) {
    const answer = await bridgeCall(suite.baseUrl, 'GetCopyQueue', id);
    if (answer.result?.state !== 'running') break;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  await page.goto(suite.baseUrl);
  await page.locator('.verdict-word').waitFor({ timeout: 20000 });
  assert.equal(await page.locator('.verdict-word').textContent(), 'PASSED');
  assertCopied(card, dest);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a drive with a long volume name: its Open button ends in an ellipsis and names the drive in full', async (t) => {
  if (!queueReady()) return t.skip('the copy queue is not in this backend yet');
  const work = path.join(suite.scratch, 'long-volume');
  const card = makeCard(work, 'L001', 1);
  const dest = path.join(work, 'backup');
  mkdirSync(dest, { recursive: true });
  // The backup folder is the root of a drive with a long name, as an
  // external disk mounted under /media is.
  const label = 'SHUTTLE_2 with a rather long volume name for the second backup of the day';
  const drive = { root: dest, label, fileSystem: 'exfat', totalBytes: 1e12, freeBytes: 5e11, type: 'fixed', removable: true, system: false, ready: true };
  const { page, problems } = await openPage(suite, (p) =>
    p.route('**/bridge/call', (route) => {
      if (JSON.parse(route.request().postData() ?? '{}').method !== 'ListDrives') return route.continue();
      return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ result: [drive] }) });
    }),
  );
  await drop(page, 'copy-cards', folders(card));
  await drop(page, 'copy-destinations', folders(dest));
  await startable(page);
  await startCopy(page);
  await page.locator('.verdict-word').waitFor({ timeout: 120000 });
  assert.equal(await page.locator('.verdict-word').textContent(), 'PASSED');
  const full = `Open on ${label}`;
  // The accessible name is the whole label, not the part that shows.
  const button = page.locator('.result-destination').getByRole('button', { name: full, exact: true });
  assert.equal(await button.count(), 1);
  assert.equal(await button.getAttribute('title'), full);
  const shape = await button.evaluate((b) => {
    const style = getComputedStyle(b);
    const box = b.getBoundingClientRect();
    const row = b.closest('.result-destination').getBoundingClientRect();
    return {
      cut: b.scrollWidth > b.clientWidth,
      ellipsis: style.textOverflow,
      oneLine: box.height < 2 * (parseFloat(style.lineHeight) || 20),
      inside: box.left >= row.left - 0.5 && box.right <= row.right + 0.5,
    };
  });
  assert.deepEqual(shape, { cut: true, ellipsis: 'ellipsis', oneLine: true, inside: true });
  // The button beside it stands apart from it.
  const watch = page.locator('.result-destination').getByRole('button', { name: 'Watch in Archive', exact: true });
  const [a, b] = [await button.boundingBox(), await watch.boundingBox()];
  assert.ok(Math.max(b.x - (a.x + a.width), b.y - (a.y + a.height)) >= 6, `Open and Watch buttons: ${JSON.stringify([a, b])}`);
  assert.deepEqual(problems, []);
  await page.close();
});

test('Watch in Archive from a card with a long name, or onto a long destination, adds the folder', { timeout: 240000 }, async (t) => {
  if (!queueReady()) return t.skip('the copy queue is not in this backend yet');
  const work = path.join(suite.scratch, 'watch-long');
  const utf8 = (s) => Buffer.byteLength(s, 'utf8');
  const rows = [
    // A card name of 200 characters: the card gives way, the drive stays.
    { card: `W${'1'.repeat(199)}`, dest: path.join(work, 'short') },
    // An ordinary card on a destination path longer than a name may be: the
    // card stays whole, the path is cut at the end.
    { card: 'W002', dest: path.join(work, 'a destination folder far down '.repeat(5).trim()) },
  ];
  for (const { card: name, dest } of rows) {
    const card = makeCard(work, name, 1, 4096);
    mkdirSync(dest, { recursive: true });
    const { page, problems } = await openPage();
    await drop(page, 'copy-cards', folders(card));
    await drop(page, 'copy-destinations', folders(dest));
    await startable(page);
    await startCopy(page);
    await page.locator('.verdict-word').waitFor({ timeout: 120000 });
    assert.equal(await page.locator('.verdict-word').textContent(), 'PASSED');
    await page.locator('.result-destination').getByRole('button', { name: 'Watch in Archive', exact: true }).click();
    const notice = page.getByText(/ is now watched in Archive \(1 file\)$/);
    await notice.waitFor({ timeout: 60000 });
    await page.locator('.result-destination').getByRole('button', { name: 'Watched in Archive', exact: true }).waitFor({ timeout: 60000 });
    assert.equal(await page.getByText(/^Could not add /).count(), 0);

    const copied = readdirSync(dest).find((n) => n.startsWith(name.slice(0, 20)));
    const watched = (await bridgeCall(suite.baseUrl, 'ArchiveFolders')).result.folders.find((f) => f.folder.root === path.join(dest, copied));
    assert.ok(watched, `${dest}/${copied} is watched`);
    const watchedName = watched.folder.name;
    assert.ok(utf8(watchedName) <= 120, `${utf8(watchedName)} bytes: ${watchedName}`);
    assert.equal((await notice.textContent()).replace(/ is now watched in Archive \(1 file\)$/, ''), watchedName);
    if (name.length > 100) {
      assert.ok(watchedName.endsWith(` (${dest})`), watchedName);
      assert.ok(name.startsWith(watchedName.slice(0, -` (${dest})`.length)), watchedName);
    } else {
      assert.ok(`${name} (${dest})`.startsWith(watchedName), watchedName);
      assert.ok(utf8(watchedName) >= 115, watchedName);
    }
    assert.deepEqual(problems, []);
    await page.close();
  }
});
