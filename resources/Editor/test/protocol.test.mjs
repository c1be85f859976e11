import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import PROTOCOL from '../src/protocol.json' with { type: 'json' };
import { openPage } from './page.mjs';

test('window.velt is exactly the operations of protocol.json, each taking the arguments it lists', async () => {
  const page = await openPage();
  const velt = page.window.velt;
  assert.deepEqual(Object.keys(velt).sort(), Object.keys(PROTOCOL.operations).sort());
  for (const [name, args] of Object.entries(PROTOCOL.operations)) {
    assert.equal(velt[name].length, args.length, `${name} takes ${args.join(', ') || 'nothing'}`);
  }
  page.close();
});

test('every message type of protocol.json is posted somewhere in the page', () => {
  const src = new URL('../src/', import.meta.url);
  const sources = readdirSync(src).filter((f) => f.endsWith('.js')).map((f) => readFileSync(new URL(f, src), 'utf8')).join('\n');
  for (const type of Object.keys(PROTOCOL.messages)) assert.ok(sources.includes(`'${type}'`), `"${type}" is posted`);
});

test('a message protocol.json lacks, or with other keys, is refused outside the application', async () => {
  const page = await openPage();
  assert.throws(() => page.window.veltPost({ type: 'scroll' }), /no message type "scroll"/);
  assert.throws(() => page.window.veltPost({ type: 'openLink' }), /"openLink" carries other keys than protocol.json lists \(href\)/);
  assert.throws(() => page.window.veltPost({ type: 'blur', why: 'tab' }), /\(why\)/);
  assert.throws(() => page.window.veltPost({ type: 'constructor' }), /no message type/);
  assert.deepEqual(page.take(), [{ type: 'ready' }], 'nothing refused was posted');
  page.close();
});

test('inside the application an unlisted message is logged and still sent', async () => {
  const received = [];
  const logged = [];
  const page = await openPage((window) => {
    window.qt = { webChannelTransport: { send() {} } };
    window.QWebChannel = function QWebChannel(_transport, ready) { ready({ objects: { velt: { post: (m) => received.push(JSON.parse(JSON.stringify(m))) } } }); };
    window.console.error = (...args) => logged.push(args.join(' '));
  });
  page.window.veltPost({ type: 'scroll', y: 3 });
  assert.deepEqual(received.at(-1), { type: 'scroll', y: 3 });
  assert.match(logged.join('\n'), /no message type "scroll"/);
  page.close();
});
