// Browser cases of the Verify, Reports, Settings and Help views, registered by
// run.mjs with its page helpers.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { assertNothingHidden } from './harness.mjs';

const cli = process.env.TALLYVANE_CLI;

// Answers one bridge method from the test instead of the backend.
async function answerMethod(page, method, body) {
  await page.route('**/bridge/call', async (route) => {
    const sent = JSON.parse(route.request().postData() ?? '{}');
    if (sent.method !== method) return route.continue();
    return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(body) });
  });
}

async function fill(page, scope, label, value) {
  await scope.getByLabel(label, { exact: true }).fill(value);
}

export function registerToolTests({ openPage, dropOnZone }) {
  let work;
  before(() => {
    work = mkdtempSync(path.join(tmpdir(), 'tallyvane-page-tools-'));
  });
  after(() => {
    if (work) rmSync(work, { recursive: true, force: true });
  });

  test('a pasted checksum in capitals with blanks matches; a 32-character value explains the lengths', async () => {
    const { page, problems } = await openPage();
    await page.keyboard.press('Control+2');
    await page.getByRole('tab', { name: 'Text' }).click();
    await page.getByLabel('Text to hash').fill('tallyvane');
    await page.getByRole('button', { name: 'Compute checksums' }).click();
    const sha = createHash('sha256').update('tallyvane').digest('hex');
    await page.getByText(sha, { exact: true }).waitFor();
    const pasted = ` ${sha.slice(0, 30).toUpperCase()}  ${sha.slice(30).toUpperCase()} `;
    await page.getByLabel('Compare a known checksum').fill(pasted);
    await page.getByText('Matches the SHA256 checksum').waitFor();
    await page.getByLabel('Compare a known checksum').fill('0123456789abcdef0123456789ABCDEF');
    await page.getByText('Does not match any computed checksum').waitFor();
    await page
      .getByText(/^The expected value has 32 characters; (SHA256|BLAKE3) has 64 characters\. Check that the right algorithm was used\.$/)
      .waitFor();
    // One character off: the nearest value has that character underlined.
    const typo = `${sha[0] === 'a' ? 'b' : 'a'}${sha.slice(1)}`;
    await page.getByLabel('Compare a known checksum').fill(typo);
    await page.getByText('Characters that differ are underlined.').waitFor();
    assert.deepEqual(await page.locator('.compare-nearest u').allTextContents(), [sha[0]]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('two report formats hide the single-file field and save two files', async () => {
    const out = path.join(work, 'reports');
    mkdirSync(out);
    const { page, problems } = await openPage();
    await page.keyboard.press('Control+4');
    const panel = page.getByRole('region', { name: 'Create a report' });
    await panel.getByLabel('Text', { exact: true }).check();
    await panel.getByRole('textbox', { name: 'Text' }).fill('report me');
    assert.equal(await panel.getByText('Or save as one file').count(), 1);
    await panel.getByLabel('TXT', { exact: true }).check();
    assert.equal(await panel.getByText('Or save as one file').count(), 0);
    await panel.getByText('Leave empty to save it in your reports folder').waitFor();
    await panel.getByRole('textbox', { name: 'Report folder' }).fill(out);
    await panel.getByRole('button', { name: 'Create report' }).click();
    await panel.locator('.report-answer').waitFor({ timeout: 60000 });
    const files = readdirSync(out).sort();
    assert.equal(files.length, 2, files.join(', '));
    assert.deepEqual(files.map((f) => path.extname(f)).sort(), ['.pdf', '.txt']);
    const listed = await page.getByRole('region', { name: 'Reports made in this session' }).locator('li.mono').allTextContents();
    assert.deepEqual(listed.map((p) => path.basename(p)).sort(), files);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('names from disk that hide a part or turn around are shown escaped, in rows and in sentences', async () => {
    const card = path.join(work, 'hostile');
    mkdirSync(card);
    const names = ['rtl\u202egpj.exe.bin', 'zero\u200bwidth.mov', 'ctl\x01\x1b.mov'];
    for (const n of names) writeFileSync(path.join(card, n), 'clip');
    writeFileSync(Buffer.concat([Buffer.from(`${card}/bad`), Buffer.from([0xff, 0xfe]), Buffer.from('name.mov')]), 'clip');
    const { page, problems } = await openPage();
    await page.keyboard.press('Control+2');
    // innerText itself separates cells with tabs and rows with line feeds.
    const raw = /[\u0000-\u0008\u000b-\u001f\u202e\u200b\ufffd]/u;
    // A batch of the card: every source row.
    await page.getByRole('radio', { name: 'Files and folders' }).check();
    await page.getByLabel('Paths, one per line').fill(card);
    await page.getByRole('button', { name: 'Compute checksums' }).click();
    const results = page.getByRole('region', { name: 'Checksums' });
    await results.waitFor({ timeout: 60000 });
    const text = await results.innerText();
    assert.doesNotMatch(text, raw, text);
    for (const shown of ['rtl\\u202egpj.exe.bin', 'zero\\u200bwidth.mov', 'ctl\\x01\\x1b.mov', 'bad\\xff\\xfename.mov']) {
      assert.ok(text.includes(shown), `${shown} in ${text}`);
    }
    await assertNothingHidden(page, 'a batch of the card');
    // A backend sentence carrying the name: a file that is gone.
    await page.getByRole('radio', { name: 'One file' }).check();
    await page.getByRole('textbox', { name: 'File' }).fill(path.join(card, 'gone\u202eevil.mov'));
    await page.getByRole('button', { name: 'Compute checksums' }).click();
    const said = page.locator('.panel-error');
    await said.waitFor({ timeout: 60000 });
    const sentence = await said.innerText();
    assert.doesNotMatch(sentence, raw, sentence);
    assert.ok(sentence.includes('gone\\u202eevil.mov'), sentence);
    await assertNothingHidden(page, 'a file that is gone');
    // Where else such a name stands: checked raw, and found in its escaped form.
    const seen = async (where, locator, ...shown) => {
      await locator.waitFor({ timeout: 60000 });
      const said = await locator.innerText();
      assert.doesNotMatch(said, raw, `${where}: ${said}`);
      for (const s of shown) assert.ok(said.includes(s), `${where}: ${s} in ${said}`);
      await assertNothingHidden(page, where);
    };
    // The batch's lines of what could not be hashed.
    await page.getByRole('radio', { name: 'Files and folders' }).check();
    await page.getByLabel('Paths, one per line').fill(`${card}\n${path.join(card, 'gone\u202eevil.mov')}`);
    await page.getByRole('button', { name: 'Compute checksums' }).click();
    await seen(
      'a batch error line',
      page.getByRole('region', { name: 'Checksums' }).getByRole('listitem').filter({ hasText: 'gone' }),
      'gone\\u202eevil.mov',
    );
    // The Reports answer's saved paths, and the session's list of them.
    const reportsTo = path.join(work, 'rep\u202eorts\u200b\x01');
    mkdirSync(reportsTo);
    await page.keyboard.press('Control+4');
    const report = page.getByRole('region', { name: 'Create a report' });
    await report.getByLabel('Text', { exact: true }).check();
    await report.getByRole('textbox', { name: 'Text' }).fill('hostile');
    await report.getByLabel('TXT', { exact: true }).check();
    await report.getByRole('textbox', { name: 'Report folder' }).fill(reportsTo);
    await report.getByRole('button', { name: 'Create report' }).click();
    const escapedFolder = 'rep\\u202eorts\\u200b\\x01';
    await seen('the report answer', report.locator('.report-answer'), escapedFolder);
    await seen('the session reports', page.getByRole('region', { name: 'Reports made in this session' }).locator('ul.session-reports'), escapedFolder);
    // The evidence answer: its saved path and the files it packaged.
    const evidence = page.getByRole('region', { name: 'Package in an evidence ZIP' });
    // (A name holding a control character is refused in a ZIP.)
    const packaged = names.filter((n) => !n.startsWith('ctl'));
    await evidence.getByLabel('Files to package, one full path per line').fill(packaged.map((n) => path.join(card, n)).join('\n'));
    await evidence.getByRole('textbox', { name: 'ZIP file' }).fill(path.join(work, 'ev\u202eidence.zip'));
    await evidence.getByRole('button', { name: 'Export evidence ZIP' }).click();
    await seen(
      'the evidence answer',
      evidence.locator('.evidence-answer, .panel-error').first(),
      'ev\\u202eidence.zip',
      'rtl\\u202egpj.exe.bin',
      'zero\\u200bwidth.mov',
    );
    // The name Archive offers for a folder of such a name.
    await page.keyboard.press('Control+3');
    await page.getByRole('button', { name: 'Add folder' }).first().click();
    await page.locator('input[name="root"]').fill(path.join(work, 'arch\u202evie\u200bw\x01'));
    const offered = await page.locator('input[name="name"]').getAttribute('placeholder');
    assert.doesNotMatch(offered, raw, offered);
    assert.ok(offered.includes('arch\\u202evie\\u200bw\\x01'), offered);
    await assertNothingHidden(page, 'the name Archive offers');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a checksum list created on the page verifies with the command line; a changed file is a MISMATCH row', async () => {
    const folder = path.join(work, 'delivery');
    mkdirSync(path.join(folder, 'sub'), { recursive: true });
    writeFileSync(path.join(folder, 'a.mov'), 'first clip');
    writeFileSync(path.join(folder, 'sub', 'b.wav'), 'second clip');
    const list = path.join(work, 'delivery-list.txt');
    const { page, problems } = await openPage();
    await page.keyboard.press('Control+2');
    await page.getByRole('tab', { name: 'Checksum lists' }).click();
    const create = page.getByRole('region', { name: 'Create a checksum list' });
    await create.getByRole('textbox', { name: 'Folder to record' }).fill(folder);
    await create.getByRole('textbox', { name: 'Save the list as' }).fill(list);
    await create.getByRole('button', { name: 'Create checksum list' }).click();
    await create.locator('.created').waitFor({ timeout: 60000 });
    const saidSaved = await create.locator('.created').textContent();
    assert.ok(existsSync(list), saidSaved);
    const verifyPanel = page.getByRole('region', { name: 'Verify a checksum list' });
    assert.equal(await verifyPanel.getByRole('textbox', { name: 'Checksum list' }).inputValue(), list);
    if (cli) {
      const run = spawnSync(cli, ['--verify', list, '--base-path', folder], { encoding: 'utf8' });
      assert.equal(run.status, 0, `${run.stdout}\n${run.stderr}`);
    }
    writeFileSync(path.join(folder, 'sub', 'b.wav'), 'second clap');
    await verifyPanel.getByRole('button', { name: 'Verify checksum list' }).click();
    await verifyPanel.locator('.verdict-failed').waitFor({ timeout: 60000 });
    const row = verifyPanel.locator('tr.row-failed');
    assert.equal(await row.count(), 1);
    assert.match(await row.textContent(), /sub\/b\.wav.*Content does not match the recorded sha256 checksum/);
    await verifyPanel.getByRole('button', { name: 'Failed (1)' }).waitFor();
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a checksum list saved with an item it cannot read fails, names the list and offers it to verify', async () => {
    const folder = path.join(work, 'with-a-pipe');
    mkdirSync(folder, { recursive: true });
    writeFileSync(path.join(folder, 'a.mov'), 'first clip');
    assert.equal(spawnSync('mkfifo', [path.join(folder, 'pipe')]).status, 0);
    const list = path.join(work, 'with-a-pipe-list.txt');
    const { page, problems } = await openPage();
    await page.keyboard.press('Control+2');
    await page.getByRole('tab', { name: 'Checksum lists' }).click();
    const create = page.getByRole('region', { name: 'Create a checksum list' });
    await create.getByRole('textbox', { name: 'Folder to record' }).fill(folder);
    await create.getByRole('textbox', { name: 'Save the list as' }).fill(list);
    await create.getByRole('button', { name: 'Create checksum list' }).click();
    await create.locator('.created').waitFor({ timeout: 60000 });
    assert.ok(existsSync(list));
    assert.equal(
      await create.getByRole('alert').textContent(),
      '1 item(s) could not be read and are not in the manifest (pipe: not a regular file)',
    );
    assert.equal(
      await create.locator('.created').textContent(),
      `Saved 1 entries to ${list}, a list with problems: the items above are not in it. It is ready to verify as it is.`,
    );
    const verifyPanel = page.getByRole('region', { name: 'Verify a checksum list' });
    assert.equal(await verifyPanel.getByRole('textbox', { name: 'Checksum list' }).inputValue(), list);
    assert.equal(await verifyPanel.getByRole('textbox', { name: 'Base folder' }).inputValue(), folder);
    await verifyPanel.getByRole('button', { name: 'Verify checksum list' }).click();
    await verifyPanel.locator('.verify-result').waitFor({ timeout: 60000 });
    assert.match(await verifyPanel.locator('.verify-result p').first().textContent(), /1 of 1 listed files match/);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a dialog that fails shows "Unable to open the file dialog"', async () => {
    const { page, problems } = await openPage();
    await answerMethod(page, 'SelectFile', { error: 'no display' });
    await page.keyboard.press('Control+2');
    await page.getByRole('tab', { name: 'Files and folders' }).click();
    await page.getByRole('button', { name: 'Browse' }).first().click();
    await page.getByText('Unable to open the file dialog: no display').waitFor();
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('an evidence ZIP exported from the page tests clean', async () => {
    const clip = path.join(work, 'evidence-clip.mov');
    writeFileSync(clip, 'evidence bytes');
    const zip = path.join(work, 'evidence.zip');
    const { page, problems } = await openPage();
    await page.keyboard.press('Control+4');
    const panel = page.getByRole('region', { name: 'Package in an evidence ZIP' });
    await panel.getByLabel('Files to package, one full path per line').fill(`${clip}\n\n${clip}\n`);
    await panel.getByRole('textbox', { name: 'ZIP file' }).fill(zip);
    await panel.getByRole('button', { name: 'Export evidence ZIP' }).click();
    await panel.locator('.evidence-answer').waitFor({ timeout: 60000 });
    const t = spawnSync('unzip', ['-t', zip], { encoding: 'utf8' });
    assert.equal(t.status, 0, t.stdout + t.stderr);
    assert.match(t.stdout, /evidence-clip\.mov/);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('update answers: the latest version, and notes holding HTML shown as text', async () => {
    const { page, problems } = await openPage(() => {
      window.__ran = false;
      window.alert = () => {
        window.__ran = true;
      };
    });
    await page.keyboard.press('Control+6');
    let answer = { current: '1.0.0', latest: '1.0.0', updateAvailable: false, url: 'https://example.invalid/', notes: '', released: '' };
    await page.route('**/bridge/call', async (route) => {
      const sent = JSON.parse(route.request().postData() ?? '{}');
      if (sent.method !== 'CheckForUpdates') return route.continue();
      return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ result: answer }) });
    });
    await page.getByRole('button', { name: 'Check for updates' }).click();
    await page.getByText('You have the latest version (1.0.0).').waitFor();
    const notes = '<img src=x onerror=alert(1)><b>bold</b>';
    answer = { ...answer, latest: '1.2.0', updateAvailable: true, notes };
    await page.getByRole('button', { name: 'Check for updates' }).click();
    await page.getByText('Tallyvane 1.2.0 is available.').waitFor();
    assert.equal(await page.locator('.update-notes').textContent(), notes);
    assert.equal(await page.locator('.update-answer img, .update-answer b').count(), 0);
    await page.waitForTimeout(200);
    assert.equal(await page.evaluate(() => window.__ran), false);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the completion sound switches while the saved logo file is gone', async () => {
    const logo = path.join(work, 'studio-logo.png');
    writeFileSync(
      logo,
      Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==', 'base64'),
    );
    const { page, problems } = await openPage();
    await page.keyboard.press('Control+5');
    // The backend's logo dialog answers with the file.
    await page.evaluate(async (answer) => {
      const token = new URL(location.href).searchParams.get('token');
      await fetch('/bridge/call', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Tallyvane-Token': token },
        body: JSON.stringify({ method: 'PageHostQueueDialog', args: [[answer]] }),
      });
    }, logo);
    await page.getByRole('button', { name: 'Choose PNG logo' }).click();
    await page.getByText('Report branding saved.').waitFor();
    await page.getByRole('button', { name: 'Change PNG logo' }).waitFor();
    rmSync(logo);
    const box = page.getByLabel('Play a sound when Copy & Verify finishes');
    const before = await box.isChecked();
    await box.click();
    await page.getByText(before ? 'Completion sound off.' : 'Completion sound on.').waitFor();
    assert.equal(await box.isChecked(), !before);
    assert.equal(await page.locator('.settings .panel-error').count(), 0);
    await page.getByRole('button', { name: 'Clear branding' }).click();
    await page.getByText('Report branding cleared.').waitFor();
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('drops on Files and folders: one file replaces the file, several switch to the batch and add', async () => {
    const { page, problems } = await openPage();
    await page.keyboard.press('Control+2');
    await page.getByRole('tab', { name: 'Files and folders' }).click();
    await dropOnZone(page, 'verify-files', ['/m/a.mov']);
    await dropOnZone(page, 'verify-files', ['/m/b.mov']);
    assert.equal(await page.getByRole('textbox', { name: 'File' }).inputValue(), '/m/b.mov');
    await dropOnZone(page, 'verify-files', ['/m/c.mov', '/m/d.mov']);
    const batch = page.getByLabel('Paths, one per line');
    assert.equal(await batch.inputValue(), '/m/c.mov\n/m/d.mov');
    await dropOnZone(page, 'verify-files', ['/m/e.mov']);
    await dropOnZone(page, 'verify-files', ['/m/c.mov']);
    assert.equal(await batch.inputValue(), '/m/c.mov\n/m/d.mov\n/m/e.mov');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a path that is not UTF-8 is refused in one sentence on every route, and no field takes it', async () => {
    // A name whose bytes are not UTF-8 comes from the backend in the page
    // writer's quoted form; the page host's dialog hands it over as that text.
    const region = (page, name) => page.getByRole('region', { name });
    const verify = (tab) => async (page) => {
      await page.keyboard.press('Control+2');
      await page.getByRole('tab', { name: tab }).click();
    };
    const oneFile = async (page) => {
      await verify('Files and folders')(page);
      await page.getByRole('radio', { name: 'One file' }).check();
    };
    const batch = async (page) => {
      await verify('Files and folders')(page);
      await page.getByRole('radio', { name: 'Files and folders' }).check();
    };
    const reportFile = async (page) => {
      await page.keyboard.press('Control+4');
      const panel = region(page, 'Create a report');
      await panel.getByLabel('Checksums of files or text', { exact: true }).check();
      await panel.getByLabel('One file', { exact: true }).check();
    };
    const addingFolder = async (page) => {
      await page.keyboard.press('Control+3');
      await page.getByRole('button', { name: 'Add folder' }).click();
    };
    // The next dialog the page opens answers `bad`.
    const answering = (page, bad) =>
      page.evaluate(async (answer) => {
        const token = new URL(location.href).searchParams.get('token');
        await fetch('/bridge/call', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', 'X-Tallyvane-Token': token },
          body: JSON.stringify({ method: 'PageHostQueueDialog', args: [[answer]] }),
        });
      }, bad);
    const dialog = (scope, button) => async (page, bad) => {
      await answering(page, bad);
      await scope(page).getByRole('button', { name: button, exact: true }).click();
    };
    const dropOn = (zone) => async (page, bad) => dropOnZone(page, zone, [bad]);
    const whole = (page) => page;
    const routes = [
      { route: 'Verify, one file: Browse', open: oneFile, act: dialog(whole, 'Browse'), field: (page) => page.getByRole('textbox', { name: 'File' }) },
      { route: 'Verify, batch: Add a folder', open: batch, act: dialog(whole, 'Add a folder'), field: (page) => page.getByLabel('Paths, one per line') },
      { route: 'Verify, batch: Add files', open: batch, act: dialog(whole, 'Add files'), field: (page) => page.getByLabel('Paths, one per line') },
      { route: 'Verify, a drop on Files and folders', open: oneFile, act: dropOn('verify-files'), field: (page) => page.getByRole('textbox', { name: 'File' }) },
      ...['Checksum list', 'Base folder'].map((label) => ({
        route: `Verify, checksum list: ${label} Browse`,
        open: verify('Checksum lists'),
        act: dialog((page) => region(page, 'Verify a checksum list').locator('.field').filter({ hasText: label }), 'Browse'),
        field: (page) => region(page, 'Verify a checksum list').getByRole('textbox', { name: label }),
      })),
      {
        route: 'Verify, ASC MHL: Choose folder',
        open: verify('ASC MHL'),
        act: dialog((page) => region(page, 'Verify a delivery'), 'Choose folder'),
        field: (page) => page.getByRole('textbox', { name: 'Folder or MHL file' }),
      },
      {
        route: 'Verify, ASC MHL: Browse',
        open: verify('ASC MHL'),
        act: dialog((page) => region(page, 'Create an ASC MHL generation'), 'Browse'),
        field: (page) => region(page, 'Create an ASC MHL generation').getByRole('textbox', { name: 'Folder' }),
      },
      {
        route: 'Verify, a drop on the ASC MHL panel',
        open: verify('ASC MHL'),
        act: dropOn('verify-mhl'),
        field: (page) => page.getByRole('textbox', { name: 'Folder or MHL file' }),
      },
      {
        route: 'Reports: File',
        open: reportFile,
        act: dialog((page) => region(page, 'Create a report').locator('.field').filter({ hasText: /^File/ }), 'Browse'),
        field: (page) => region(page, 'Create a report').getByRole('textbox', { name: 'File', exact: true }),
      },
      { route: 'Archive: Choose folder', open: addingFolder, act: dialog(whole, 'Choose folder'), field: (page) => page.locator('input[name="root"]') },
      { route: 'Archive, a drop on the add form', open: addingFolder, act: dropOn('archive-add'), field: (page) => page.locator('input[name="root"]') },
      { route: 'Copy & Verify, a dropped card', open: (page) => page.keyboard.press('Control+1'), act: dropOn('copy-cards'), field: null },
    ];
    const { page, problems } = await openPage();
    for (const [i, r] of routes.entries()) {
      const bad = `"${work}/clip-${i}\\xff.mov"`;
      const said = `The path ${bad} is not valid UTF-8 and cannot be used from the window.`;
      await r.open(page);
      await r.act(page, bad);
      await page.getByText(said, { exact: true }).waitFor({ timeout: 20000 }).catch((err) => {
        err.message = `${r.route}: ${err.message}`;
        throw err;
      });
      if (r.field) assert.equal(await r.field(page).inputValue(), '', r.route);
      else assert.equal(await page.locator('.queue-card').count(), 0, r.route);
      // Nor is a name offered from it.
      if (r.route.startsWith('Archive')) assert.equal(await page.locator('input[name="name"]').inputValue(), '', r.route);
      // The notice goes, so that it covers no zone of the next route.
      await page.getByRole('button', { name: 'Dismiss notice' }).click();
      await page.getByText(said, { exact: true }).waitFor({ state: 'detached' });
    }
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('an ASC MHL generation created on the page verifies with the command line', async (t) => {
    const folder = path.join(work, 'mhl-delivery');
    mkdirSync(folder);
    writeFileSync(path.join(folder, 'A001.mov'), 'camera original');
    const { page, problems } = await openPage();
    await page.keyboard.press('Control+2');
    await page.getByRole('tab', { name: 'ASC MHL' }).click();
    const create = page.getByRole('region', { name: 'Create an ASC MHL generation' });
    await create.getByRole('textbox', { name: 'Folder' }).fill(folder);
    await create.getByPlaceholder('Name or role, for example DIT').fill('DIT');
    await create.getByRole('button', { name: 'Create generation' }).click();
    await create.locator('.verify-result, .panel-error').first().waitFor({ timeout: 60000 });
    const failure = await create.locator('.panel-error').count();
    if (failure > 0) {
      const text = await create.locator('.panel-error').textContent();
      if (/unsupported operation|unavailable|not available/.test(text ?? '')) {
        t.skip(`the backend has no ASC MHL operations yet: ${text}`);
        await page.close();
        return;
      }
      assert.fail(text ?? '');
    }
    assert.ok(existsSync(path.join(folder, 'ascmhl')));
    if (cli) {
      const run = spawnSync(cli, ['mhl', 'verify', folder], { encoding: 'utf8' });
      assert.equal(run.status, 0, `${run.stdout}\n${run.stderr}`);
    }
    const verify = page.getByRole('region', { name: 'Verify a delivery' });
    assert.equal(await verify.getByRole('textbox', { name: 'Folder or MHL file' }).inputValue(), folder);
    await verify.getByRole('button', { name: 'Verify delivery' }).click();
    await verify.locator('.verdict-passed').waitFor({ timeout: 60000 });
    assert.deepEqual(problems, []);
    await page.close();
  });
  test('an ASC MHL check that fails counts and lists the rows of every filter it offers', async (t) => {
    if (!cli) return t.skip('TALLYVANE_CLI is not set');
    const folder = path.join(work, 'mhl-filters');
    mkdirSync(folder);
    for (let i = 1; i <= 6; i++) writeFileSync(path.join(folder, `C00${i}.MOV`), `clip ${i}`);
    const made = spawnSync(cli, ['mhl', 'create', folder], { encoding: 'utf8' });
    if (made.status !== 0) return t.skip(`the command line made no ASC MHL generation: ${made.stderr}`);
    writeFileSync(path.join(folder, 'C001.MOV'), 'changed');
    rmSync(path.join(folder, 'C002.MOV'));
    writeFileSync(path.join(folder, 'C007.MOV'), 'new clip');
    const { page, problems } = await openPage();
    await page.keyboard.press('Control+2');
    await page.getByRole('tab', { name: 'ASC MHL' }).click();
    const verify = page.getByRole('region', { name: 'Verify a delivery' });
    await verify.getByRole('textbox', { name: 'Folder or MHL file' }).fill(folder);
    await verify.getByRole('button', { name: 'Verify delivery' }).click();
    await verify.locator('.verdict-failed').waitFor({ timeout: 60000 });
    assert.match(await verify.locator('.verdict-failed').textContent(), /^FAILED 4 of 6 recorded files verified\.$/);
    const group = verify.getByRole('group', { name: 'ASC MHL results filter' });
    const labels = await group.getByRole('button').allTextContents();
    assert.ok(!labels.some((l) => l.startsWith('Verified')), `no filter for rows the list cannot hold: ${labels.join(', ')}`);
    for (const label of labels) {
      const m = /^(.+) \((\d+)\)$/.exec(label);
      assert.ok(m, label);
      await group.getByRole('button', { name: label }).click();
      const rows = verify.locator('.rows tr');
      assert.equal(await rows.count(), Number(m[2]), `the filter ${label} lists its rows`);
      assert.ok(Number(m[2]) > 0, label);
    }
    // At 1280 pixels no state badge breaks inside its word.
    for (const tag of await verify.locator('.rows .state-tag').all()) {
      assert.equal(await tag.evaluate((e) => e.getClientRects().length), 1, await tag.textContent());
      const box = await tag.boundingBox();
      assert.ok(box.height < 30, `${await tag.textContent()} on one line`);
    }
    assert.deepEqual(problems, []);
    await page.close();
  });
}
