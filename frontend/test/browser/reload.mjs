// Browser cases of a page loaded again while its background work runs,
// registered by run.mjs with its page helpers.
import { mkdirSync, mkdtempSync, readdirSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { appReady } from './harness.mjs';

const texts = { noResult: 'Operation completed without a result' };

const isCall = (request, method) => {
  try {
    return JSON.parse(request.postData() ?? '{}').method === method;
  } catch {
    return false;
  }
};

// Starts work with `start` and loads the page again before the page has
// read the work's end: every read of the operation is held unanswered, so
// whether the backend is still busy or already done, the page that loads
// again is the one to find the result. The held reads stay held until the
// old page is gone: taking the handler away would let them through, and the
// old page could see the end (and forget the work) before the reload.
async function reloadMidway(page, start) {
  let read;
  const reading = new Promise((resolve) => (read = resolve));
  const held = [];
  let holding = true;
  const hold = async (route) => {
    if (!holding || !isCall(route.request(), 'GetOperation')) return route.continue();
    held.push(route);
    read();
  };
  await page.route('**/bridge/call', hold);
  const started = page.waitForResponse((r) => r.url().endsWith('/bridge/call') && isCall(r.request(), 'StartOperation'));
  await start();
  const answer = await (await started).json();
  assert.equal(answer.result?.state, 'running', JSON.stringify(answer));
  await reading;
  holding = false;
  await page.reload();
  await appReady(page);
  for (const route of held) await route.abort().catch(() => {});
  await page.unroute('**/bridge/call', hold);
}

// Lets the page read the end of the work `start` starts, then loads the page
// again at once, before it has had a chance to show that end (or just
// after): whatever the moment, the page that loads again is the one to show
// it.
async function reloadJustAfterEnd(page, start) {
  let ended;
  const ending = new Promise((resolve) => (ended = resolve));
  const pass = async (route) => {
    if (!isCall(route.request(), 'GetOperation')) return route.continue();
    const response = await route.fetch();
    const state = (await response.json()).result?.state;
    await route.fulfill({ response });
    if (state !== undefined && state !== 'running') ended();
  };
  await page.route('**/bridge/call', pass);
  await start();
  await ending;
  // The answer reaches the page's script, and the page loads again.
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
  await page.reload();
  await appReady(page);
  await page.unroute('**/bridge/call', pass);
}

// Starts work with `start` and loads the page again while the answer of its
// start is on its way: the backend has begun the work, the page never gets
// the answer.
async function reloadWhileStartAnswered(page, start) {
  let answered;
  const answering = new Promise((resolve) => (answered = resolve));
  const held = [];
  const hold = async (route) => {
    if (!isCall(route.request(), 'StartOperation')) return route.continue();
    const response = await route.fetch();
    assert.equal((await response.json()).result?.state, 'running');
    held.push(route);
    answered();
  };
  await page.route('**/bridge/call', hold);
  await start();
  await answering;
  await page.reload();
  await appReady(page);
  for (const route of held) await route.abort().catch(() => {});
  await page.unroute('**/bridge/call', hold);
}

const verify = (tab) =>
  Object.assign(
    async (page) => {
      await page.keyboard.press('Control+2');
      await page.getByRole('tab', { name: tab }).click();
    },
    { tab },
  );

const region = (page, name) => page.getByRole('region', { name });

// The tab a page came back on, where the view has tabs.
// A text hashed on Verify › Text, shown with its SHA-256 and still in its field.
const hashedText = (text) => {
  const sha = createHash('sha256').update(text).digest('hex');
  return {
    kind: 'a hashed text',
    open: verify('Text'),
    start: async (page) => {
      await page.getByLabel('Text to hash').fill(text);
      await page.getByRole('button', { name: 'Compute checksums' }).click();
    },
    shown: async (page) => {
      await page.getByText(sha, { exact: true }).waitFor({ timeout: 60000 });
      assert.equal(await page.getByLabel('Text to hash').inputValue(), text);
    },
  };
};

// One file packaged as an evidence ZIP, whose answer names the ZIP.
const evidenceZip = (file, zip) => ({
  kind: 'an evidence ZIP',
  open: (page) => page.keyboard.press('Control+4'),
  start: async (page) => {
    const panel = region(page, 'Package in an evidence ZIP');
    await panel.getByLabel('Files to package, one full path per line').fill(file);
    await panel.getByRole('textbox', { name: 'ZIP file' }).fill(zip);
    await panel.getByRole('button', { name: 'Export evidence ZIP' }).click();
  },
  shown: async (page) => {
    const answer = region(page, 'Package in an evidence ZIP').locator('.evidence-answer');
    await answer.waitFor({ timeout: 60000 });
    assert.ok((await answer.innerText()).includes(path.basename(zip)));
  },
});

async function assertBackOn(page, open, kind) {
  if (open.tab) assert.equal(await page.getByRole('tab', { name: open.tab }).getAttribute('aria-selected'), 'true', kind);
}

// One kind of work started on a page of its own and the page loaded again
// by `reload` as it runs: the page comes back on the view the work was
// started from, and on its tab, and shows the work's result (then `again`).
async function reloaded(openPage, k, reload, again) {
  const { page, problems } = await openPage();
  await k.open(page);
  const view = await page.title();
  await reload(page, () => k.start(page));
  assert.equal(await page.title(), view, k.kind);
  await assertBackOn(page, k.open, k.kind);
  try {
    await k.shown(page);
    if (again) await again(page);
  } catch (err) {
    err.message = `${k.kind}: ${err.message}`;
    throw err;
  }
  assert.deepEqual(problems, [], k.kind);
  await page.close();
}

export function registerReloadTests({ openPage }) {
  let work;
  before(() => {
    work = mkdtempSync(path.join(tmpdir(), 'tallyvane-page-reload-'));
  });
  after(() => {
    if (work) rmSync(work, { recursive: true, force: true });
  });

  test('a page loaded again while any kind of work runs shows that work\'s result', async () => {
    // A card with one large sparse clip, so that hashing it takes a moment.
    const card = path.join(work, 'card');
    mkdirSync(card);
    const clip = path.join(card, 'A001.mov');
    writeFileSync(clip, '');
    truncateSync(clip, 128 * 1024 * 1024);
    writeFileSync(path.join(card, 'A001.wav'), 'sound');
    const list = path.join(work, 'card-list.txt');
    const reports = path.join(work, 'reports');
    mkdirSync(reports);
    const zip = path.join(work, 'evidence.zip');
    const kinds = [
      hashedText('reload me'),
      {
        kind: 'a hashed file',
        open: verify('Files and folders'),
        start: async (page) => {
          await page.getByRole('radio', { name: 'One file' }).check();
          await page.getByRole('textbox', { name: 'File' }).fill(clip);
          await page.getByRole('button', { name: 'Compute checksums' }).click();
        },
        shown: async (page) => {
          const results = region(page, 'Checksums');
          await results.waitFor({ timeout: 60000 });
          assert.match(await results.innerText(), /A001\.mov/);
          assert.equal(await page.getByRole('textbox', { name: 'File' }).inputValue(), clip);
        },
      },
      {
        kind: 'a hashed batch',
        open: verify('Files and folders'),
        start: async (page) => {
          await page.getByRole('radio', { name: 'Files and folders' }).check();
          await page.getByLabel('Paths, one per line').fill(card);
          await page.getByRole('button', { name: 'Compute checksums' }).click();
        },
        shown: async (page) => {
          const results = region(page, 'Checksums');
          await results.waitFor({ timeout: 60000 });
          const text = await results.innerText();
          assert.match(text, /A001\.mov/);
          assert.match(text, /A001\.wav/);
        },
      },
      {
        kind: 'a created checksum list',
        open: verify('Checksum lists'),
        start: async (page) => {
          const create = region(page, 'Create a checksum list');
          await create.getByRole('textbox', { name: 'Folder to record' }).fill(card);
          await create.getByRole('textbox', { name: 'Save the list as' }).fill(list);
          await create.getByRole('button', { name: 'Create checksum list' }).click();
        },
        shown: async (page) => {
          const created = region(page, 'Create a checksum list').locator('.created');
          await created.waitFor({ timeout: 60000 });
          assert.match(await created.innerText(), /card-list\.txt/);
        },
      },
      {
        kind: 'a verified checksum list',
        open: verify('Checksum lists'),
        start: async (page) => {
          const panel = region(page, 'Verify a checksum list');
          await panel.getByRole('textbox', { name: 'Checksum list' }).fill(list);
          await panel.getByRole('textbox', { name: 'Base folder' }).fill(card);
          await panel.getByRole('button', { name: 'Verify checksum list' }).click();
        },
        shown: async (page) => {
          await region(page, 'Verify a checksum list').locator('.verdict-passed').waitFor({ timeout: 60000 });
        },
      },
      {
        kind: 'a created ASC MHL generation',
        open: verify('ASC MHL'),
        start: async (page) => {
          const create = region(page, 'Create an ASC MHL generation');
          await create.getByRole('textbox', { name: 'Folder' }).fill(card);
          await create.getByPlaceholder('Name or role, for example DIT').fill('DIT');
          await create.getByRole('button', { name: 'Create generation' }).click();
        },
        shown: async (page) => {
          const result = region(page, 'Create an ASC MHL generation').locator('.verify-result');
          await result.waitFor({ timeout: 60000 });
          assert.match(await result.innerText(), /Generation 1 written/);
        },
      },
      {
        kind: 'a verified ASC MHL delivery',
        open: verify('ASC MHL'),
        start: async (page) => {
          const panel = region(page, 'Verify a delivery');
          await panel.getByRole('textbox', { name: 'Folder or MHL file' }).fill(card);
          await panel.getByRole('button', { name: 'Verify delivery' }).click();
        },
        shown: async (page) => {
          await region(page, 'Verify a delivery').locator('.verdict-passed').waitFor({ timeout: 60000 });
        },
      },
      {
        kind: 'a report',
        open: (page) => page.keyboard.press('Control+4'),
        start: async (page) => {
          const panel = region(page, 'Create a report');
          await panel.getByLabel('One file', { exact: true }).check();
          // Two formats: the single-file field leaves, one field named File stays.
          await panel.getByLabel('TXT', { exact: true }).check();
          await panel.getByRole('textbox', { name: 'File' }).fill(clip);
          await panel.getByRole('textbox', { name: 'Report folder' }).fill(reports);
          await panel.getByRole('button', { name: 'Create report' }).click();
        },
        shown: async (page) => {
          await region(page, 'Create a report').locator('.report-answer').waitFor({ timeout: 60000 });
          const listed = await region(page, 'Reports made in this session').locator('li.mono').allTextContents();
          assert.deepEqual(listed.map((p) => path.basename(p)).sort(), readdirSync(reports).sort());
        },
      },
      evidenceZip(clip, zip),
    ];
    for (const k of kinds) await reloaded(openPage, k, reloadMidway);
  });

  test('a page loaded again just after it read the end of its work shows how the work ended', async () => {
    const card = path.join(work, 'ended-card');
    mkdirSync(card);
    writeFileSync(path.join(card, 'B001.mov'), 'frames');
    writeFileSync(path.join(card, 'B001.wav'), 'sound');
    const list = path.join(work, 'ended-list.txt');
    const zip = path.join(work, 'ended-evidence.zip');
    const verifyList = (base) => async (page) => {
      const panel = region(page, 'Verify a checksum list');
      await panel.getByRole('textbox', { name: 'Checksum list' }).fill(list);
      await panel.getByRole('textbox', { name: 'Base folder' }).fill(base);
      await panel.getByRole('button', { name: 'Verify checksum list' }).click();
    };
    const kinds = [
      hashedText('ended text'),
      {
        kind: 'a verified checksum list',
        open: verify('Checksum lists'),
        start: verifyList(card),
        shown: async (page) => {
          await region(page, 'Verify a checksum list').locator('.verdict-passed').waitFor({ timeout: 60000 });
          assert.equal(await region(page, 'Verify a checksum list').getByRole('textbox', { name: 'Checksum list' }).inputValue(), list);
        },
      },
      evidenceZip(path.join(card, 'B001.mov'), zip),
      {
        kind: 'a checksum list verified against a folder that is gone',
        open: verify('Checksum lists'),
        start: verifyList(path.join(work, 'gone')),
        shown: async (page) => {
          // The reason, on its panel, not a bare "Failed".
          const error = region(page, 'Verify a checksum list').locator('.panel-error');
          await error.waitFor({ timeout: 60000 });
          assert.match(await error.innerText(), /gone/);
        },
      },
    ];
    // A file that is gone by the time it is hashed: the reason, the file in
    // its field to try again, and a card that says it failed, to a screen
    // reader too, not that it is at work.
    const goneFile = path.join(work, 'gone', 'B002.mov');
    kinds.push({
      kind: 'a hashed file that is gone',
      open: verify('Files and folders'),
      start: async (page) => {
        await page.getByRole('radio', { name: 'One file' }).check();
        await page.getByRole('textbox', { name: 'File' }).fill(goneFile);
        await page.getByRole('button', { name: 'Compute checksums' }).click();
      },
      shown: async (page) => {
        const error = page.locator('.panel-error');
        await error.waitFor({ timeout: 60000 });
        assert.match(await error.innerText(), /B002\.mov/);
        assert.equal(await page.getByRole('textbox', { name: 'File' }).inputValue(), goneFile);
        const bar = page.locator('.operation-card').getByRole('progressbar');
        assert.equal(await bar.getAttribute('aria-valuetext'), 'Failed');
        assert.equal(await bar.locator('.sr-only').textContent(), 'Failed');
      },
    });
    const { page: maker, problems: makerProblems } = await openPage();
    await verify('Checksum lists')(maker);
    const create = region(maker, 'Create a checksum list');
    await create.getByRole('textbox', { name: 'Folder to record' }).fill(card);
    await create.getByRole('textbox', { name: 'Save the list as' }).fill(list);
    await create.getByRole('button', { name: 'Create checksum list' }).click();
    await create.locator('.created').waitFor({ timeout: 60000 });
    assert.deepEqual(makerProblems, []);
    await maker.close();

    for (const k of kinds) {
      await reloaded(openPage, k, reloadJustAfterEnd, async (page) => {
        // And again at any later moment: the result stays.
        await page.reload();
        await appReady(page);
        await k.shown(page);
      });
    }
  });

  test('a page loaded again while the answer of a start is on its way shows that work, not the one before', async () => {
    const card = path.join(work, 'held-card');
    mkdirSync(card);
    writeFileSync(path.join(card, 'D001.mov'), 'frames');
    const list = path.join(work, 'held-list.txt');
    const earlier = hashedText('the earlier text');
    const later = hashedText('the later text');
    const cases = [
      { kind: 'a hashed text after another', before: earlier, k: later },
      {
        kind: 'a verified checksum list after its creation',
        before: {
          open: verify('Checksum lists'),
          start: async (page) => {
            const create = region(page, 'Create a checksum list');
            await create.getByRole('textbox', { name: 'Folder to record' }).fill(card);
            await create.getByRole('textbox', { name: 'Save the list as' }).fill(list);
            await create.getByRole('button', { name: 'Create checksum list' }).click();
          },
          shown: (page) => region(page, 'Create a checksum list').locator('.created').waitFor({ timeout: 60000 }),
        },
        k: {
          open: verify('Checksum lists'),
          start: async (page) => {
            const panel = region(page, 'Verify a checksum list');
            await panel.getByRole('textbox', { name: 'Checksum list' }).fill(list);
            await panel.getByRole('textbox', { name: 'Base folder' }).fill(card);
            await panel.getByRole('button', { name: 'Verify checksum list' }).click();
          },
          shown: (page) => region(page, 'Verify a checksum list').locator('.verdict-passed').waitFor({ timeout: 60000 }),
        },
      },
    ];
    for (const { kind, before, k } of cases) {
      await reloaded(
        async () => {
          const opened = await openPage();
          await before.open(opened.page);
          await before.start(opened.page);
          await before.shown(opened.page);
          return opened;
        },
        { ...k, kind },
        reloadWhileStartAnswered,
        async (page) => {
          // The earlier work's card never carries the later one's end.
          assert.equal(await page.getByText(texts.noResult).count(), 0, kind);
          await page.reload();
          await appReady(page);
          await k.shown(page);
          assert.equal(await page.getByText(texts.noResult).count(), 0, kind);
        },
      );
    }
  });

  test('a page loaded again comes back on the tab or kind it showed in each view', async () => {
    const folder = path.join(work, 'watched');
    mkdirSync(folder);
    writeFileSync(path.join(folder, 'C001.mov'), 'frames');
    const { page, problems } = await openPage();
    const checked = async (label) => assert.equal(await page.getByLabel(label, { exact: true }).isChecked(), true, label);
    const selected = async (tab) => assert.equal(await page.getByRole('tab', { name: tab }).getAttribute('aria-selected'), 'true', tab);

    await page.keyboard.press('Control+3');
    await page.getByRole('button', { name: 'Add folder' }).click();
    await page.locator('input[name="root"]').fill(folder);
    await page.getByRole('button', { name: 'Add and record files' }).click();
    await page.getByRole('tab', { name: 'History' }).click();
    await page.keyboard.press('Control+4');
    await region(page, 'Create a report').getByLabel('ASC MHL delivery', { exact: true }).check();
    await verify('ASC MHL')(page);

    await page.reload();
    await appReady(page);
    assert.equal(await page.title(), 'Verify · Tallyvane');
    await selected('ASC MHL');
    await page.keyboard.press('Control+4');
    await checked('ASC MHL delivery');
    await page.keyboard.press('Control+3');
    await page.locator(`.archive-detail`).waitFor({ timeout: 60000 });
    await selected('History');
    assert.deepEqual(problems, []);
    await page.close();
  });
}
