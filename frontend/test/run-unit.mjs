// Runs the unit tests of the pure modules with node's own test runner. The
// tests are TypeScript, so each is bundled first into a temporary folder.
import * as esbuild from 'esbuild';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const unit = path.join(here, 'unit');
const tests = readdirSync(unit).filter((f) => f.endsWith('.test.ts')).sort();
const out = mkdtempSync(path.join(tmpdir(), 'tallyvane-page-unit-'));
try {
  await esbuild.build({
    entryPoints: tests.map((f) => path.join(unit, f)),
    bundle: true,
    platform: 'node',
    format: 'esm',
    target: 'node18',
    outdir: out,
    outExtension: { '.js': '.mjs' },
    jsx: 'automatic',
    jsxImportSource: 'preact',
    logLevel: 'warning',
  });
  const files = tests.map((f) => path.join(out, f.replace(/\.ts$/, '.mjs')));
  const run = spawnSync(process.execPath, ['--test', ...files], { stdio: 'inherit' });
  process.exitCode = run.status ?? 1;
} finally {
  rmSync(out, { recursive: true, force: true });
}
