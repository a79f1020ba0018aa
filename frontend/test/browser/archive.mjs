// The Archive view in a real browser against the test page host and the
// real archive: a folder added, checked, changed behind the page's back,
// decided on, scheduled and removed, as a person does it.
//   TALLYVANE_PAGEHOST  the tallyvane-pagehost program (required)
//   TALLYVANE_PAGE_DIST the bundled page (default: ../../dist)
import { existsSync, mkdirSync, readdirSync, readFileSync, unlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { appReady, browserSuite, bridgeCall, requirePrograms, unknownMethod } from './harness.mjs';

requirePrograms('Archive browser tests');
const suite = browserSuite({ prefix: 'tallyvane-page-archive-' });

// Asks the backend directly whether it has the archive calls at all.
const backendHas = async (method, args = []) => !unknownMethod(await bridgeCall(suite.baseUrl, method, ...args));

const fileName = (i) => `clip-${String(i).padStart(4, '0')}.mov`;

test('a watched folder from adding to removal', { timeout: 240000 }, async (t) => {
  if (!(await backendHas('ArchiveFolders'))) {
    t.skip('the backend has no archive calls yet');
    return;
  }
  const footage = path.join(suite.scratch, 'footage');
  mkdirSync(path.join(footage, 'Day 1'), { recursive: true });
  for (let i = 0; i < 1000; i++) writeFileSync(path.join(footage, 'Day 1', fileName(i)), `frame data ${i}\n`);

  const page = await suite.context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push(`console: ${m.text()}`);
  });
  await page.goto(suite.baseUrl);
  await appReady(page);
  await page.keyboard.press('Control+3');
  await page.getByText('Nothing is watched yet.', { exact: false }).waitFor();

  // Adding: the 13 default exclusions are offered, the name comes from the folder.
  await page.getByRole('button', { name: 'Add folder' }).click();
  const exclusions = page.locator('textarea[name="exclusions"]');
  await page.waitForFunction(() => (document.querySelector('textarea[name="exclusions"]')?.value ?? '') !== '');
  assert.equal((await exclusions.inputValue()).split('\n').length, 13);
  await page.locator('input[name="root"]').fill(footage);
  await page.getByRole('button', { name: 'Add and record files' }).click();
  await page.getByText(/^footage is now watched: 1,000 files \(.*\) recorded\.$/).waitFor({ timeout: 60000 });

  const detail = page.locator('.archive-detail');
  const state = (label) => detail.locator(`.archive-state[data-state="${label}"]`).waitFor({ timeout: 60000 });
  await state('Never checked');

  // First check: clean.
  await detail.getByRole('button', { name: 'Check now' }).click();
  await state('Clean');
  await detail.getByText('All good as of', { exact: false }).waitFor();

  // Behind the page's back: one file edited, one deleted.
  writeFileSync(path.join(footage, 'Day 1', fileName(10)), 'edited by somebody else, and longer\n');
  unlinkSync(path.join(footage, 'Day 1', fileName(20)));
  await detail.getByRole('button', { name: 'Check now' }).click();
  await state('Findings waiting');
  const changed = detail.locator('.archive-class[data-class="changed"] .archive-finding');
  const missing = detail.locator('.archive-class[data-class="missing"] .archive-finding');
  await changed.first().waitFor();
  assert.equal(await changed.count(), 1);
  assert.equal(await missing.count(), 1);
  assert.equal(await changed.locator('.archive-path').textContent(), `Day 1/${fileName(10)}`);
  assert.equal(await missing.locator('.archive-path').textContent(), `Day 1/${fileName(20)}`);
  assert.equal(await page.locator('.archive-row .archive-badge').textContent(), '2');

  // Accept the change: a confirmation line in place.
  await changed.getByRole('button', { name: 'Accept', exact: true }).click();
  await changed.getByRole('button', { name: 'Accept file' }).click();
  await changed.waitFor({ state: 'detached' });

  // Stop watching the missing file: asked in a dialog.
  await missing.getByRole('button', { name: 'Stop watching' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Stop watching' }).click();
  await missing.waitFor({ state: 'detached' });
  await state('Nothing waiting');

  await detail.getByRole('button', { name: 'Check now' }).click();
  await state('Clean');

  // History tells what happened, newest first.
  await detail.getByRole('tab', { name: 'History' }).click();
  await detail.locator('.archive-history-item').first().waitFor();
  const titles = await detail.locator('.archive-history-item strong').allTextContents();
  assert.ok(titles[0].startsWith('Checked from the app: all good'), titles.join(' | '));
  assert.ok(titles.some((x) => x.startsWith('Stopped watching 1 file')), titles.join(' | '));
  assert.ok(titles.some((x) => x.startsWith('Accepted 1 file')), titles.join(' | '));
  assert.ok(titles.some((x) => x.startsWith('Checked from the app: problems found')), titles.join(' | '));
  assert.ok(titles.at(-1).startsWith('Record made'), titles.join(' | '));

  // Schedule weekly on Friday at 07:15; nothing to save until something changed.
  await detail.getByRole('tab', { name: 'Schedule' }).click();
  assert.equal(await detail.getByRole('button', { name: 'Save schedule' }).count(), 0);
  await detail.getByLabel('Check on a schedule').check();
  await detail.getByLabel('How often').selectOption('week');
  await detail.getByLabel('Day of the week').selectOption('5');
  await detail.getByLabel('Time').fill('07:15');
  await detail.getByRole('button', { name: 'Save schedule' }).click();
  await detail.locator('[data-schedule-now]').filter({ hasText: 'Every Friday at 07:15' }).waitFor();
  assert.equal(await detail.getByRole('button', { name: 'Save schedule' }).count(), 0);
  const timerDir = path.join(suite.scratch, 'config', 'systemd', 'user');
  const timers = existsSync(timerDir) ? readdirSync(timerDir).filter((f) => f.endsWith('.timer')) : [];
  if (timers.length > 0) {
    assert.match(readFileSync(path.join(timerDir, timers[0]), 'utf8'), /OnCalendar=Fri \*-\*-\* 07:15:00/);
  } else {
    // Without a timer runner for the page host the schedule is kept and the reason shown.
    await detail.locator('.archive-warning').waitFor();
  }

  // Remove: the sentence, and the files on disk untouched.
  await detail.getByRole('button', { name: 'Remove folder' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Remove folder' }).click();
  await page.getByText('footage was removed from Archive. The files on disk were not touched.').waitFor();
  await page.getByText('Nothing is watched yet.', { exact: false }).waitFor();
  const left = readdirSync(path.join(footage, 'Day 1'));
  assert.equal(left.length, 999);
  assert.equal(readFileSync(path.join(footage, 'Day 1', fileName(10)), 'utf8'), 'edited by somebody else, and longer\n');
  assert.equal(readFileSync(path.join(footage, 'Day 1', fileName(11)), 'utf8'), 'frame data 11\n');
  assert.deepEqual(problems, []);
  await page.close();
});
