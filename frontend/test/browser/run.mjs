// The page in a real browser against the test page host and the real
// backend: Debian's chromium, driven headless through playwright-core.
//   TALLYVANE_PAGEHOST  the tallyvane-pagehost program (required)
//   TALLYVANE_PAGE_DIST the bundled page (default: ../../dist)
import { statSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { appReady, assertNothingHidden, browserSuite, dist, dropOnZone as drop, requirePrograms, watchProblems } from './harness.mjs';

requirePrograms('Page browser tests');
const suite = browserSuite({ prefix: 'tallyvane-page-browser-', viewport: { width: 1280, height: 820 } });

// A fresh page; every error, CSP report and dialog of it is collected.
async function openPage(init, arg) {
  const page = await suite.context.newPage();
  const problems = watchProblems(page);
  if (init) await page.addInitScript(init, arg);
  await page.goto(suite.baseUrl);
  await appReady(page);
  return { page, problems };
}

const dropOnZone = (page, zone, paths) => drop(page, zone, { paths });

test('the script bundle stays small', () => {
  const bytes = statSync(path.join(dist, 'app.js')).size;
  console.log(`BENCH page script bundle: ${(bytes / 1024).toFixed(1)} KB minified (limit 200 KB, fonts excepted)`);
  assert.ok(bytes < 200 * 1024, `app.js is ${bytes} bytes`);
});

test('starts on Copy & Verify and reaches the backend through the HTTP bridge', async () => {
  const { page, problems } = await openPage();
  const answered = page.waitForResponse((r) => r.url().endsWith('/bridge/call') && r.status() === 200);
  await page.reload();
  const response = await answered;
  assert.ok('result' in (await response.json()), 'a bridge call answered with a result');
  assert.equal(await page.title(), 'Copy & Verify · Tallyvane');
  const firstScreen = await page.evaluate(() => performance.getEntriesByName('tallyvane:first-screen')[0]?.startTime ?? -1);
  console.log(`BENCH first screen shown ${firstScreen.toFixed(0)} ms after load (target 500 ms)`);
  await page.getByText('No jobs running').waitFor();
  assert.deepEqual(problems, []);
  await page.close();
});

test('Ctrl+1 to Ctrl+6 switch views; Ctrl+Shift+3 and Ctrl+7 do nothing', async () => {
  const { page, problems } = await openPage();
  await page.keyboard.press('Control+3');
  assert.equal(await page.title(), 'Archive · Tallyvane');
  assert.equal(await page.locator('.header-title').textContent(), 'Archive');
  await page.keyboard.press('Control+1');
  assert.equal(await page.title(), 'Copy & Verify · Tallyvane');
  await page.keyboard.press('Control+Shift+3');
  assert.equal(await page.title(), 'Copy & Verify · Tallyvane');
  await page.keyboard.press('Control+7');
  assert.equal(await page.title(), 'Copy & Verify · Tallyvane');
  const titles = [];
  for (const n of [2, 4, 5, 6]) {
    await page.keyboard.press(`Control+${n}`);
    titles.push(await page.title());
  }
  assert.deepEqual(titles, ['Verify · Tallyvane', 'Reports · Tallyvane', 'Settings · Tallyvane', 'Help · Tallyvane']);
  await page.evaluate(() => window.dispatchEvent(new CustomEvent('tallyvane:navigate', { detail: 'archive' })));
  assert.equal(await page.title(), 'Archive · Tallyvane');
  assert.deepEqual(problems, []);
  await page.close();
});

test('a shortcut pressed the moment the page first stands is not lost', async () => {
  const page = await suite.context.newPage();
  const problems = watchProblems(page);
  await page.goto(suite.baseUrl, { waitUntil: 'commit' });
  // The first view is drawn; the effects that follow it may not have run.
  await page.waitForSelector('[data-view-panel="copy"]', { state: 'attached' });
  await page.keyboard.press('Control+3');
  await page.waitForFunction(() => document.title === 'Archive · Tallyvane', null, { timeout: 30000 });
  assert.deepEqual(problems, []);
  await page.close();
});

test('dialogs hold the focus and give it back', async () => {
  const { page, problems } = await openPage();
  const opener = page.getByRole('button', { name: 'Keyboard shortcuts' });
  await opener.click();
  const dialog = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
  await dialog.waitFor();
  assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Close');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Close', 'Tab cycles inside');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await page.evaluate(() => Boolean(document.activeElement?.closest('[role=dialog]'))), true);
  assert.equal(await page.getByRole('cell', { name: 'Open Archive' }).count(), 1);
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Keyboard shortcuts');
  assert.deepEqual(problems, []);
  await page.close();
});

test('two names that differ only in case dropped on the cards make one card of 2 files', async () => {
  const { page, problems } = await openPage();
  await dropOnZone(page, 'copy-cards', ['/m/CLIP.MOV', '/m/clip.mov']);
  const cards = page.locator('.queue-card');
  await cards.first().waitFor();
  assert.equal(await cards.count(), 1);
  assert.equal(await page.locator('.queue-name').textContent(), '2 files');
  assert.deepEqual(await page.locator('.queue-sources li').allTextContents(), ['/m/CLIP.MOV', '/m/clip.mov']);
  // A drop outside any zone is ignored.
  await page.evaluate(() =>
    window.dispatchEvent(new CustomEvent('tallyvane:file-drop', { detail: { x: 5, y: 5, paths: ['/m/other.mov'] } })),
  );
  assert.equal(await cards.count(), 1);
  assert.deepEqual(problems, []);
  await page.close();
});

test('names from outside are shown as text and run nothing', async () => {
  const evil = '<img src=x onerror=alert(1)>';
  const { page, problems } = await openPage(() => {
    window.__ran = false;
    window.alert = () => {
      window.__ran = true;
    };
  });
  await dropOnZone(page, 'copy-cards', [`/m/${evil}`]);
  await page.locator('.queue-card').first().waitFor();
  assert.equal(await page.locator('.queue-name').textContent(), evil);
  assert.equal(await page.locator('.queue img, .queue-card img').count(), 0);
  await assertNothingHidden(page, 'the card dropped');
  await page.waitForTimeout(200);
  assert.equal(await page.evaluate(() => window.__ran), false);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a missing backend method reaches its fallback text', async () => {
  const token = new URL(suite.baseUrl).searchParams.get('token');
  // The shell's bound object over the page host's bridge, with two methods hidden.
  const { page, problems } = await openPage(
    ({ token }) => {
      const hidden = new Set(['ArchiveFolders', 'ActiveJobs']);
      window.tallyvane = {
        has: (method) => !hidden.has(method),
        async call(method, args) {
          const r = await fetch('/bridge/call', {
            method: 'POST',
            headers: { 'Content-Type': 'application/json', 'X-Tallyvane-Token': token },
            body: JSON.stringify({ method, args }),
          });
          const body = await r.json();
          if ('error' in body) throw new Error(body.error);
          return body.result;
        },
        on() {},
      };
    },
    { token },
  );
  await page.keyboard.press('Control+3');
  await page.getByText('Archive checks are available in the installed desktop app.').waitFor();
  await page.getByText('No jobs running').waitFor();
  assert.deepEqual(problems, []);
  await page.close();
});

test('a method the backend does not know reaches its fallback over the HTTP bridge', async () => {
  const page = await suite.context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  // The real dispatcher is asked for a name it does not have.
  await page.route('**/bridge/call', async (route) => {
    const body = JSON.parse(route.request().postData() ?? '{}');
    if (body.method !== 'ArchiveFolders') return route.continue();
    return route.continue({ postData: JSON.stringify({ ...body, method: 'ArchiveFoldersNotHere' }) });
  });
  await page.goto(suite.baseUrl);
  await appReady(page);
  await page.keyboard.press('Control+3');
  await page.getByText('Archive checks are available in the installed desktop app.').waitFor();
  assert.deepEqual(problems, []);
  await page.close();
});

const { registerToolTests } = await import('./tools.mjs');
registerToolTests({ openPage, dropOnZone });
const { registerReloadTests } = await import('./reload.mjs');
registerReloadTests({ openPage });
