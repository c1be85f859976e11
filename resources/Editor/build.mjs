// Builds the editor page into dist/: editor.html, editor.css and the bundled editor.js.
// The output is committed so that the application builds without npm; run scripts/build-editor after
// changing anything under src/.
import { build } from 'esbuild';
import { copyFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const dist = join(here, 'dist');

// Qt 6.4's web engine is Chromium 102: nothing newer may reach the page.
export const bundleOptions = {
  entryPoints: [join(here, 'src/main.js')],
  bundle: true,
  format: 'iife',
  target: ['es2020', 'chrome102'],
  minify: true,
  legalComments: 'none',
  charset: 'utf8',
  logLevel: 'warning',
};

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  mkdirSync(dist, { recursive: true });
  await build({ ...bundleOptions, outfile: join(dist, 'editor.js') });
  for (const f of ['editor.html', 'editor.css']) copyFileSync(join(here, 'src', f), join(dist, f));
  console.log('Editor page built into', dist);
}
