// How the page sits in the window at the two sizes it is made for: what a
// keyboard user sees while tabbing, what each view shows when it opens, long
// names, one reading of a running copy, and what each control is called.
//   TALLYVANE_PAGEHOST  the tallyvane-pagehost program (required)
//   TALLYVANE_PAGE_DIST the bundled page (default: ../../dist)
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { appReady, browserSuite, dropOnZone, requirePrograms, watchProblems } from './harness.mjs';

requirePrograms('Layout browser tests');
const suite = browserSuite({ prefix: 'tallyvane-page-layout-', viewport: { width: 1280, height: 820 } });

const sizes = [
  { width: 1280, height: 820 },
  { width: 840, height: 560 },
];
const viewKeys = [
  ['copy', 1],
  ['verify', 2],
  ['archive', 3],
  ['reports', 4],
  ['settings', 5],
  ['help', 6],
];

let work;
before(() => {
  work = mkdtempSync(path.join(tmpdir(), 'tallyvane-page-layout-work-'));
});
after(() => {
  if (work) rmSync(work, { recursive: true, force: true });
});

// Answers bridge methods from the test instead of the backend; a function
// answer is called with the arguments sent.
async function answer(page, answers) {
  await page.route('**/bridge/call', async (route) => {
    const sent = JSON.parse(route.request().postData() ?? '{}');
    if (!(sent.method in answers)) return route.continue();
    const a = answers[sent.method];
    const body = typeof a === 'function' ? a(...(sent.args ?? [])) : a;
    return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ result: body }) });
  });
}

async function openPage(size, answers, ready = appReady) {
  const page = await suite.context.newPage();
  await page.setViewportSize(size);
  const problems = watchProblems(page, { console: false });
  if (answers) await answer(page, answers);
  await page.goto(suite.baseUrl);
  await ready(page);
  return { page, problems };
}

const workspaceBox = (page) =>
  page.evaluate(() => {
    const w = document.getElementById('workspace');
    return { scrollTop: w.scrollTop, scrollWidth: w.scrollWidth, clientWidth: w.clientWidth, scrollHeight: w.scrollHeight, clientHeight: w.clientHeight };
  });

test('no view scrolls the workspace sideways at 840 or 1280 pixels wide, every Help tab among them', async () => {
  for (const size of sizes) {
    const { page, problems } = await openPage(size);
    const wide = [];
    for (const [view, key] of viewKeys) {
      await page.keyboard.press(`Control+${key}`);
      await page.locator(`[data-view-panel="${view}"]`).waitFor();
      const tabs = page.locator(`[data-view-panel="${view}"] [role="tab"]`);
      const count = view === 'help' ? await tabs.count() : 1;
      for (let i = 0; i < count; i += 1) {
        if (view === 'help') await tabs.nth(i).click();
        const box = await workspaceBox(page);
        const name = view === 'help' ? `help/${await tabs.nth(i).textContent()}` : view;
        if (box.scrollWidth > box.clientWidth) wide.push(`${name}: ${box.scrollWidth} > ${box.clientWidth}`);
      }
      if (view === 'help') {
        // Every tab can be seen and reads on one line.
        const off = await page.evaluate(() => {
          const w = document.getElementById('workspace').getBoundingClientRect();
          return [...document.querySelectorAll('[data-view-panel="help"] [role="tab"]')]
            .filter((t) => {
              const r = t.getBoundingClientRect();
              const line = parseFloat(getComputedStyle(t).lineHeight) || 20;
              return r.right > w.right + 0.5 || r.left < w.left - 0.5 || r.height > line * 1.5 + 20;
            })
            .map((t) => t.textContent);
        });
        assert.deepEqual(off, [], `${size.width} px: Help tabs cut off or wrapped`);
      }
    }
    assert.deepEqual(wide, [], `${size.width} px`);
    assert.deepEqual(problems, []);
    await page.close();
  }
});

test('each view opens at its top, whatever the view before was scrolled to', async () => {
  const { page, problems } = await openPage(sizes[1]);
  const kept = [];
  for (const [from, fromKey] of viewKeys) {
    for (const [to, toKey] of viewKeys) {
      if (from === to) continue;
      await page.keyboard.press(`Control+${fromKey}`);
      await page.locator(`[data-view-panel="${from}"]`).waitFor();
      await page.evaluate(() => {
        const w = document.getElementById('workspace');
        w.scrollTop = w.scrollHeight;
      });
      const scrolled = (await workspaceBox(page)).scrollTop;
      await page.keyboard.press(`Control+${toKey}`);
      await page.locator(`[data-view-panel="${to}"]`).waitFor();
      const top = (await workspaceBox(page)).scrollTop;
      if (scrolled > 0 && top !== 0) kept.push(`${from} → ${to}: ${top}`);
    }
  }
  assert.deepEqual(kept, []);
  assert.deepEqual(problems, []);
  await page.close();
});

// Fills the copy setup so that every kind of control is on it: a card with
// reel and card name, a backup folder, the options.
async function fullSetup(page) {
  const card = path.join(work, 'A001');
  const backup = path.join(work, 'backup');
  mkdirSync(card, { recursive: true });
  mkdirSync(backup, { recursive: true });
  await page.waitForSelector('.copy-screen[data-settings-ready]');
  await dropOnZone(page, 'copy-cards', { paths: [card] });
  await page.locator('.queue-card').first().waitFor();
  await dropOnZone(page, 'copy-destinations', { paths: [backup] });
  await page.locator('.destination-card').first().waitFor();
  await page.locator('.options-folder-names select').first().selectOption('');
  await page.getByLabel('Pattern', { exact: true }).fill('{reel}_{card}');
  await page.getByLabel('Reel', { exact: true }).first().waitFor();
  // The drives are checked a moment after the last change, and the answer
  // grows the backup card and moves what is below it; a control focused
  // before that could be pushed behind the start bar afterwards.
  await page.locator('.destination-card .destination-tag', { hasText: 'Ready' }).waitFor();
}

test('tabbing through Copy & Verify never leaves the focus under the start bar', async () => {
  for (const size of sizes) {
    const { page, problems } = await openPage(size);
    await fullSetup(page);
    await page.evaluate(() => {
      document.getElementById('workspace').scrollTop = 0;
      document.querySelector('[data-drop-zone="copy-cards"] input')?.focus();
    });
    const hidden = [];
    const seen = new Set();
    for (let i = 0; i < 120; i += 1) {
      await page.keyboard.press('Tab');
      const where = await page.evaluate(() => {
        const el = document.activeElement;
        const w = document.getElementById('workspace');
        if (!el || !w.contains(el)) return null;
        const foot = document.querySelector('.copy-setup-footer');
        const name = el.getAttribute('aria-label') || el.textContent?.trim() || el.closest('label')?.textContent?.trim() || el.tagName;
        if (!foot || foot.contains(el)) return { name, under: false };
        const r = el.getBoundingClientRect();
        const f = foot.getBoundingClientRect();
        return { name, under: r.bottom > f.top + 0.5 || r.top < w.getBoundingClientRect().top - 0.5 };
      });
      if (where === null) break;
      if (where.under) hidden.push(where.name);
      const key = `${i}:${where.name}`;
      if (seen.has(key)) break;
      seen.add(key);
    }
    assert.ok(seen.size > 10, `${size.width} px: only ${seen.size} controls reached`);
    assert.deepEqual(hidden, [], `${size.width} px: focused behind the start bar`);
    assert.deepEqual(problems, []);
    await page.close();
  }
});

const longRoot = `/media/operator/SHUTTLE_2 with a rather long volume name for the second backup of the day/and_then_a_folder_without_any_break_in_it_at_all`;
const drives = [
  { root: longRoot, label: 'SHUTTLE_2 with a rather long volume name for the second backup of the day', fileSystem: 'exfat', totalBytes: 1e12, freeBytes: 5e11, type: 'fixed', removable: true, system: false, ready: true },
];

test('a long drive root and name stay inside their tile, in full on hover and to screen readers', async () => {
  for (const size of sizes) {
    const { page, problems } = await openPage(size, { ListDrives: drives });
    const tile = page.locator('.drive-tile').first();
    await tile.waitFor();
    const spill = await tile.evaluate((t) => {
      const box = t.getBoundingClientRect();
      return [...t.querySelectorAll('*')]
        .filter((e) => e.getBoundingClientRect().right > box.right + 0.5 || e.scrollWidth > e.clientWidth + 0.5)
        .map((e) => e.className || e.tagName);
    });
    assert.deepEqual(spill, [], `${size.width} px: spills out of the tile`);
    const name = tile.locator('.drive-name');
    const full = `${drives[0].label} (${longRoot})`;
    assert.equal(await name.getAttribute('title'), full);
    assert.equal((await name.textContent()).trim(), full);
    assert.deepEqual(problems, []);
    await page.close();
  }
});

// A queue the backend lists as running and the copy screen takes up; the
// job list and the queue carry different speeds and times left, as two
// readings taken at different moments do.
const startedAt = '2026-12-15T10:00:00.000000Z';
const runningQueue = {
  id: 'q1',
  state: 'running',
  cancelRequested: false,
  stopAfterCurrent: false,
  current: 0,
  progress: {
    phase: 'copying',
    path: '/m/A001/C001.MOV',
    filesTotal: 3,
    filesDone: 1,
    bytesTotal: 3000,
    bytesRead: 1000,
    percent: 22.5,
    destinations: [{ root: '/b1', bytesWritten: 1000, bytesVerified: 0, failed: 0 }],
    bytesPerSecond: 186.4 * 1024 * 1024,
    secondsRemaining: null,
  },
  jobs: [{ index: 0, name: 'A001', sources: ['/m/A001'], state: 'running', reports: [], startedAt }],
  reportFolder: '/r',
  startedAt,
};
const listedJobs = {
  running: true,
  writing: true,
  closing: false,
  jobs: [
    {
      id: 'q1',
      source: 'queue',
      kind: 'copy',
      label: 'Copying A001',
      writing: true,
      phase: 'copying',
      percent: 22.5,
      filesDone: 1,
      filesTotal: 3,
      bytesDone: 1000,
      bytesTotal: 3000,
      bytesPerSecond: 210.7 * 1024 * 1024,
      secondsRemaining: 0.4,
      cancelRequested: false,
    },
  ],
};

test('the activity bar shows the speed and time left the run panel shows', async () => {
  const running = (page) => page.locator('.copy-run').waitFor();
  const { page, problems } = await openPage(sizes[0], { ActiveJobs: listedJobs, GetCopyQueue: runningQueue }, running);
  const [speed, left] = await page.locator('.run-facts dd').allTextContents();
  assert.equal(left, 'Estimating');
  await page.locator('.activity-facts').filter({ hasText: '/s' }).waitFor();
  const facts = (await page.locator('.activity-facts').textContent()).split(' · ');
  // The panel's speed, and no time left where the panel has none yet.
  assert.ok(facts.includes(speed), `${facts} against ${speed}`);
  assert.deepEqual(facts.filter((f) => f.endsWith('/s') || f.endsWith(' left')), [speed]);
  assert.equal(await page.locator('.activity-percent').textContent(), await page.locator('.run-percent').textContent());
  assert.deepEqual(problems, []);
  await page.close();
});

test('each control is named by its own label alone', async () => {
  const { page, problems } = await openPage(sizes[0]);
  const named = async (role, name) => page.getByRole(role, { name, exact: true }).count();
  const copy = [
    ['combobox', 'Offload preset'],
    ['combobox', 'Name each copy'],
  ];
  const missing = [];
  for (const [role, name] of copy) if ((await named(role, name)) !== 1) missing.push(`copy: ${role} ${name}`);
  await page.getByRole('tab', { name: 'Job details' }).click();
  if ((await named('textbox', 'Report folder')) !== 1) missing.push('copy: textbox Report folder');
  await page.keyboard.press('Control+2');
  if ((await named('textbox', 'File')) !== 1) missing.push('verify: textbox File');
  await page.getByRole('tab', { name: 'Text' }).click();
  if ((await named('textbox', 'Text to hash')) !== 1) missing.push('verify: textbox Text to hash');
  await page.getByRole('tab', { name: 'ASC MHL' }).click();
  if ((await named('textbox', 'Folder or MHL file')) !== 1) missing.push('verify: textbox Folder or MHL file');
  await page.keyboard.press('Control+3');
  await page.getByRole('button', { name: 'Add folder' }).first().click();
  if ((await named('textbox', 'Folder')) !== 1) missing.push('archive: textbox Folder');
  assert.deepEqual(missing, []);
  assert.deepEqual(problems, []);
  await page.close();
});

// The tops of the cards in each row of a grid, as differences from the first.
const rowOffsets = (page, grid) =>
  page.evaluate((grid) => {
    return [...document.querySelectorAll(`.view:not([hidden]) ${grid}`)].map((g) => {
      const tops = [...g.children].filter((c) => c.offsetParent !== null).map((c) => Math.round(c.getBoundingClientRect().top));
      return tops.slice(1, 2).map((t) => t - tops[0]);
    });
  }, grid);

test('panels side by side start level; buttons beside a list stand its height and apart from each other', async () => {
  const { page, problems } = await openPage(sizes[0]);
  const found = [];
  // The preset list and its buttons.
  const heights = await page.evaluate(() =>
    [...document.querySelectorAll('.preset-bar select, .preset-bar > .button')].map((e) => Math.round(e.getBoundingClientRect().height)),
  );
  if (new Set(heights).size !== 1) found.push(`preset bar heights ${heights}`);
  await page.keyboard.press('Control+2');
  for (const tab of ['Checksum lists', 'ASC MHL']) {
    await page.getByRole('tab', { name: tab, exact: true }).click();
    for (const offsets of await rowOffsets(page, '.panels')) if (offsets.some((d) => d !== 0)) found.push(`${tab}: ${offsets}`);
  }
  // Buttons side by side stand apart.
  for (const [tab, first, second] of [
    ['ASC MHL', 'Choose MHL file', 'Verify delivery'],
    ['Checksum lists', "Use the checksum list's folder", 'Verify checksum list'],
  ]) {
    await page.getByRole('tab', { name: tab, exact: true }).click();
    const gap = await page.evaluate(
      (names) => {
        const [a, b] = names.map((t) =>
          [...document.querySelectorAll('.view:not([hidden]) button')].find((x) => x.textContent === t).getBoundingClientRect(),
        );
        return Math.round(Math.max(b.left - a.right, b.top - a.bottom));
      },
      [first, second],
    );
    if (gap < 6) found.push(`${first} to ${second}: ${gap} px`);
  }
  await page.keyboard.press('Control+3');
  await page.getByRole('button', { name: 'Add folder', exact: true }).click();
  await page.locator('.archive-wide').waitFor();
  for (const offsets of await rowOffsets(page, '.archive-wide')) if (offsets.some((d) => d !== 0)) found.push(`archive: ${offsets}`);
  await page.keyboard.press('Control+5');
  await page.getByRole('button', { name: 'Diagnostics', exact: true }).click();
  const apart = await page.evaluate(() => {
    const [a, b] = ['Export support file', 'Preview support information'].map((t) =>
      [...document.querySelectorAll('.view:not([hidden]) button')].find((x) => x.textContent === t).getBoundingClientRect(),
    );
    return Math.round(Math.max(b.top - a.bottom, b.left - a.right));
  });
  if (apart < 6) found.push(`Diagnostics buttons: ${apart} px apart`);
  assert.deepEqual(found, []);
  assert.deepEqual(problems, []);
  await page.close();
});

test('every result that shows a path of 200 characters without a space wraps it inside the workspace', { timeout: 240000 }, async () => {
  const long = path.join(work, `${'p'.repeat(196)}-end`);
  mkdirSync(long);
  const clip = path.join(long, 'clip.mov');
  writeFileSync(clip, 'frame data\n');
  const card = path.join(work, 'LONG001');
  mkdirSync(card);
  writeFileSync(path.join(card, 'C001.MOV'), 'card clip\n');

  // The copy choices an earlier test left behind are not this test's.
  rmSync(path.join(suite.dataDir, 'copy-settings.json'), { force: true });
  const { page, problems } = await openPage(sizes[0]);
  const wide = [];
  // The workspace at both sizes, with the result just shown.
  const fits = async (what) => {
    for (const size of sizes) {
      await page.setViewportSize(size);
      const box = await workspaceBox(page);
      if (box.scrollWidth > box.clientWidth) wide.push(`${what} at ${size.width} px: ${box.scrollWidth} > ${box.clientWidth}`);
    }
    await page.setViewportSize(sizes[0]);
  };
  const result = async (what, locator) => {
    await locator.first().waitFor({ timeout: 60000 });
    await fits(what);
  };

  // Verify: one file, a batch, a checksum list made and verified, an ASC MHL
  // generation made and the delivery verified.
  await page.keyboard.press('Control+2');
  await page.getByRole('textbox', { name: 'File' }).fill(clip);
  await page.getByRole('button', { name: 'Compute checksums' }).click();
  await result('one file', page.getByRole('region', { name: 'Checksums' }));
  await page.getByRole('radio', { name: 'Files and folders' }).check();
  await page.getByLabel('Paths, one per line').fill(`${long}\n${path.join(long, 'gone.mov')}`);
  await page.getByRole('button', { name: 'Compute checksums' }).click();
  await result('a batch', page.getByRole('region', { name: 'Checksums' }).getByRole('listitem').filter({ hasText: 'gone' }));
  await page.getByRole('tab', { name: 'Checksum lists' }).click();
  const create = page.getByRole('region', { name: 'Create a checksum list' });
  await create.getByRole('textbox', { name: 'Folder to record' }).fill(long);
  await create.getByRole('textbox', { name: 'Save the list as' }).fill(`${long}.txt`);
  await create.getByRole('button', { name: 'Create checksum list' }).click();
  await result('a checksum list made', create.locator('.created'));
  const verifyList = page.getByRole('region', { name: 'Verify a checksum list' });
  await verifyList.getByRole('button', { name: 'Verify checksum list' }).click();
  await result('a checksum list verified', verifyList.locator('.verdict-passed, .verdict-failed'));
  await page.getByRole('tab', { name: 'ASC MHL' }).click();
  const generation = page.getByRole('region', { name: 'Create an ASC MHL generation' });
  await generation.getByRole('textbox', { name: 'Folder' }).fill(long);
  await generation.getByRole('button', { name: 'Create generation' }).click();
  await result('an ASC MHL generation', generation.locator('.verify-result'));
  const delivery = page.getByRole('region', { name: 'Verify a delivery' });
  await delivery.getByRole('button', { name: 'Verify delivery' }).click();
  await result('an ASC MHL delivery', delivery.locator('.verify-result'));

  // Reports: a report saved in the folder, and an evidence ZIP of the clip.
  await page.keyboard.press('Control+4');
  const report = page.getByRole('region', { name: 'Create a report' });
  await report.getByLabel('Text', { exact: true }).check();
  await report.getByRole('textbox', { name: 'Text' }).fill('long');
  await report.getByLabel('TXT', { exact: true }).check();
  await report.getByRole('textbox', { name: 'Report folder' }).fill(long);
  await report.getByRole('button', { name: 'Create report' }).click();
  await result('a report', report.locator('.report-answer'));
  const evidence = page.getByRole('region', { name: 'Package in an evidence ZIP' });
  await evidence.getByLabel('Files to package, one full path per line').fill(clip);
  await evidence.getByRole('textbox', { name: 'ZIP file' }).fill(path.join(long, 'evidence.zip'));
  await evidence.getByRole('button', { name: 'Export evidence ZIP' }).click();
  await result('an evidence ZIP', evidence.locator('.evidence-answer, .panel-error'));

  // Copy & Verify: a card copied into the folder.
  await page.keyboard.press('Control+1');
  await page.waitForSelector('.copy-screen[data-settings-ready]');
  await dropOnZone(page, 'copy-cards', { items: [{ path: card, isDir: true }] }, 'top');
  await dropOnZone(page, 'copy-destinations', { items: [{ path: long, isDir: true }] }, 'top');
  await page.waitForFunction(
    () => [...document.querySelectorAll('.copy-screen button')].some((b) => b.textContent === 'Start copy & verify' && !b.disabled),
    null,
    { timeout: 20000 },
  );
  await page.locator('.copy-screen').getByRole('button', { name: 'Start copy & verify' }).click();
  await result('a copy', page.locator('.verdict-word'));

  assert.deepEqual(wide, []);
  assert.deepEqual(problems, []);
  await page.close();
});

test('an operation card whose total is not known says "Working" while it runs, and how it ended after', async () => {
  const rows = [
    { ending: { state: 'failed', error: 'open /card/A001.mov: no such file or directory' }, cancel: false, said: 'Failed' },
    { ending: { state: 'cancelled', cancelRequested: true }, cancel: true, said: 'Cancelled' },
  ];
  for (const row of rows) {
    const base = { id: 'op-1', kind: 'hash', state: 'running', bytesRead: 0, totalBytes: -1, cancelRequested: false };
    let now = base;
    const { page, problems } = await openPage(sizes[0], {
      StartOperation: () => now,
      GetOperation: () => now,
      CancelOperation: () => (now = { ...now, cancelRequested: true }),
    });
    await page.keyboard.press('Control+2');
    await page.getByRole('tab', { name: 'Text' }).click();
    await page.getByLabel('Text to hash').fill('never hashed');
    await page.getByRole('button', { name: 'Compute checksums' }).click();
    const card = page.locator('.operation-card');
    const bar = card.getByRole('progressbar');
    await bar.waitFor();
    assert.equal(await bar.locator('.sr-only').textContent(), 'Working');
    if (row.cancel) {
      await card.getByRole('button', { name: 'Cancel operation' }).click();
      await card.getByRole('button', { name: 'Cancel operation' }).and(page.locator(':disabled')).waitFor();
    }
    now = { ...base, ...row.ending };
    await card.locator('.state-tag').filter({ hasText: new RegExp(`^${row.said}$`) }).waitFor();
    assert.equal(await bar.locator('.sr-only').textContent(), row.said);
    assert.equal(await bar.getAttribute('aria-valuetext'), row.said);
    assert.equal(await bar.evaluate((b) => b.classList.contains('progress-unknown')), false, `${row.said}: the bar still sweeps`);
    assert.deepEqual(problems, [], row.said);
    await page.close();
  }
});
