// Bundles the page into one folder: index.html, one script, one style sheet
// and the web fonts. Everything the page needs ships in that folder, so the
// program never fetches anything at run time.
//   node build.mjs [OUTDIR]   (the build tree passes its own; default dist/)
import * as esbuild from 'esbuild';
import { mkdir, readFile, rm, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const dist = path.resolve(process.argv[2] ?? path.join(here, 'dist'));
const require = createRequire(import.meta.url);

// The subsets each family ships in; other scripts fall back to system fonts.
const fonts = [
  { pkg: '@fontsource-variable/inter', subsets: ['latin', 'latin-ext', 'cyrillic', 'cyrillic-ext'] },
  {
    pkg: '@fontsource-variable/jetbrains-mono',
    subsets: ['latin', 'latin-ext', 'cyrillic', 'cyrillic-ext', 'vietnamese'],
  },
];

// Keeps the @font-face rules of the chosen subsets from a package's
// variable-weight style sheet; each rule follows a comment naming its file.
async function fontFaces({ pkg, subsets }) {
  const dir = path.dirname(require.resolve(`${pkg}/package.json`));
  const css = await readFile(path.join(dir, 'wght.css'), 'utf8');
  const family = pkg.split('/')[1];
  const rules = [];
  const found = new Set();
  for (const block of css.split(/(?=\/\*)/)) {
    const name = /\/\*\s*([a-z0-9-]+)-wght-normal\s*\*\//.exec(block)?.[1];
    const subset = name?.startsWith(`${family}-`) ? name.slice(family.length + 1) : undefined;
    if (subset !== undefined && subsets.includes(subset)) {
      rules.push(block);
      found.add(subset);
    }
  }
  const missing = subsets.filter((s) => !found.has(s));
  if (missing.length) throw new Error(`${pkg} has no ${missing.join(', ')} subset`);
  return { dir, css: rules.join('') };
}

const fontPlugin = {
  name: 'tallyvane-fonts',
  setup(build) {
    build.onResolve({ filter: /^tallyvane-fonts:/ }, (args) => ({
      path: args.path.slice('tallyvane-fonts:'.length),
      namespace: 'tallyvane-fonts',
    }));
    build.onLoad({ filter: /.*/, namespace: 'tallyvane-fonts' }, async (args) => {
      const font = fonts.find((f) => f.pkg === args.path);
      if (!font) throw new Error(`unknown font package ${args.path}`);
      const { dir, css } = await fontFaces(font);
      return { contents: css, loader: 'css', resolveDir: dir };
    });
  },
};

await rm(dist, { recursive: true, force: true });
await mkdir(dist, { recursive: true });

const result = await esbuild.build({
  absWorkingDir: here,
  entryPoints: { app: 'src/main.tsx' },
  bundle: true,
  minify: true,
  format: 'iife',
  target: ['es2020'],
  outdir: dist,
  assetNames: 'fonts/[name]-[hash]',
  loader: { '.woff2': 'file' },
  jsx: 'automatic',
  jsxImportSource: 'preact',
  legalComments: 'none',
  metafile: true,
  logLevel: 'warning',
  plugins: [fontPlugin],
});

const html = `<!doctype html>
<html lang="en" data-theme="dark">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'self'; img-src 'self' data:">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="color-scheme" content="dark">
<title>Tallyvane</title>
<link rel="icon" href="data:,">
<link rel="stylesheet" href="app.css">
<script defer src="app.js"></script>
</head>
<body>
<div id="app"></div>
</body>
</html>
`;
await writeFile(path.join(dist, 'index.html'), html);

for (const [file, info] of Object.entries(result.metafile.outputs)) {
  if (file.endsWith('.js')) console.log(`${path.basename(file)}: ${(info.bytes / 1024).toFixed(1)} KB`);
}
