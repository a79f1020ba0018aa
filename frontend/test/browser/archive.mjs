// The Archive view in a real browser against the test page host and the
// real archive: a folder added, checked, changed behind the page's back,
// decided on, scheduled and removed, as a person does it. The timers go to
// a fake systemctl (testdata/fake-systemctl) and into this run's own
// XDG_CONFIG_HOME, never the real ones.
//   TALLYVANE_PAGEHOST  the tallyvane-pagehost program (required)
//   TALLYVANE_CLI       the command-line program the timers start (default:
//                       a stand-in file of this run)
//   TALLYVANE_PAGE_DIST the bundled page (default: ../../dist)
import {
  chmodSync,
  existsSync,
  lstatSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  renameSync,
  rmSync,
  unlinkSync,
  writeFileSync,
} from 'node:fs';
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { appReady, assertNothingHidden, browserSuite, bridgeCall, hostEnvironment, requirePrograms, unknownMethod, watchProblems } from './harness.mjs';

requirePrograms('Archive browser tests');
const here = path.dirname(fileURLToPath(import.meta.url));
const fakeSystemctl = path.join(here, '..', '..', '..', 'testdata', 'fake-systemctl', 'systemctl');
let cliPath;
let fakeState;
let unitDir;
const suite = browserSuite({
  prefix: 'tallyvane-page-archive-',
  // The timers' systemctl is the fake, with its state in this run's folder.
  host: ({ scratch }) => {
    fakeState = path.join(scratch, 'systemctl');
    unitDir = path.join(scratch, 'config', 'systemd', 'user');
    cliPath = process.env.TALLYVANE_CLI;
    if (!cliPath) {
      cliPath = path.join(scratch, 'bin', 'tallyvane-cli');
      mkdirSync(path.dirname(cliPath));
      writeFileSync(cliPath, '#!/bin/sh\nexit 0\n');
      chmodSync(cliPath, 0o755);
    }
    return { args: ['--systemctl', fakeSystemctl, '--cli', cliPath], env: { TALLYVANE_FAKE_SYSTEMCTL: fakeState } };
  },
});

// Every call the fake systemctl was given, one line each.
function systemctlCalls() {
  const file = path.join(fakeState, 'calls');
  return existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter(Boolean) : [];
}

// Asks the backend directly whether it has the archive calls at all.
const backendHas = async (method, args = []) => !unknownMethod(await bridgeCall(suite.baseUrl, method, ...args));

const fileName = (i) => `clip-${String(i).padStart(4, '0')}.mov`;

// A new page on Archive with FOLDER added and not yet checked; TYPED runs
// once its path is typed in, before it is added.
async function addFolderOnNewPage(folder, typed = async () => {}) {
  const page = await suite.context.newPage();
  const problems = watchProblems(page);
  await page.goto(suite.baseUrl);
  await appReady(page);
  await page.keyboard.press('Control+3');
  await page.getByRole('button', { name: 'Add folder' }).click();
  await page.locator('input[name="root"]').fill(folder);
  await typed(page);
  await page.getByRole('button', { name: 'Add and record files' }).click();
  const detail = page.locator('.archive-detail');
  await detail.locator('.archive-state[data-state="Never checked"]').waitFor({ timeout: 60000 });
  return { page, problems, detail };
}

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

  // Schedule: the rhythm told in words as it is chosen; nothing to save
  // until something changed.
  await detail.getByRole('tab', { name: 'Schedule' }).click();
  const scheduleNow = detail.locator('[data-schedule-now]');
  assert.equal(await scheduleNow.textContent(), 'No schedule');
  assert.equal(await detail.getByRole('button', { name: 'Save schedule' }).count(), 0);
  const preview = detail.locator('.archive-schedule p.muted').first();
  await detail.getByLabel('Check on a schedule').check();
  assert.equal(await preview.textContent(), 'Every day at 02:00');
  await detail.getByLabel('How often').selectOption('month');
  assert.equal(await preview.textContent(), 'On day 1 of every month at 02:00');
  await detail.getByLabel('How often').selectOption('week');
  await detail.getByLabel('Day of the week').selectOption('5');
  await detail.getByLabel('Time').fill('07:15');
  assert.equal(await preview.textContent(), 'Every Friday at 07:15');

  // Weekly on Friday at 07:15: the timer and its service are written where
  // systemd reads the user's units, and systemd is asked to take them.
  const callsBefore = systemctlCalls().length;
  await detail.getByRole('button', { name: 'Save schedule' }).click();
  await scheduleNow.filter({ hasText: 'Every Friday at 07:15' }).waitFor();
  await page.getByText('Schedule saved for footage: Every Friday at 07:15.').waitFor();
  assert.equal(await detail.getByRole('button', { name: 'Save schedule' }).count(), 0);
  assert.equal(await detail.locator('.archive-warning').count(), 0);
  const units = readdirSync(unitDir).filter((f) => /^tallyvane-archive-/.test(f));
  const id = /^tallyvane-archive-([0-9a-f]{16})\.timer$/.exec(units.find((f) => f.endsWith('.timer')) ?? '')?.[1];
  assert.ok(id, `a timer unit among ${units.join(', ')}`);
  const timerName = `tallyvane-archive-${id}.timer`;
  const serviceName = `tallyvane-archive-${id}.service`;
  assert.deepEqual(units.sort(), [serviceName, timerName]);
  const timerUnit = readFileSync(path.join(unitDir, timerName), 'utf8');
  assert.match(timerUnit, /^OnCalendar=Fri \*-\*-\* 07:15:00$/m);
  assert.match(timerUnit, /^Persistent=true$/m);
  assert.match(timerUnit, new RegExp(`^Unit=${serviceName.replace(/\./g, '\\.')}$`, 'm'));
  const serviceUnit = readFileSync(path.join(unitDir, serviceName), 'utf8');
  const execStart = serviceUnit.split('\n').filter((l) => l.startsWith('ExecStart='));
  assert.deepEqual(execStart, [`ExecStart="${cliPath}" archive run-due --folder ${id} --scheduled`]);
  assert.ok(
    serviceUnit.includes(`\nEnvironment="TALLYVANE_APPLIANCE_DATA_DIR=${suite.dataDir}"\n`),
    serviceUnit,
  );
  assert.ok(lstatSync(path.join(unitDir, 'timers.target.wants', timerName)).isSymbolicLink());
  const showTimer = `--user show ${timerName} --property=LoadState,UnitFileState,ActiveState,NextElapseUSecRealtime,LastTriggerUSec`;
  const showService = `--user show ${serviceName} --property=ActiveState,ExecMainStatus,ExecMainExitTimestamp`;
  assert.deepEqual(systemctlCalls().slice(callsBefore), [
    '--user daemon-reload',
    `--user enable ${timerName}`,
    `--user restart ${timerName}`,
    showTimer,
    showService,
  ]);
  // The timer's state as the answer told it: ready, when it runs next, and
  // that it has not run yet.
  const task = detail.locator('.archive-task');
  assert.equal(await task.locator('[data-task-state]').textContent(), 'ready');
  assert.equal(await task.locator('[data-task-result]').textContent(), 'it has not run yet');
  assert.ok((await task.locator('dt').allTextContents()).includes('Next run'));

  // What systemd reports after runs, told in words.
  const results = [
    [{ timer: 'LastTriggerUSec=Fri 2026-12-11 07:15:00 UTC', service: 'ExecMainStatus=0' }, 'ready', 'the last check found nothing wrong'],
    [{ timer: 'LastTriggerUSec=Fri 2026-12-11 07:15:00 UTC', service: 'ExecMainStatus=1' }, 'ready', 'the last check stopped with an error'],
    [{ timer: 'LastTriggerUSec=Fri 2026-12-11 07:15:00 UTC', service: 'ExecMainStatus=2' }, 'ready', 'the last check found problems'],
    [{ timer: 'LastTriggerUSec=Fri 2026-12-11 07:15:00 UTC', service: 'ExecMainStatus=5' }, 'ready', 'the last check was incomplete or the drive was not connected'],
    [{ timer: 'LastTriggerUSec=Fri 2026-12-11 07:15:00 UTC', service: 'ExecMainStatus=9' }, 'ready', 'it last finished with code 9'],
    [{ timer: 'LastTriggerUSec=Fri 2026-12-11 07:15:00 UTC', service: 'ActiveState=activating' }, 'running now', 'it is running now'],
    [{ timer: 'UnitFileState=disabled\nActiveState=inactive', service: '' }, 'turned off', 'it has not run yet'],
  ];
  for (const [told, state, words] of results) {
    writeFileSync(path.join(fakeState, `${timerName}.show`), `${told.timer}\n`);
    const exited = told.service.startsWith('ExecMainStatus=') ? 'ExecMainExitTimestamp=Fri 2026-12-11 07:16:40 UTC\n' : '';
    writeFileSync(path.join(fakeState, `${serviceName}.show`), `${told.service}\n${exited}`);
    await detail.getByRole('button', { name: 'What the systemd user timer reports' }).click();
    await task.locator('[data-task-result]').filter({ hasText: new RegExp(`^${words}$`) }).waitFor();
    assert.equal(await task.locator('[data-task-state]').textContent(), state, words);
  }
  rmSync(path.join(fakeState, `${timerName}.show`));
  rmSync(path.join(fakeState, `${serviceName}.show`));

  // Switching the schedule off sends an empty one: the timer is stopped and
  // its units go.
  const callsOn = systemctlCalls().length;
  await detail.getByLabel('Check on a schedule').uncheck();
  await detail.getByRole('button', { name: 'Save schedule' }).click();
  await page.getByText('The scheduled check of footage is off and its systemd user timer was removed.').waitFor();
  await scheduleNow.filter({ hasText: 'No schedule' }).waitFor();
  assert.deepEqual(readdirSync(unitDir).filter((f) => /^tallyvane-archive-/.test(f)), []);
  assert.equal(existsSync(path.join(unitDir, 'timers.target.wants', timerName)), false);
  const offCalls = systemctlCalls().slice(callsOn);
  assert.ok(offCalls.includes(`--user disable --now ${timerName}`), offCalls.join(' | '));
  assert.ok(offCalls.includes('--user daemon-reload'), offCalls.join(' | '));
  assert.equal(await task.locator('[data-task-state]').count(), 0);

  // On again, daily, so removing the folder has a timer to take along.
  await detail.getByLabel('Check on a schedule').check();
  await detail.getByLabel('How often').selectOption('day');
  await detail.getByRole('button', { name: 'Save schedule' }).click();
  await scheduleNow.filter({ hasText: 'Every day at 07:15' }).waitFor();
  assert.match(readFileSync(path.join(unitDir, timerName), 'utf8'), /^OnCalendar=\*-\*-\* 07:15:00$/m);

  // Remove: the sentence, and the files on disk untouched.
  await detail.getByRole('button', { name: 'Remove folder' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Remove folder' }).click();
  await page.getByText('footage was removed from Archive. The files on disk were not touched.').waitFor();
  await page.getByText('Nothing is watched yet.', { exact: false }).waitFor();
  // The folder's timer went with it.
  assert.deepEqual(readdirSync(unitDir).filter((f) => /^tallyvane-archive-/.test(f)), []);
  assert.ok(systemctlCalls().includes(`--user disable --now ${timerName}`));
  const left = readdirSync(path.join(footage, 'Day 1'));
  assert.equal(left.length, 999);
  assert.equal(readFileSync(path.join(footage, 'Day 1', fileName(10)), 'utf8'), 'edited by somebody else, and longer\n');
  assert.equal(readFileSync(path.join(footage, 'Day 1', fileName(11)), 'utf8'), 'frame data 11\n');
  assert.deepEqual(problems, []);
  await page.close();
});

test('a check made from the command line while the folder is open shows its findings there', { timeout: 240000 }, async (t) => {
  if (!process.env.TALLYVANE_CLI) {
    t.skip('TALLYVANE_CLI names no command-line program');
    return;
  }
  if (!(await backendHas('ArchiveFolders'))) {
    t.skip('the backend has no archive calls yet');
    return;
  }
  const rushes = path.join(suite.scratch, 'rushes');
  mkdirSync(rushes);
  for (let i = 0; i < 3; i++) writeFileSync(path.join(rushes, fileName(i)), `rush ${i}\n`);
  const { page, problems, detail } = await addFolderOnNewPage(rushes);
  await detail.getByRole('button', { name: 'Check now' }).click();
  await detail.locator('.archive-state[data-state="Clean"]').waitFor({ timeout: 60000 });
  await detail.getByText('All good as of', { exact: false }).waitFor();

  writeFileSync(path.join(rushes, fileName(1)), 'changed behind the page, by the command line check\n');
  const run = spawnSync(cliPath, ['archive', 'check', '--folder', 'rushes'], {
    env: hostEnvironment(suite.scratch, suite.dataDir),
    encoding: 'utf8',
  });
  assert.equal(run.status, 2, `${run.stdout}\n${run.stderr}`); // findings
  // The folder list learns of the check by its own rhythm; the findings of
  // the open folder follow without closing it.
  await detail.locator('.archive-state[data-state="Findings waiting"]').waitFor({ timeout: 60000 });
  const changed = detail.locator('.archive-class[data-class="changed"] .archive-finding');
  await changed.first().waitFor({ timeout: 20000 });
  assert.equal(await changed.locator('.archive-path').textContent(), fileName(1));
  assert.equal(await detail.getByText('All good as of', { exact: false }).count(), 0);

  // With the history open, the next such check joins it there.
  await detail.getByRole('tab', { name: 'History' }).click();
  const fromCli = detail.locator('.archive-history-item strong').filter({ hasText: /^Checked from the command line/ });
  await fromCli.first().waitFor();
  assert.equal(await fromCli.count(), 1);
  writeFileSync(path.join(rushes, fileName(2)), 'changed behind the page a second time\n');
  const again = spawnSync(cliPath, ['archive', 'check', '--folder', 'rushes'], {
    env: hostEnvironment(suite.scratch, suite.dataDir),
    encoding: 'utf8',
  });
  assert.equal(again.status, 2, `${again.stdout}\n${again.stderr}`);
  await fromCli.nth(1).waitFor({ timeout: 60000 });
  assert.ok((await detail.locator('.archive-history-item strong').first().textContent()).startsWith('Checked from the command line'));
  // A decision and new exclusions made there join it too, though no check
  // follows them.
  const cliRows = [
    [['accept', '--folder', 'rushes', '--path', fileName(2)], 'accept', /^Accepted 1 file/],
    [['exclude', '--folder', 'rushes', '--set', '*.tmp'], 'exclude', /^Changed the exclusions/],
  ];
  for (const [args, kind, title] of cliRows) {
    const decided = spawnSync(cliPath, ['archive', ...args], { env: hostEnvironment(suite.scratch, suite.dataDir), encoding: 'utf8' });
    assert.equal(decided.status, 0, `${args.join(' ')}: ${decided.stdout}\n${decided.stderr}`);
    const newest = detail.locator('.archive-history-item').first();
    await detail.locator(`.archive-history-item[data-kind="${kind}"]`).waitFor({ timeout: 60000 });
    assert.equal(await newest.getAttribute('data-kind'), kind);
    assert.match(await newest.locator('strong').textContent(), title);
  }
  // The next test starts from an empty list, as after the first.
  await detail.getByRole('button', { name: 'Remove folder' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Remove folder' }).click();
  await page.getByText('rushes was removed from Archive. The files on disk were not touched.').waitFor();
  assert.deepEqual(problems, []);
  await page.close();
});

test('one class of findings pages by 50, the range shown with the page it names', { timeout: 240000 }, async (t) => {
  if (!(await backendHas('ArchiveFolders'))) {
    t.skip('the backend has no archive calls yet');
    return;
  }
  const reels = path.join(suite.scratch, 'reels');
  mkdirSync(reels);
  for (let i = 0; i < 130; i++) writeFileSync(path.join(reels, fileName(i)), `reel ${i}\n`);

  const { page, problems, detail } = await addFolderOnNewPage(reels);
  await detail.getByRole('button', { name: 'Check now' }).click();
  await detail.locator('.archive-state[data-state="Clean"]').waitFor({ timeout: 60000 });
  for (let i = 0; i < 120; i++) unlinkSync(path.join(reels, fileName(i)));
  await detail.getByRole('button', { name: 'Check now' }).click();
  await detail.locator('.archive-state[data-state="Findings waiting"]').waitFor({ timeout: 60000 });

  // "All" shows the first 10 of the class and offers the rest.
  const section = detail.locator('.archive-class[data-class="missing"]');
  await section.locator('.archive-finding').first().waitFor();
  assert.equal(await section.locator('.archive-finding').count(), 10);
  await section.getByRole('button', { name: 'Show all 120' }).click();
  const range = section.locator('.archive-paging span');
  await range.filter({ hasText: /^1–50 of 120$/ }).waitFor();
  assert.equal(await section.locator('.archive-finding').count(), 50);

  // The pages the backend has, asked for the same way the page asks.
  const folderId = (await bridgeCall(suite.baseUrl, 'ArchiveFolders')).result.folders.find((s) => s.folder.name === 'reels').folder.id;
  const pathsAt = async (offset) =>
    (await bridgeCall(suite.baseUrl, 'ArchiveFindings', folderId, { classes: ['missing'], offset, limit: 50 })).result.findings.map(
      (f) => f.path,
    );
  const shown = () => section.locator('.archive-path').allTextContents();
  assert.deepEqual(await shown(), await pathsAt(0));

  // While the next page is on its way the range still names the page shown.
  let release;
  const held = new Promise((resolve) => (release = resolve));
  const asked = [];
  await page.route('**/bridge/call', async (route) => {
    const body = JSON.parse(route.request().postData() ?? '{}');
    if (body.method === 'ArchiveFindings') asked.push(body.args[1]);
    if (body.method === 'ArchiveFindings' && body.args[1]?.offset === 50) await held;
    await route.continue();
  });
  await section.getByRole('button', { name: 'Next' }).click();
  while (!asked.some((q) => q.offset === 50)) await new Promise((resolve) => setTimeout(resolve, 20));
  await page.waitForTimeout(200);
  assert.equal(await range.textContent(), '1–50 of 120');
  assert.deepEqual(await shown(), await pathsAt(0));
  release();
  await range.filter({ hasText: /^51–100 of 120$/ }).waitFor();
  assert.deepEqual(await shown(), await pathsAt(50));
  await section.getByRole('button', { name: 'Next' }).click();
  await range.filter({ hasText: /^101–120 of 120$/ }).waitFor();
  assert.deepEqual(await shown(), await pathsAt(100));
  assert.equal(await section.getByRole('button', { name: 'Next' }).isDisabled(), true);
  await section.getByRole('button', { name: 'Previous' }).click();
  await range.filter({ hasText: /^51–100 of 120$/ }).waitFor();
  // Turning pages asked for just the page shown, by offset and limit; the
  // summary was not read again.
  assert.deepEqual(asked, [
    { classes: ['missing'], offset: 50, limit: 50 },
    { classes: ['missing'], offset: 100, limit: 50 },
    { classes: ['missing'], offset: 50, limit: 50 },
  ]);

  await page.unroute('**/bridge/call');
  await detail.getByRole('button', { name: 'Remove folder' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Remove folder' }).click();
  await page.getByText('reels was removed from Archive. The files on disk were not touched.').waitFor();
  assert.deepEqual(problems, []);
  await page.close();
});

test('accepting everything under a subfolder counts, and accepts, only the findings under it', { timeout: 240000 }, async (t) => {
  if (!(await backendHas('ArchiveFolders'))) {
    t.skip('the backend has no archive calls yet');
    return;
  }
  const stages = path.join(suite.scratch, 'stages');
  mkdirSync(path.join(stages, 'A'), { recursive: true });
  mkdirSync(path.join(stages, 'B'));
  writeFileSync(path.join(stages, 'A', 'a1.mov'), 'a1 as recorded\n');
  writeFileSync(path.join(stages, 'B', 'b1.mov'), 'b1 as recorded\n');
  const { page, problems, detail } = await addFolderOnNewPage(stages);
  await detail.getByRole('button', { name: 'Check now' }).click();
  await detail.locator('.archive-state[data-state="Clean"]').waitFor({ timeout: 60000 });

  // A: one file changed; B: one missing and three new.
  writeFileSync(path.join(stages, 'A', 'a1.mov'), 'a1 edited after it was recorded\n');
  unlinkSync(path.join(stages, 'B', 'b1.mov'));
  for (let i = 2; i <= 4; i++) writeFileSync(path.join(stages, 'B', `b${i}.mov`), `b${i}\n`);
  await detail.getByRole('button', { name: 'Check now' }).click();
  await detail.locator('.archive-state[data-state="Findings waiting"]').waitFor({ timeout: 60000 });
  const chips = detail.locator('.archive-filters button');
  const chipsRead = async (want) => {
    await chips.first().filter({ hasText: want[0] }).waitFor();
    return (await chips.allTextContents()).map((c) => c.replace(/\s+/g, ' ').trim());
  };
  assert.deepEqual(await chipsRead(['All 5']), ['All 5', 'Missing 1', 'Changed 1', 'New 3']);

  await detail.getByLabel('Subfolder').fill('A');
  await detail.getByRole('button', { name: 'Only under subfolder' }).click();
  await detail.getByRole('button', { name: 'Whole folder' }).waitFor();
  assert.deepEqual(await chipsRead(['All 1']), ['All 1', 'Changed 1']);
  assert.deepEqual(await detail.locator('.archive-finding .archive-path').allTextContents(), ['A/a1.mov']);

  // The question counts what the answer will do.
  await detail.getByRole('button', { name: 'Accept everything under A' }).click();
  const dialog = page.getByRole('dialog');
  assert.equal(await dialog.getAttribute('aria-label'), 'Accept everything under A?');
  assert.equal(await dialog.locator('.dialog-body').textContent(), '1 file under A becomes the record as it is now.');
  await dialog.getByRole('button', { name: 'Accept everything' }).click();
  await page.getByText('1 change under A accepted into the record.').waitFor();
  await detail.locator('.archive-finding').first().waitFor({ state: 'detached' });

  // B's findings are still open.
  await detail.getByRole('button', { name: 'Whole folder' }).click();
  assert.deepEqual(await chipsRead(['All 4']), ['All 4', 'Missing 1', 'New 3']);
  assert.deepEqual((await detail.locator('.archive-finding .archive-path').allTextContents()).sort(), [
    'B/b1.mov',
    'B/b2.mov',
    'B/b3.mov',
    'B/b4.mov',
  ]);

  await detail.getByRole('button', { name: 'Remove folder' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Remove folder' }).click();
  await page.getByText('stages was removed from Archive. The files on disk were not touched.').waitFor();
  assert.deepEqual(problems, []);
  await page.close();
});

test('a subfolder with a case twin: the chips, the question and the accept cover the same files', { timeout: 240000 }, async (t) => {
  if (!(await backendHas('ArchiveFolders'))) {
    t.skip('the backend has no archive calls yet');
    return;
  }
  const twins = path.join(suite.scratch, 'twins');
  const files = ['Day 1/a.mov', 'day 1/b.mov', 'Day 10/c.mov'];
  for (const rel of files) {
    mkdirSync(path.join(twins, path.dirname(rel)), { recursive: true });
    writeFileSync(path.join(twins, rel), `${rel} as recorded\n`);
  }
  const { page, problems, detail } = await addFolderOnNewPage(twins);
  await detail.getByRole('button', { name: 'Check now' }).click();
  await detail.locator('.archive-state[data-state="Clean"]').waitFor({ timeout: 60000 });
  for (const rel of files) writeFileSync(path.join(twins, rel), `${rel} edited after it was recorded\n`);
  await detail.getByRole('button', { name: 'Check now' }).click();
  await detail.locator('.archive-state[data-state="Findings waiting"]').waitFor({ timeout: 60000 });
  const chips = detail.locator('.archive-filters button');
  const chipsRead = async (first) => {
    await chips.first().filter({ hasText: first }).waitFor();
    return (await chips.allTextContents()).map((c) => c.replace(/\s+/g, ' ').trim());
  };
  assert.deepEqual(await chipsRead('All 3'), ['All 3', 'Changed 3']);

  // "Day 1" holds its twin "day 1" too, but not "Day 10".
  await detail.getByLabel('Subfolder').fill('Day 1');
  await detail.getByRole('button', { name: 'Only under subfolder' }).click();
  await detail.getByRole('button', { name: 'Whole folder' }).waitFor();
  assert.deepEqual(await chipsRead('All 2'), ['All 2', 'Changed 2']);
  assert.deepEqual((await detail.locator('.archive-finding .archive-path').allTextContents()).sort(), [
    'Day 1/a.mov',
    'day 1/b.mov',
  ]);
  await detail.getByRole('button', { name: 'Accept everything under Day 1' }).click();
  const dialog = page.getByRole('dialog');
  assert.equal(await dialog.locator('.dialog-body').textContent(), '2 files under Day 1 become the record as they are now.');
  await dialog.getByRole('button', { name: 'Accept everything' }).click();
  await page.getByText('2 changes under Day 1 accepted into the record.').waitFor();
  await detail.locator('.archive-finding').first().waitFor({ state: 'detached' });

  await detail.getByRole('button', { name: 'Whole folder' }).click();
  assert.deepEqual(await chipsRead('All 1'), ['All 1', 'Changed 1']);
  assert.deepEqual(await detail.locator('.archive-finding .archive-path').allTextContents(), ['Day 10/c.mov']);

  await detail.getByRole('button', { name: 'Remove folder' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Remove folder' }).click();
  await page.getByText('twins was removed from Archive. The files on disk were not touched.').waitFor();
  assert.deepEqual(problems, []);
  await page.close();
});

test('a subfolder whose name begins or ends with a space is filtered as typed', { timeout: 240000 }, async (t) => {
  if (!(await backendHas('ArchiveFolders'))) {
    t.skip('the backend has no archive calls yet');
    return;
  }
  const spaced = path.join(suite.scratch, 'spaced');
  const subs = ['sp ', ' lead', 'other'];
  for (const sub of subs) {
    mkdirSync(path.join(spaced, sub), { recursive: true });
    writeFileSync(path.join(spaced, sub, 'take.mov'), `${sub} as recorded\n`);
  }
  const { page, problems, detail } = await addFolderOnNewPage(spaced);
  await detail.getByRole('button', { name: 'Check now' }).click();
  await detail.locator('.archive-state[data-state="Clean"]').waitFor({ timeout: 60000 });
  for (const sub of subs) writeFileSync(path.join(spaced, sub, 'take.mov'), `${sub} edited after it was recorded\n`);
  await detail.getByRole('button', { name: 'Check now' }).click();
  await detail.locator('.archive-state[data-state="Findings waiting"]').waitFor({ timeout: 60000 });
  await page.waitForFunction(() => document.querySelectorAll('.archive-detail .archive-finding').length === 3);

  const rows = [
    ['sp ', 'sp /take.mov'],
    ['sp /', 'sp /take.mov'],
    [' lead', ' lead/take.mov'],
    [' lead/', ' lead/take.mov'],
    ['other', 'other/take.mov'],
  ];
  for (const [typed, shown] of rows) {
    await detail.getByLabel('Subfolder').fill(typed);
    await detail.getByRole('button', { name: 'Only under subfolder' }).click();
    await detail.getByRole('button', { name: 'Whole folder' }).waitFor();
    await page.waitForFunction(() => document.querySelectorAll('.archive-detail .archive-finding').length === 1);
    assert.deepEqual(await detail.locator('.archive-finding .archive-path').allTextContents(), [shown], JSON.stringify(typed));
    await detail.getByRole('button', { name: 'Whole folder' }).click();
    await page.waitForFunction(() => document.querySelectorAll('.archive-detail .archive-finding').length === 3);
  }
  // Accepting everything under it takes that subfolder's file, and only it.
  await detail.getByLabel('Subfolder').fill(' lead');
  await detail.getByRole('button', { name: 'Only under subfolder' }).click();
  await page.waitForFunction(() => document.querySelectorAll('.archive-detail .archive-finding').length === 1);
  await detail.getByRole('button', { name: /^Accept everything under / }).click();
  assert.equal(await page.getByRole('dialog').locator('.dialog-body').textContent(), '1 file under  lead becomes the record as it is now.');
  await page.getByRole('dialog').getByRole('button', { name: 'Accept everything' }).click();
  await page.getByText('1 change under  lead accepted into the record.').waitFor();
  await detail.getByRole('button', { name: 'Whole folder' }).click();
  await page.waitForFunction(() => document.querySelectorAll('.archive-detail .archive-finding').length === 2);
  assert.deepEqual((await detail.locator('.archive-finding .archive-path').allTextContents()).sort(), ['other/take.mov', 'sp /take.mov']);

  await detail.getByRole('button', { name: 'Remove folder' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Remove folder' }).click();
  await page.getByText('spaced was removed from Archive. The files on disk were not touched.').waitFor();
  assert.deepEqual(problems, []);
  await page.close();
});

test('a folder and files whose names hide a part or turn around: nothing on the page shows them raw', { timeout: 240000 }, async (t) => {
  if (!(await backendHas('ArchiveFolders'))) {
    t.skip('the backend has no archive calls yet');
    return;
  }
  const hostile = path.join(suite.scratch, 'ar\u202ech\u2066iv\u2069e\u200b\x01<img src=x onerror=alert(1)>');
  mkdirSync(hostile);
  const moved = 'rtl\u202egpj.exe\u2066x\u2069\u200b\x1b.mov';
  writeFileSync(path.join(hostile, moved), 'clip that moves\n');
  writeFileSync(path.join(hostile, 'gone\u200f\u202a.mov'), 'clip that goes\n');
  // A subfolder the operator types in, with a file that changes.
  const sub = 'sub\u202ed\u2067i\u2068r\u200e\x02';
  mkdirSync(path.join(hostile, sub));
  writeFileSync(path.join(hostile, sub, 'take.mov'), 'take as recorded\n');
  writeFileSync(Buffer.concat([Buffer.from(`${hostile}/bad`), Buffer.from([0xff, 0xfe]), Buffer.from('.mov')]), 'clip not UTF-8\n');

  const { page, problems, detail } = await addFolderOnNewPage(hostile, (typed) =>
    assertNothingHidden(typed, 'the folder typed in'));
  await assertNothingHidden(page, 'the folder added');
  await detail.getByRole('button', { name: 'Check now' }).click();
  // (The name that is not UTF-8 may leave a finding of its own.)
  await detail.locator('.archive-state:not([data-state="Never checked"])').waitFor({ timeout: 60000 });
  await assertNothingHidden(page, 'the first check');

  renameSync(path.join(hostile, moved), path.join(hostile, 'renamed.mov'));
  unlinkSync(path.join(hostile, 'gone\u200f\u202a.mov'));
  writeFileSync(path.join(hostile, sub, 'take.mov'), 'take edited after it was recorded\n');
  await detail.getByRole('button', { name: 'Check now' }).click();
  const move = detail.locator('.archive-class[data-class="moved"] .archive-finding');
  await move.first().waitFor({ timeout: 60000 });
  await assertNothingHidden(page, 'the findings');
  const said = await move.innerText();
  assert.ok(said.includes('Moved or renamed from rtl\\u202egpj.exe\\u2066x\\u2069\\u200b\\x1b.mov'), said);

  // The subfolder typed in: on its button, in the question and in the
  // notice of the answer.
  await detail.getByLabel('Subfolder').fill(sub);
  await detail.getByRole('button', { name: 'Only under subfolder' }).click();
  await detail.getByRole('button', { name: 'Whole folder' }).waitFor();
  // The whole folder's findings stay until those under the subfolder are read.
  await page.waitForFunction(() => document.querySelectorAll('.archive-detail .archive-finding').length === 1);
  assert.match(await detail.locator('.archive-finding .archive-path').textContent(), /take\.mov"$/);
  await assertNothingHidden(page, 'the subfolder typed in');
  await detail.getByRole('button', { name: /^Accept everything under / }).click();
  await page.getByRole('dialog').waitFor();
  await assertNothingHidden(page, 'accepting everything under the subfolder asked');
  await page.getByRole('dialog').getByRole('button', { name: 'Accept everything' }).click();
  await page.getByText(/^1 change under .* accepted into the record\.$/).waitFor();
  await assertNothingHidden(page, 'everything under the subfolder accepted');
  await detail.getByRole('button', { name: 'Whole folder' }).click();

  // A pattern typed in: in its list item, on its Remove button and, once
  // saved, in the history.
  await detail.getByRole('tab', { name: 'Exclusions' }).click();
  const pattern = '*\u202e\u2066vom\u2069\u200b\u200f.tmp';
  await detail.getByLabel('Pattern').fill(pattern);
  await detail.getByRole('button', { name: 'Add pattern' }).click();
  await detail.locator('.archive-patterns li .mono').filter({ hasText: /tmp"$/ }).waitFor();
  await assertNothingHidden(page, 'the pattern typed in');
  await detail.getByRole('button', { name: 'Save exclusions' }).click();
  await page.getByText(/^Exclusions saved for .*\. They apply from the next check\.$/).waitFor();
  await assertNothingHidden(page, 'the pattern saved');

  await detail.getByRole('tab', { name: 'History' }).click();
  await detail.locator('.archive-history-item').first().waitFor();
  await detail.locator('.archive-history-item[data-kind="accept_folder"]').waitFor();
  await detail.locator('.archive-history-item[data-kind="exclude"]').waitFor();
  await assertNothingHidden(page, 'the history');

  await detail.getByRole('button', { name: 'Remove folder' }).click();
  await assertNothingHidden(page, 'the removal asked');
  await page.getByRole('dialog').getByRole('button', { name: 'Remove folder' }).click();
  await page.getByText('Nothing is watched yet.', { exact: false }).waitFor();
  await assertNothingHidden(page, 'the folder removed');
  assert.deepEqual(problems, []);
  await page.close();
});

const isCall = (request, method) => {
  try {
    return JSON.parse(request.postData() ?? '{}').method === method;
  } catch {
    return false;
  }
};

test('"Check all" goes on after the page loads again mid-run, and a check\'s card comes back after its end', { timeout: 240000 }, async (t) => {
  if (!(await backendHas('ArchiveFolders'))) {
    t.skip('the backend has no archive calls yet');
    return;
  }
  // Only this test's folders are watched, so the run checks just them.
  for (const s of (await bridgeCall(suite.baseUrl, 'ArchiveFolders')).result.folders) {
    await bridgeCall(suite.baseUrl, 'ArchiveRemoveFolder', s.folder.id);
  }
  const names = ['f1', 'f2', 'f3'];
  for (const name of names) {
    const folder = path.join(suite.scratch, 'check-all', name);
    mkdirSync(folder, { recursive: true });
    writeFileSync(path.join(folder, 'clip.mov'), `frames of ${name}\n`);
    const { page } = await addFolderOnNewPage(folder);
    await page.close();
  }
  const folders = (await bridgeCall(suite.baseUrl, 'ArchiveFolders')).result.folders;
  const f1 = folders.find((s) => s.folder.name === 'f1').folder.id;
  const f2 = folders.find((s) => s.folder.name === 'f2').folder.id;

  const page = await suite.context.newPage();
  const problems = watchProblems(page);
  await page.goto(suite.baseUrl);
  await appReady(page);
  await page.keyboard.press('Control+3');
  // Every read of f2's check is held while the page checks f2, so the page
  // that loads again is the one to see its end and go on with f3.
  let f2Job = '';
  let holding = true;
  let read;
  const reading = new Promise((resolve) => (read = resolve));
  const held = [];
  const hold = async (route) => {
    // Once the page is to load again, every call goes its ordinary way: a
    // start fetched here could still be on its way when the route goes, and
    // would then be sent a second time.
    if (!holding) return route.fallback();
    const request = route.request();
    if (isCall(request, 'StartArchiveJob')) {
      const response = await route.fetch();
      const answer = await response.json();
      if (JSON.parse(request.postData()).args[0]?.folderId === f2) f2Job = answer.result?.id ?? '';
      return route.fulfill({ response });
    }
    if (holding && isCall(request, 'GetArchiveJob') && f2Job !== '' && JSON.parse(request.postData()).args[0] === f2Job) {
      held.push(route);
      read();
      return;
    }
    return route.continue();
  };
  await page.route('**/bridge/call', hold);
  await page.getByRole('button', { name: 'Check all' }).click();
  await reading;
  await page.locator('.archive-job').getByText('Then 1: f3').waitFor();
  assert.match(await page.locator('.archive-job h2').innerText(), /Checking f2/);
  holding = false;
  await page.reload();
  await appReady(page);
  for (const route of held) await route.abort().catch(() => {});
  await page.unroute('**/bridge/call', hold);

  const verdict = page.locator('.archive-verdict');
  await verdict.getByText('All 3 folders checked are clean.').waitFor({ timeout: 60000 });
  assert.equal(await verdict.locator('.archive-outcomes li').count(), 3);
  // f3 was checked after the reload, as were the two before it.
  for (const s of (await bridgeCall(suite.baseUrl, 'ArchiveFolders')).result.folders) {
    assert.equal(s.lastRan?.verdict, 'clean', s.folder.name);
  }

  // The card of a check comes back on a page loaded after its end was read,
  // until it is dismissed. The run's card goes first: its lines read as the
  // single check's will.
  await verdict.getByRole('button', { name: 'Dismiss' }).click();
  await verdict.waitFor({ state: 'detached' });
  await page.locator(`.archive-row[data-folder="${f1}"]`).getByRole('button', { name: 'Check', exact: true }).click();
  const single = verdict.getByText(/^All 1 file/);
  await single.waitFor({ timeout: 60000 });
  await page.reload();
  await appReady(page);
  await single.waitFor({ timeout: 60000 });
  await verdict.getByRole('button', { name: 'Dismiss' }).click();
  await page.reload();
  await appReady(page);
  await page.locator('.archive-row').first().waitFor();
  assert.equal(await verdict.count(), 0);
  assert.deepEqual(problems, []);
  await page.close();
});
