// What every browser suite of the page shares: Debian's chromium driven
// headless through playwright-core, the test page host on a free port over a
// temporary data folder, calls straight to its bridge, file drops through the
// window event, and the teardown of all of it.
//   TALLYVANE_PAGEHOST  the tallyvane-pagehost program (required)
//   TALLYVANE_PAGE_DIST the bundled page (default: ../../dist)
//   TALLYVANE_CHROMIUM  the browser (default: /usr/bin/chromium)
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const chromiumPath = process.env.TALLYVANE_CHROMIUM ?? '/usr/bin/chromium';
export const dist = process.env.TALLYVANE_PAGE_DIST ?? path.join(here, '..', '..', 'dist');
export const pagehost = process.env.TALLYVANE_PAGEHOST;

// Ends the process when what a suite needs is missing: 77 (skipped) without
// the browser, a failure without the programs or the bundled page.
//   suite   the words that start the skip line, e.g. "Archive browser tests"
//   needs   other programs, as [environment variable, path] pairs
export function requirePrograms(suite, needs = []) {
  if (!existsSync(chromiumPath)) {
    console.log(`${suite} skipped: ${chromiumPath} is not installed (scripts/install-deps installs chromium)`);
    process.exit(77);
  }
  for (const [name, value] of [['TALLYVANE_PAGEHOST', pagehost], ...needs]) {
    if (!value || !existsSync(value)) {
      console.error(`${name} must name the program`);
      process.exit(1);
    }
  }
  if (!existsSync(path.join(dist, 'index.html'))) {
    console.error(`${dist} holds no bundled page; build the tallyvane_page target and set TALLYVANE_PAGE_DIST to its frontend/dist`);
    process.exit(1);
  }
}

// The environment of a page host whose data, home and XDG folders all lie
// under root, so that nothing of the machine's own is read or changed.
export function hostEnvironment(root, dataDir = path.join(root, 'data')) {
  return {
    ...process.env,
    TALLYVANE_APPLIANCE_DATA_DIR: dataDir,
    HOME: path.join(root, 'home'),
    XDG_CONFIG_HOME: path.join(root, 'config'),
    XDG_DATA_HOME: path.join(root, 'share'),
    XDG_CACHE_HOME: path.join(root, 'cache'),
  };
}

// Starts the page host and waits for its address line.
//   env      its environment (see hostEnvironment)
//   wrapper  a command and its arguments put in front of the page host,
//            e.g. setpriv with capabilities dropped
//   args     more arguments of the page host, e.g. its --systemctl
// Answers { process, baseUrl, token, stop() }.
export function startHost({ env, wrapper = [], args = [] }) {
  return new Promise((resolve, reject) => {
    const argv = [...wrapper, pagehost, '--dist', dist, ...args];
    const child = spawn(argv[0], argv.slice(1), { env, stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    const timer = setTimeout(() => reject(new Error(`the page host printed no address: ${out}`)), 30000);
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = /Listening on (http:\/\/127\.0\.0\.1:\d+\/\?token=([A-Za-z0-9_-]+))/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve({ process: child, baseUrl: m[1], token: m[2], stop: () => stopProcess(child) });
      }
    });
    child.on('error', (e) => {
      clearTimeout(timer);
      reject(e);
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`the page host ended early (${code}): ${out}`));
    });
  });
}

// SIGTERM, then up to ten seconds for the page host to shut its bindings down.
export async function stopProcess(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const ended = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  await Promise.race([ended, new Promise((resolve) => setTimeout(resolve, 10000))]);
}

export async function launchBrowser(profileDir, viewport) {
  const { chromium } = await import('playwright-core');
  return chromium.launchPersistentContext(profileDir, {
    executablePath: chromiumPath,
    headless: true,
    viewport,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

// One call straight to a page host's bridge; answers its JSON body,
// { result } or { error }.
export async function bridgeCall(baseUrl, method, ...args) {
  const url = new URL(baseUrl);
  const r = await fetch(new URL('/bridge/call', url), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Tallyvane-Token': url.searchParams.get('token') },
    body: JSON.stringify({ method, args }),
  });
  return r.json();
}

// Whether a bridge answer says the backend has no such method at all.
export const unknownMethod = (answer) =>
  typeof answer?.error === 'string' && /^unknown (page )?method\b/i.test(answer.error.trim());

// The suite's before and after hooks: a temporary folder, the page host over
// it and the browser. The returned object's fields are set once the before
// hook has run: scratch, dataDir, host, baseUrl, context. Further set-up that
// needs them goes in ready(suite), run within the same hook: node's runner
// does not promise to finish one root-level before hook ahead of the next.
// host(suite), when given, answers { args, env }: more arguments and
// environment entries for the page host, once scratch is made.
export function browserSuite({ prefix, viewport = { width: 1280, height: 900 }, host, ready }) {
  const suite = { scratch: undefined, dataDir: undefined, host: undefined, baseUrl: undefined, context: undefined };
  before(async () => {
    suite.scratch = mkdtempSync(path.join(tmpdir(), prefix));
    suite.dataDir = path.join(suite.scratch, 'data');
    const extra = (await host?.(suite)) ?? {};
    suite.host = await startHost({
      env: { ...hostEnvironment(suite.scratch, suite.dataDir), ...extra.env },
      args: extra.args ?? [],
    });
    suite.baseUrl = suite.host.baseUrl;
    suite.context = await launchBrowser(path.join(suite.scratch, 'chromium'), viewport);
    await ready?.(suite);
  });
  after(async () => {
    await suite.context?.close();
    await suite.host?.stop();
    if (suite.scratch) rmSync(suite.scratch, { recursive: true, force: true });
  });
  return suite;
}

// Drops on a zone of the page through the window event the shell sends,
// scrolled into view first as a person would (a zone below the fold, or
// under the copy screen's footer that stays in view, takes no drop).
//   detail  { paths } or { items }, the x and y are added
//   at      where on the zone: 'center', or 'top' (20 pixels below its edge)
export async function dropOnZone(page, zone, detail, at = 'center') {
  await page.evaluate(
    ({ zone, detail, at }) => {
      const element = document.querySelector(`[data-drop-zone="${zone}"]`);
      const first = element.getBoundingClientRect();
      if (first.top < 0 || first.top + 40 > window.innerHeight / 2) element.scrollIntoView({ block: 'start' });
      const box = element.getBoundingClientRect();
      const bottom = Math.min(box.bottom, window.innerHeight / 2);
      const y = at === 'top' ? box.top + 20 : (box.top + bottom) / 2;
      window.dispatchEvent(new CustomEvent('tallyvane:file-drop', { detail: { x: box.left + box.width / 2, y, ...detail } }));
    },
    { zone, detail, at },
  );
}

// Collects every page error, and with console, every console error, of a
// page; dialogs are noted and dismissed.
export function watchProblems(page, { console: withConsole = true } = {}) {
  const problems = [];
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  if (withConsole) {
    page.on('console', (m) => {
      if (m.type() === 'error') problems.push(`console: ${m.text()}`);
    });
  }
  page.on('dialog', (d) => {
    problems.push(`dialog: ${d.message()}`);
    void d.dismiss();
  });
  return problems;
}

// Waits until the page has drawn its first view and run the effects that
// follow it (the keyboard shortcuts among them). A key pressed earlier is
// lost on a busy machine.
export async function appReady(page) {
  // The frame stands on the view it opened on: Copy & Verify at first, after
  // a reload the view that was showing.
  await page.waitForSelector('[data-drop-zone="copy-cards"]', { state: 'attached' });
  await page.waitForSelector('[data-view-panel]:not([hidden])');
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
}

// Characters that hide a part of a name or turn the text around it: the
// bidirectional embeddings, overrides and isolates, zero-width characters and
// marks, and the C0 and C1 controls.
const hiding = /[\u0000-\u001f\u007f-\u009f\u200b-\u200f\u202a-\u202e\u2066-\u2069]/u;

// Fails when any text of the whole document, or any aria-*, title, alt or
// placeholder attribute, holds a hiding character raw: a name from disk that
// reached the screen, or a screen reader, unescaped. Called after each step of
// a test that uses such names, it finds a place that no per-place check named.
//   step  what was just done, for the failure's message
export async function assertNothingHidden(page, step) {
  const found = await page.evaluate((source) => {
    const hides = new RegExp(source, 'u');
    const said = [];
    if (hides.test(document.title)) said.push(`the title: ${JSON.stringify(document.title)}`);
    // The page file's own line breaks between the body's elements are no text.
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (n.parentElement === document.body || n.parentElement?.closest('script, style')) continue;
      if (hides.test(n.data)) said.push(`text in <${n.parentElement?.tagName.toLowerCase()}>: ${JSON.stringify(n.data)}`);
    }
    for (const e of document.querySelectorAll('*')) {
      for (const a of e.attributes) {
        const read = a.name.startsWith('aria-') || ['title', 'alt', 'placeholder'].includes(a.name);
        if (read && hides.test(a.value)) said.push(`${a.name} of <${e.tagName.toLowerCase()}>: ${JSON.stringify(a.value)}`);
      }
    }
    return said;
  }, hiding.source);
  assert.deepEqual(found, [], `${step}: a hiding character stands raw`);
}
