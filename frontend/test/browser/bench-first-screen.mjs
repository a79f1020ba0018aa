// How soon the page stands in chromium when opened from the page host: for
// LOADS fresh loads of the page (default 20), the time from navigation to the
// first screen drawn (the page's own tallyvane:first-screen mark), and the
// time each of its files took to arrive, as median, p95 and max. A benchmark,
// not a test: it prints figures only.
//   node bench-first-screen.mjs
//   LOADS  loads of the page (default 20)
//   TALLYVANE_PAGEHOST, TALLYVANE_PAGE_DIST, TALLYVANE_CHROMIUM as for the tests
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { hostEnvironment, launchBrowser, requirePrograms, startHost } from './harness.mjs';

const loads = Number(process.env.LOADS ?? 20);
requirePrograms('The first screen benchmark');

function stats(values) {
  const v = [...values].sort((a, b) => a - b);
  if (v.length === 0) return 'n/a';
  const at = (q) => v[Math.min(v.length - 1, Math.ceil(q * v.length) - 1)];
  return `median ${at(0.5).toFixed(0)}  p95 ${at(0.95).toFixed(0)}  max ${v.at(-1).toFixed(0)}`;
}

const run = mkdtempSync(path.join(os.tmpdir(), 'tallyvane-bench-first-screen-'));
const host = await startHost({ env: hostEnvironment(run) });
const context = await launchBrowser(path.join(run, 'chromium'), { width: 1280, height: 820 });
try {
  const firstScreen = [];
  const files = new Map();
  for (let i = 0; i < loads; i++) {
    const page = await context.newPage();
    page.on('pageerror', (e) => console.error(`page error: ${e.message}`));
    await page.goto(host.baseUrl);
    await page.waitForFunction(() => performance.getEntriesByName('tallyvane:first-screen').length > 0);
    const r = await page.evaluate(() => ({
      shown: performance.getEntriesByName('tallyvane:first-screen')[0].startTime,
      files: performance
        .getEntriesByType('resource')
        .filter((e) => !e.name.includes('/bridge/'))
        .map((e) => ({ name: new URL(e.name).pathname, took: e.responseEnd - e.startTime })),
    }));
    firstScreen.push(r.shown);
    for (const f of r.files) files.set(f.name, [...(files.get(f.name) ?? []), f.took]);
    await page.close();
  }
  console.log(`${loads} loads; load average ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  console.log(`first screen after navigation (ms): ${stats(firstScreen)}`);
  for (const [name, took] of files) console.log(`  ${name} (ms): ${stats(took)}`);
} finally {
  await context.close();
  await host.stop();
  rmSync(run, { recursive: true, force: true });
}
