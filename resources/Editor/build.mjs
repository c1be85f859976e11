// Builds the editor page into dist/: editor.html, editor.css and the bundled editor.js.
// The output is committed so that the application builds without npm; run scripts/build-editor after
// changing anything under src/.
import { build } from 'esbuild';
import { copyFileSync, existsSync, mkdirSync, readFileSync } from 'node:fs';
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

const copied = ['editor.html', 'editor.css'];

// Whether dist/ holds exactly what a build of src/ gives; the first file that differs, if any.
export async function staleFile() {
  const out = await build({ ...bundleOptions, write: false, outfile: join(dist, 'editor.js') });
  const read = (f) => (existsSync(f) ? readFileSync(f) : null);
  const js = read(join(dist, 'editor.js'));
  if (!js || !Buffer.from(out.outputFiles[0].contents).equals(js)) return 'editor.js';
  for (const f of copied) {
    const built = read(join(dist, f));
    if (!built || !built.equals(readFileSync(join(here, 'src', f)))) return f;
  }
  return null;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  if (process.argv.includes('--check')) {
    const stale = await staleFile();
    if (stale) {
      console.error(`The committed editor page (resources/Editor/dist/${stale}) is not what its sources in resources/Editor/src build: run scripts/build-editor and commit dist/.`);
      process.exit(1);
    }
    console.log('The committed editor page is built from its current sources.');
  } else {
    mkdirSync(dist, { recursive: true });
    await build({ ...bundleOptions, outfile: join(dist, 'editor.js') });
    for (const f of copied) copyFileSync(join(here, 'src', f), join(dist, f));
    console.log('Editor page built into', dist);
  }
}
