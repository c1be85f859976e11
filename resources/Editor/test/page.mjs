// Loads the editor page (bundled fresh from src/) into jsdom, the way the web view would.
import { build } from 'esbuild';
import { readFileSync } from 'node:fs';
import { JSDOM, VirtualConsole } from 'jsdom';
import { bundleOptions } from '../build.mjs';

let bundle = null;

export async function bundleText() {
  if (bundle === null) {
    const out = await build({ ...bundleOptions, minify: false, write: false });
    bundle = out.outputFiles[0].text;
  }
  return bundle;
}

const html = readFileSync(new URL('../src/editor.html', import.meta.url), 'utf8')
  .replace(/<script[^>]*><\/script>/g, '')
  .replace(/<meta http-equiv[^>]*>/, '');

// jsdom does no layout; ProseMirror only needs these to exist.
function polyfill(window) {
  const rect = () => ({ left: 0, right: 0, top: 0, bottom: 0, width: 0, height: 0, x: 0, y: 0 });
  window.Range.prototype.getClientRects = () => [];
  window.Range.prototype.getBoundingClientRect = rect;
  window.document.elementFromPoint = () => null;
  window.HTMLElement.prototype.scrollIntoView = function scrollIntoView() {};
  window.scrollTo = () => {};
  window.scrollBy = () => {};
}

// Opens a fresh page; `setup(window)` runs before the page's script (to fake Qt, for instance).
export async function openPage(setup) {
  const errors = [];
  const virtualConsole = new VirtualConsole();
  virtualConsole.on('jsdomError', (e) => errors.push(e));
  const dom = new JSDOM(html, { runScripts: 'outside-only', pretendToBeVisual: true, url: 'http://localhost/', virtualConsole });
  const { window } = dom;
  polyfill(window);
  if (setup) setup(window);
  window.eval(await bundleText());
  // Results and messages cross from the page's realm as JSON, as they do over the real bridge.
  const json = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));
  const velt = new Proxy({}, {
    get: (_t, name) => (...args) => json(window.velt[name](...args)),
  });
  const page = {
    window,
    velt,
    errors,
    messages: () => json(window.__veltMessages || []),
    take() {
      return json((window.__veltMessages || []).splice(0));
    },
    ofType(type) {
      return page.messages().filter((m) => m.type === type);
    },
    load(md, { base = 'velt://lib/Notes/', fresh = true, undoable = true } = {}) {
      window.velt.setContent(md, base, fresh, undoable);
      window.__veltMessages.splice(0);
    },
    markdown() {
      window.velt.flush();
      const changes = page.ofType('change');
      return changes.length ? changes[changes.length - 1].markdown : null;
    },
    view: () => window.__veltView,
    close: () => window.close(),
  };
  return page;
}
