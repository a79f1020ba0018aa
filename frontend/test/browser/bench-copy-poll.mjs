// How quickly the run view of Copy & Verify answers its 400 ms polls while a
// card of many small files is copied: a person drops the card and two backup
// folders on the page in chromium, starts the copy, and every GetCopyQueue
// poll is timed from the call to the answer drawn on screen. A benchmark,
// not a test: it prints figures and fails only when a copy does not pass.
//   node bench-copy-poll.mjs WORKDIR
//   FILES  files on the card (default 20000)
//   SIZE   bytes per file (default 2048)
//   DESTS  backup folders (default 2)
//   ROUNDS copies of the card, each in a fresh page host (default 3)
//   TALLYVANE_PAGEHOST, TALLYVANE_PAGE_DIST, TALLYVANE_CHROMIUM as for the tests
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { dropOnZone, hostEnvironment, launchBrowser, requirePrograms, startHost } from './harness.mjs';

const files = Number(process.env.FILES ?? 20000);
const size = Number(process.env.SIZE ?? 2048);
const destCount = Number(process.env.DESTS ?? 2);
const rounds = Number(process.env.ROUNDS ?? 3);
const work = process.argv[2];
if (!work) {
  console.error('usage: node bench-copy-poll.mjs WORKDIR');
  process.exit(2);
}
requirePrograms('The page copy benchmark');

// The card is kept between runs: made once per file count and size.
function makeCard() {
  const card = path.join(work, `card-${files}x${size}`, 'BENCH001');
  const done = path.join(card, '..', 'complete');
  if (existsSync(done)) return card;
  rmSync(path.dirname(card), { recursive: true, force: true });
  console.log(`making ${files} files of ${size} bytes in ${card}`);
  const bytes = Buffer.alloc(size);
  for (let i = 0; i < files; i++) {
    const dir = path.join(card, 'CLIPS', `D${String(Math.floor(i / 1000)).padStart(3, '0')}`);
    if (i % 1000 === 0) mkdirSync(dir, { recursive: true });
    for (let j = 0; j + 4 <= size; j += 64) bytes.writeUInt32LE((i * 2654435761 + j) >>> 0, j);
    writeFileSync(path.join(dir, `F${String(i).padStart(6, '0')}.BIN`), bytes);
  }
  writeFileSync(done, '');
  return card;
}

// Runs in the page before its own scripts: every GetCopyQueue call through
// fetch is timed at four points. The page sets its queue state in the
// continuation of the answer's JSON, and Preact renders in microtasks after
// it, so a task queued when the JSON is parsed runs once the DOM holds the
// answer; the frame after that is the answer drawn, and a task queued from
// requestAnimationFrame runs once that frame has been produced.
function instrument() {
  const polls = [];
  window.__copyPolls = polls;
  const original = window.fetch;
  window.fetch = async function (input, init) {
    const body = init?.body;
    if (typeof body !== 'string' || !body.includes('"method":"GetCopyQueue"')) return original.call(this, input, init);
    const called = performance.now();
    const response = await original.call(this, input, init);
    const json = response.json.bind(response);
    response.json = async () => {
      const value = await json();
      const parsed = performance.now();
      const entry = {
        called,
        answered: parsed,
        bytes: Number(response.headers.get('content-length') ?? -1),
        id: value?.result?.id ?? '',
        state: value?.result?.state ?? '',
        filesDone: value?.result?.progress?.filesDone ?? -1,
      };
      setTimeout(() => {
        entry.rendered = performance.now();
        requestAnimationFrame(() => {
          entry.frame = performance.now();
          setTimeout(() => {
            entry.drawn = performance.now();
            polls.push(entry);
          }, 0);
        });
      }, 0);
      return value;
    };
    return response;
  };
}

function stats(values) {
  const v = [...values].sort((a, b) => a - b);
  if (v.length === 0) return 'n/a';
  const at = (q) => v[Math.min(v.length - 1, Math.ceil(q * v.length) - 1)];
  return `median ${at(0.5).toFixed(1)}  p95 ${at(0.95).toFixed(1)}  max ${v.at(-1).toFixed(1)}`;
}

// One copy of the card through the page, in a page host of its own; answers
// the polls of the run.
async function oneRun(card, round) {
  const run = mkdtempSync(path.join(work, 'run-'));
  const dests = Array.from({ length: destCount }, (_, i) => path.join(run, `backup${i + 1}`));
  for (const d of dests) mkdirSync(d);
  const host = await startHost({ env: hostEnvironment(run) });
  const context = await launchBrowser(path.join(run, 'chromium'), { width: 1280, height: 820 });
  try {
    const page = await context.newPage();
    page.on('pageerror', (e) => console.error(`page error: ${e.message}`));
    await page.addInitScript(instrument);
    await page.goto(host.baseUrl);
    await page.waitForSelector('.copy-screen[data-settings-ready]');
    await dropOnZone(page, 'copy-cards', { items: [{ path: card, isDir: true }] }, 'top');
    await dropOnZone(page, 'copy-destinations', { items: dests.map((d) => ({ path: d, isDir: true })) }, 'top');
    await page.waitForFunction(
      () => [...document.querySelectorAll('.copy-screen button')].some((b) => b.textContent === 'Start copy & verify' && !b.disabled),
      null,
      { timeout: 120000 },
    );
    const started = Date.now();
    await page.locator('.copy-screen').getByRole('button', { name: 'Start copy & verify' }).click();
    await page.locator('.verdict-word').waitFor({ timeout: 3600000 });
    const seconds = (Date.now() - started) / 1000;
    const verdict = await page.locator('.verdict-word').textContent();
    await page.waitForTimeout(200);
    const polls = await page.evaluate(() => window.__copyPolls);
    // The same round trip and frame with no copy running: what the machine
    // itself costs at this moment.
    const idle = await page.evaluate(async (id) => {
      const token = new URL(location.href).searchParams.get('token');
      const out = [];
      for (let i = 0; i < 20; i++) {
        await new Promise((r) => setTimeout(r, 100));
        const t0 = performance.now();
        const r = await fetch('/bridge/call', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', 'X-Tallyvane-Token': token },
          body: JSON.stringify({ method: 'GetCopyQueue', args: [id] }),
        });
        await r.json();
        const t1 = performance.now();
        await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
        out.push({ answer: t1 - t0, total: performance.now() - t0 });
      }
      return out;
    }, polls.at(-1)?.id ?? '');
    await page.close();
    console.log(`round ${round}: verdict ${verdict} after ${seconds.toFixed(1)} s, ${polls.length} polls`);
    const copied = readdirSync(dests[0]).length;
    if (verdict !== 'PASSED' || copied === 0) throw new Error(`the copy did not pass (${verdict})`);
    return { polls, idle };
  } finally {
    await context.close();
    await host.stop();
    rmSync(run, { recursive: true, force: true });
  }
}

const card = makeCard();
console.log(`card: ${files} files of ${size} bytes to ${destCount} backup folders, ${rounds} rounds; load average ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
const polls = [];
const idle = [];
for (let round = 1; round <= rounds; round++) {
  const r = await oneRun(card, round);
  polls.push(...r.polls);
  idle.push(...r.idle);
}
const during = polls.filter((p) => p.state === 'running');
const last = polls.filter((p) => p.state !== 'running');
const total = (p) => p.drawn - p.called;
console.log(`run view polls: ${during.length}; load average now ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
console.log(`  call to answer drawn (ms):     ${stats(during.map(total))}`);
console.log(`  call to answer parsed (ms):    ${stats(during.map((p) => p.answered - p.called))}`);
console.log(`  parsed to DOM updated (ms):    ${stats(during.map((p) => p.rendered - p.answered))}`);
console.log(`  DOM updated to frame out (ms): ${stats(during.map((p) => p.drawn - p.rendered))}`);
console.log(`  answer size (bytes):           ${stats(during.map((p) => p.bytes))}`);
console.log(`  polls over 50 ms: ${during.filter((p) => total(p) > 50).length}`);
console.log(`final polls (draw the result view), call to drawn (ms): ${stats(last.map(total))}`);
console.log(`no copy running, ${idle.length} calls: call to parsed ${stats(idle.map((p) => p.answer))}; to frame out ${stats(idle.map((p) => p.total))}`);
if (process.env.VERBOSE) {
  for (const p of polls) {
    console.log(
      `  ${p.state} files ${p.filesDone}: ${total(p).toFixed(1)} ms (answer ${(p.answered - p.called).toFixed(1)}, dom ${(p.rendered - p.answered).toFixed(1)}, frame ${(p.drawn - p.rendered).toFixed(1)}) ${p.bytes} B`,
    );
  }
}
