import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage } from './page.mjs';

function fakeChannel(window, received) {
  window.QWebChannel = function QWebChannel(transport, ready) {
    assert.equal(transport, window.qt.webChannelTransport);
    setTimeout(() => ready({ objects: { velt: { post: (m) => received.push(JSON.parse(JSON.stringify(m))) } } }), 0);
  };
}

test('without Qt, messages collect in window.__veltMessages', async () => {
  const page = await openPage();
  assert.deepEqual(page.messages(), [{ type: 'ready' }]);
  page.window.veltPost({ type: 'blur' });
  assert.deepEqual(page.messages(), [{ type: 'ready' }, { type: 'blur' }]);
  page.close();
});

test('inside Qt, messages wait for the channel and then reach handler.post in order', async () => {
  const received = [];
  const page = await openPage((window) => {
    window.qt = { webChannelTransport: { send() {} } };
    fakeChannel(window, received);
  });
  page.window.velt.setContent('Text\n', 'velt://lib/', true, true);
  page.window.velt.exec('h1');
  page.window.velt.flush();
  assert.equal(received.length, 0, 'queued until the channel is open');
  while (!received.length) await new Promise((r) => setTimeout(r, 5));
  assert.equal(received[0].type, 'ready');
  assert.deepEqual(received.filter((m) => m.type === 'change'), [{ type: 'change', markdown: '# Text\n', version: 2 }]);
  page.window.veltPost({ type: 'blur' });
  assert.deepEqual(received[received.length - 1], { type: 'blur' }, 'sent at once once open');
  assert.equal(page.window.__veltMessages, undefined);
  page.close();
});

test('inside Qt without QWebChannel, the page loads qwebchannel.js from the resource system first', async () => {
  const received = [];
  const page = await openPage((window) => { window.qt = { webChannelTransport: { send() {} } }; });
  const script = page.window.document.querySelector('script[src="qrc:///qtwebchannel/qwebchannel.js"]');
  assert.ok(script, 'the script is requested');
  fakeChannel(page.window, received);
  script.dispatchEvent(new page.window.Event('load'));
  while (!received.length) await new Promise((r) => setTimeout(r, 5));
  assert.deepEqual(received, [{ type: 'ready' }]);
  page.close();
});
