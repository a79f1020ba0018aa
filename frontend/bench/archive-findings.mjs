// How fast the Archive view pages through many findings: a watched folder of
// FILES small files (default 200,000) of which CHANGED are edited and as many
// deleted (default 2,500 each: 5,000 findings), checked twice; then the
// findings view in headless chromium against the page host, every page of
// both classes turned, and each turn timed from the click to the page drawn
// (the DOM holding the new page and the frame after it). Every findings call
// the page makes is recorded, to show that pages are asked for by offset and
// limit and no answer holds more than one page.
//
// The fixture (files and the archive's data folder) is kept in WORKDIR and
// used again by later runs; delete it to build it afresh.
//   node bench/archive-findings.mjs [WORKDIR]
//   TALLYVANE_PAGEHOST  the tallyvane-pagehost program (required)
//   TALLYVANE_CLI       the tallyvane-cli program (required to build the fixture)
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, unlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { appReady, bridgeCall, hostEnvironment, launchBrowser, requirePrograms, startHost } from '../test/browser/harness.mjs';

const files = Number(process.env.FILES ?? 200000);
const changedCount = Number(process.env.CHANGED ?? 2500);
const work = process.argv[2] ?? path.join(tmpdir(), `tallyvane-bench-page-archive-${files}-${changedCount}`);
const cli = process.env.TALLYVANE_CLI;
const pageSize = 50;
const target = 100; // ms per page, answered and drawn

requirePrograms('The findings paging benchmark', [['TALLYVANE_CLI', cli]]);

const footage = path.join(work, 'footage');
const dataDir = path.join(work, 'data');
const readyFile = path.join(work, 'ready.json');
const fileOf = (i) => path.join(footage, `d${String(Math.floor(i / 1000)).padStart(3, '0')}`, `f${String(i).padStart(6, '0')}.bin`);
// Every 80th file is edited and the one 40 after it deleted: 2,500 of each in
// 200,000, spread over every sub-folder.
const stride = Math.floor(files / changedCount);

function cliRun(args, what) {
  const env = hostEnvironment(work, dataDir);
  const started = performance.now();
  const r = spawnSync(cli, args, { env, encoding: 'utf8', maxBuffer: 64 << 20 });
  const seconds = (performance.now() - started) / 1000;
  // A check that finds something ends with a status of its own; only a
  // failure to run, or no JSON answer, stops the set-up.
  if (r.error || r.signal) throw new Error(`${what}: ${r.error?.message ?? r.signal}`);
  let answer;
  try {
    answer = JSON.parse(r.stdout);
  } catch {
    throw new Error(`${what} (exit status ${r.status}): ${r.stdout}${r.stderr}`);
  }
  console.log(`  ${what}: ${seconds.toFixed(1)} s`);
  return { answer, seconds };
}

function buildFixture() {
  rmSync(work, { recursive: true, force: true });
  mkdirSync(work, { recursive: true });
  const times = {};
  console.log(`Building the fixture in ${work} (kept for later runs):`);
  let started = performance.now();
  for (let i = 0; i < files; i++) {
    if (i % 1000 === 0) mkdirSync(path.dirname(fileOf(i)), { recursive: true });
    writeFileSync(fileOf(i), `frame ${i} of the archive benchmark\n`);
  }
  times.write = (performance.now() - started) / 1000;
  console.log(`  ${files.toLocaleString('en-US')} files written: ${times.write.toFixed(1)} s`);
  times.add = cliRun(['archive', 'add', '--name', 'footage', '--root', footage, '--json'], 'added and recorded').seconds;
  times.clean = cliRun(['archive', 'check', '--folder', 'footage', '--json'], 'first check (clean)').seconds;
  started = performance.now();
  for (let i = 0; i < changedCount; i++) {
    writeFileSync(fileOf(i * stride), `frame ${i * stride} of the archive benchmark, edited afterwards\n`);
    unlinkSync(fileOf(i * stride + Math.floor(stride / 2)));
  }
  times.change = (performance.now() - started) / 1000;
  console.log(`  ${changedCount} files edited and ${changedCount} deleted: ${times.change.toFixed(1)} s`);
  times.check = cliRun(['archive', 'check', '--folder', 'footage', '--json'], 'second check (findings)').seconds;
  writeFileSync(readyFile, JSON.stringify({ files, changed: changedCount, times }, null, 2));
  return times;
}

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.ceil(q * s.length) - 1)];
  return { n: s.length, median: at(0.5), p95: at(0.95), max: s[s.length - 1] };
};
const line = (what, xs, unit = 'pages') => {
  const { n, median, p95, max } = stats(xs);
  return `${what}: ${n} ${unit}, median ${median.toFixed(1)} ms, p95 ${p95.toFixed(1)} ms, max ${max.toFixed(1)} ms`;
};

let fixture;
if (existsSync(readyFile)) {
  fixture = JSON.parse(readFileSync(readyFile, 'utf8'));
  console.log(`Using the fixture in ${work}; it took ${Object.values(fixture.times).reduce((a, b) => a + b, 0).toFixed(0)} s to build.`);
} else {
  const started = performance.now();
  buildFixture();
  console.log(`Set-up took ${((performance.now() - started) / 1000).toFixed(0)} s.`);
}

const scratch = mkdtempSync(path.join(tmpdir(), 'tallyvane-bench-page-'));
let host;
let context;
try {
  host = await startHost({ env: hostEnvironment(scratch, dataDir) });
  const overview = await bridgeCall(host.baseUrl, 'ArchiveFolders');
  const folder = overview.result?.folders?.[0]?.folder;
  if (!folder) throw new Error(`no watched folder in the fixture: ${JSON.stringify(overview)}`);
  const head = await bridgeCall(host.baseUrl, 'ArchiveFindings', folder.id, { limit: 1 });
  const open = head.result?.open ?? {};
  console.log(
    `Folder ${folder.name}: ${files.toLocaleString('en-US')} files, open findings ${JSON.stringify(open)}`,
  );
  if ((open.changed ?? 0) !== changedCount || (open.missing ?? 0) !== changedCount) {
    throw new Error('the fixture does not hold the findings it should; delete it and run again');
  }

  context = await launchBrowser(path.join(scratch, 'chromium'), { width: 1280, height: 900 });
  const page = await context.newPage();
  // Every bridge call of the page: its method, arguments, time to answer
  // and the size of the answer.
  await page.addInitScript(() => {
    const calls = [];
    window.__benchCalls = calls;
    const fetched = window.fetch.bind(window);
    window.fetch = async (input, init) => {
      if (!String(input).endsWith('/bridge/call')) return fetched(input, init);
      const request = JSON.parse(init?.body ?? '{}');
      const started = performance.now();
      const response = await fetched(input, init);
      const text = await response.clone().text();
      const body = JSON.parse(text);
      calls.push({
        method: request.method,
        args: request.args,
        ms: performance.now() - started,
        bytes: text.length,
        findings: Array.isArray(body.result?.findings) ? body.result.findings.map((f) => f.path) : undefined,
      });
      return response;
    };
  });
  const problems = [];
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  await page.goto(host.baseUrl);
  await appReady(page);
  await page.keyboard.press('Control+3');
  await page.waitForFunction(() => document.title.startsWith('Archive'));
  // At 1280 pixels the first folder opens by itself, on its findings.
  await page.locator('.archive-class[data-class="changed"] .archive-finding').first().waitFor({ timeout: 60000 });

  // Clicks `selector` and answers the milliseconds until the class section
  // shows the range `range` (in the DOM, then drawn: the frame after it) and
  // the first path it shows.
  const turn = (selector, cls, range) =>
    page.evaluate(
      ({ selector, cls, range }) =>
        new Promise((resolve, reject) => {
          const shown = () =>
            document.querySelector(`.archive-class[data-class="${cls}"] .archive-paging span`)?.textContent === range;
          const started = performance.now();
          const timer = setTimeout(() => reject(new Error(`${range} of ${cls} never shown`)), 30000);
          const done = () => {
            const dom = performance.now() - started;
            requestAnimationFrame(() =>
              setTimeout(() => {
                clearTimeout(timer);
                const first = document.querySelector(`.archive-class[data-class="${cls}"] .archive-path`)?.textContent;
                resolve({ dom, drawn: performance.now() - started, first });
              }, 0),
            );
          };
          const watch = new MutationObserver(() => {
            if (!shown()) return;
            watch.disconnect();
            done();
          });
          watch.observe(document.body, { subtree: true, childList: true, characterData: true });
          document.querySelector(selector).click();
        }),
      { selector, cls, range },
    );
  const rangeText = (offset, total) =>
    page.evaluate(
      ({ offset, total, pageSize }) =>
        `${(offset + 1).toLocaleString()}–${Math.min(offset + pageSize, total).toLocaleString()} of ${total.toLocaleString()}`,
      { offset, total, pageSize },
    );
  const lastFindingsCall = () => page.evaluate(() => window.__benchCalls.filter((c) => c.method === 'ArchiveFindings').at(-1));

  const drawn = [];
  const inDom = [];
  for (const cls of ['changed', 'missing']) {
    const total = changedCount;
    const pages = Math.ceil(total / pageSize);
    // The class alone, on its first page (already read for the "All" view).
    await page.locator(`[data-filter="${cls}"]`).click();
    await page.locator(`.archive-class[data-class="${cls}"] .archive-paging`).waitFor();
    await page.waitForFunction(
      (cls) => window.__benchCalls.some((c) => c.method === 'ArchiveFindings' && c.args[1]?.classes?.[0] === cls && c.args[1]?.offset === 0),
      cls,
    );
    const steps = [];
    for (let p = 1; p < pages; p++) steps.push([`.archive-class[data-class="${cls}"] .archive-paging button:last-child`, p * pageSize]);
    for (let p = pages - 2; p >= pages - 6 && p >= 0; p--) {
      steps.push([`.archive-class[data-class="${cls}"] .archive-paging button:first-child`, p * pageSize]);
    }
    for (const [selector, offset] of steps) {
      const t = await turn(selector, cls, await rangeText(offset, total));
      const call = await lastFindingsCall();
      if (call.args[1]?.offset !== offset || call.findings?.[0] !== t.first) {
        throw new Error(`page at ${offset} of ${cls}: asked ${JSON.stringify(call.args)}, shows ${t.first}`);
      }
      drawn.push(t.drawn);
      inDom.push(t.dom);
    }
  }

  const calls = await page.evaluate(() => window.__benchCalls);
  const findingsCalls = calls.filter((c) => c.method === 'ArchiveFindings');
  const unbounded = findingsCalls.filter((c) => !(c.args[1]?.limit > 0 && c.args[1].limit <= pageSize));
  const oversize = findingsCalls.filter((c) => (c.findings?.length ?? 0) > (c.args[1]?.limit ?? 0));
  console.log(`\nFindings view of ${(2 * changedCount).toLocaleString('en-US')} findings in ${files.toLocaleString('en-US')} files:`);
  console.log(`BENCH ${line('page turn, click to page drawn', drawn)}`);
  console.log(`BENCH ${line('page turn, click to page in the DOM', inDom)}`);
  console.log(`BENCH ${line('ArchiveFindings call, asked to answered', findingsCalls.map((c) => c.ms), 'calls')}`);
  console.log(
    `ArchiveFindings calls: ${findingsCalls.length}, limits ${[...new Set(findingsCalls.map((c) => c.args[1]?.limit))].join(', ')}, ` +
      `largest answer ${Math.max(...findingsCalls.map((c) => c.bytes)).toLocaleString('en-US')} bytes, ` +
      `most findings in one answer ${Math.max(...findingsCalls.map((c) => c.findings?.length ?? 0))}`,
  );
  const slow = drawn.filter((ms) => ms > target).length;
  console.log(`${slow} of ${drawn.length} pages over ${target} ms`);
  if (unbounded.length > 0 || oversize.length > 0 || problems.length > 0) {
    console.error('FAILED: a findings call without a page limit, an answer over its limit, or a page error');
    console.error(JSON.stringify({ unbounded: unbounded.map((c) => c.args), oversize: oversize.length, problems }));
    process.exitCode = 1;
  }
} finally {
  await context?.close();
  await host?.stop();
  rmSync(scratch, { recursive: true, force: true });
}
