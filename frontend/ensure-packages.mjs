// Runs `npm ci` only when package-lock.json changed since the last install,
// so every build tree shares one node_modules and a build works offline once
// the packages are in place.
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const lock = readFileSync(path.join(here, 'package-lock.json'));
const digest = createHash('sha256').update(lock).digest('hex');
const stamp = path.join(here, 'node_modules', '.tallyvane-lock-sha256');

if (existsSync(stamp) && readFileSync(stamp, 'utf8').trim() === digest) process.exit(0);

const npm = process.env.npm_execpath ? [process.execPath, process.env.npm_execpath] : ['npm'];
// No package's install script is run: none of them needs one (esbuild's binary
// comes as a package of its own), and code fetched from the registry should
// not run at install time.
const run = spawnSync(npm[0], [...npm.slice(1), 'ci', '--no-audit', '--no-fund', '--prefer-offline', '--ignore-scripts'], {
  cwd: here,
  stdio: 'inherit',
});
if (run.status !== 0) {
  console.error('npm ci failed; the page cannot be built');
  process.exit(run.status ?? 1);
}
writeFileSync(stamp, `${digest}\n`);
