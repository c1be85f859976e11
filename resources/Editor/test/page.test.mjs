import { test, describe, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { openPage } from './page.mjs';

let page;
beforeEach(async () => { page = await openPage(); });
afterEach(() => page.close());

// A text selection in the page's own ProseMirror (the bundle has its own copy of the classes).
function setSelection(from, to = from) {
  const view = page.view();
  const sel = view.state.selection.constructor.fromJSON(view.state.doc, { type: 'text', anchor: from, head: to });
  view.dispatch(view.state.tr.setSelection(sel));
}

// Puts the selection on the first occurrence of `needle` (or, with `caretOnly`, the caret at its start).
function select(needle, { caretOnly = false } = {}) {
  let found = null;
  page.view().state.doc.descendants((node, pos) => {
    if (found !== null || !node.isText) return found === null;
    const i = node.text.indexOf(needle);
    if (i >= 0) found = pos + i;
    return false;
  });
  assert.notEqual(found, null, `"${needle}" is in the page`);
  setSelection(found, caretOnly ? found : found + needle.length);
  return found;
}

// The caret before `at` without its leading "|" ("|text"), or with none at the end of the page.
function putCaret(at) {
  if (at) {
    select(at.slice(1), { caretOnly: true });
    return;
  }
  const view = page.view();
  view.dispatch(view.state.tr.setSelection(view.state.selection.constructor.atEnd(view.state.doc)));
}

// Typing as the keyboard would: through the view's text input path.
function type(text) {
  const view = page.view();
  const { from, to } = view.state.selection;
  const handled = view.someProp('handleTextInput', (f) => f(view, from, to, text));
  if (!handled) view.dispatch(view.state.tr.insertText(text, from, to));
}

// Files are read asynchronously; wait for what the page posts instead of guessing a delay.
async function until(condition, what) {
  for (let i = 0; i < 400; i++) {
    if (condition()) return;
    await new Promise((r) => setTimeout(r, 5));
  }
  assert.fail(`timed out waiting for ${what}`);
}

function lastState() {
  const states = page.ofType('state');
  return states[states.length - 1];
}

describe('loading and change detection', () => {
  test('"ready" is the first message, posted once window.velt is usable', () => {
    assert.deepEqual(page.messages()[0], { type: 'ready' });
    assert.equal(typeof page.window.velt.setContent, 'function');
  });

  test('opening a page and leaving it untouched posts no change', () => {
    page.load('# Notes\n\nSome [link][a].\n\n[a]: https://example.com\n');
    assert.equal(page.markdown(), null);
    page.velt.setFontScale(1.2);
    page.velt.setTheme({ text: '#111111', muted: '#777777', accent: '#0066cc', heading: '#0066cc' });
    page.velt.find('link', false);
    page.velt.clearFind();
    page.velt.setCalendarMarks([{ id: 'k', text: 'Notes', added: false }]);
    page.velt.reveal('Some');
    assert.equal(page.markdown(), null, 'no change after settings, find, chips and reveal');
    page.velt.setContent('Other page.\n', 'velt://lib/', true, true);
    assert.equal(page.ofType('change').length, 0, 'switching pages posts no change either');
  });

  test('an edit posts the whole page once, debounced; flush posts it at once', async () => {
    page.load('Hello world.\n');
    select('world', { caretOnly: true });
    type('big ');
    assert.equal(page.ofType('change').length, 0, 'not yet posted');
    assert.equal(page.ofType('typing').length, 1);
    page.velt.flush();
    assert.deepEqual(page.ofType('change').map((m) => m.markdown), ['Hello big world.\n']);
    page.velt.flush();
    assert.equal(page.ofType('change').length, 1, 'nothing new to post');
    type('x');
    await until(() => page.ofType('change').length === 2, 'the debounced change');
    assert.deepEqual(page.ofType('change').map((m) => m.markdown).slice(1), ['Hello big xworld.\n']);
  });

  test('a long burst of typing is posted at least every one and a half seconds', async () => {
    // The page's clock and timers, stepped by hand.
    const timers = [];
    let now = 0;
    const burst = await openPage((window) => {
      window.Date.now = () => now;
      window.setTimeout = (f, ms) => { timers.push({ f, at: now + ms }); return timers.length; };
      window.clearTimeout = (id) => { if (timers[id - 1]) timers[id - 1].f = null; };
    });
    const advance = (ms) => {
      now += ms;
      for (const t of timers) if (t.f && t.at <= now) { const f = t.f; t.f = null; f(); }
    };
    try {
      burst.load('Start.\n');
      const view = burst.view();
      const posted = [];
      for (let i = 0; i < 40; i++) {
        view.dispatch(view.state.tr.insertText('a', view.state.doc.content.size - 1));
        advance(100);
        for (const m of burst.take()) if (m.type === 'change') posted.push(now);
      }
      assert.ok(posted.length >= 2, `posted during the burst (at ${posted.join(', ')} ms)`);
      const gaps = posted.map((t, i) => t - (i ? posted[i - 1] : 0));
      assert.ok(gaps.every((g) => g <= 1600), `never more than 1.5 s without a post: ${gaps.join(', ')}`);
      advance(300);
      assert.equal(burst.take().filter((m) => m.type === 'change').pop().markdown, `Start.${'a'.repeat(40)}\n`);
    } finally {
      burst.close();
    }
  });

  test('an edit undone back to the posted text posts nothing', () => {
    page.load('Alpha.\n');
    select('Alpha', { caretOnly: true });
    type('Z');
    page.velt.exec('undo');
    assert.equal(page.markdown(), null);
  });

  test('setContent posts the previous page\'s pending change before replacing it', () => {
    page.load('First.\n');
    select('First', { caretOnly: true });
    type('A ');
    page.velt.setContent('Second.\n', 'velt://lib/B/', true, true);
    assert.deepEqual(page.ofType('change').map((m) => m.markdown), ['A First.\n']);
  });

  test('a reload of the same page can be undone when asked, and keeps no history when not', () => {
    page.load('Version one.\n');
    page.velt.setContent('Version two.\n', 'velt://lib/', false, true);
    assert.equal(page.markdown(), null, 'the reload itself is not a change');
    page.velt.exec('undo');
    assert.equal(page.markdown(), 'Version one.\n');

    page.load('Version one.\n');
    page.velt.setContent('Version two.\n', 'velt://lib/', false, false);
    page.velt.exec('undo');
    assert.equal(page.markdown(), null);
  });

  test('setContent sets the base element for relative references', () => {
    page.velt.setContent('![x](img.png)\n', 'velt://lib/Notes/Q1%20Plans/', true, true);
    assert.equal(page.window.document.querySelector('base').getAttribute('href'), 'velt://lib/Notes/Q1%20Plans/');
    assert.equal(page.window.document.querySelector('.velt-doc img[src]').getAttribute('src'), 'img.png');
  });
});

describe('messages', () => {
  test('Enter at the end of a paragraph posts paragraphEnd; Enter in code does not', () => {
    page.load('Para\n\n```\ncode\n```\n');
    select('Para');
    const view = page.view();
    const enter = () => view.someProp('handleKeyDown', (f) => f(view, new page.window.KeyboardEvent('keydown', { key: 'Enter' })));
    setSelection(5);
    enter();
    assert.equal(page.ofType('paragraphEnd').length, 1);
    select('code');
    enter();
    assert.equal(page.ofType('paragraphEnd').length, 1);
  });

  test('state reports the formatting at the caret, once per difference', () => {
    page.load('## Title\n\n- [ ] a **bold** [link](https://x.org)\n\n| a | b |\n|---|---|\n| c | d |\n');
    select('old');
    select('Title', { caretOnly: true });
    assert.equal(lastState().heading, 2);
    const count = page.ofType('state').length;
    select('Title', { caretOnly: true });
    assert.equal(page.ofType('state').length, count, 'same state is not posted again');
    select('old');
    assert.deepEqual({ ...lastState(), type: undefined }, {
      type: undefined, bold: true, italic: false, underline: false, strike: false, highlight: false, code: false,
      link: false, heading: 0, bulletList: false, orderedList: false, taskList: true, blockquote: false,
      codeBlock: false, table: false, hasSelection: true, linkHref: '',
    });
    select('ink', { caretOnly: true });
    const s = lastState();
    assert.equal(s.linkHref, 'https://x.org');
    select('c', { caretOnly: true });
    assert.equal(lastState().table, true);
  });

  test('blur posts any pending change first, then blur', () => {
    page.load('Text.\n');
    select('Text', { caretOnly: true });
    type('More ');
    page.take();
    page.view().dom.dispatchEvent(new page.window.FocusEvent('blur'));
    assert.deepEqual(page.messages().map((m) => m.type), ['change', 'blur']);
  });

  test('Ctrl-click on a link posts openLink with its target; a plain click does not, and neither navigates', () => {
    page.load('Go [there](../Other%20Page.md) or to [that page](velt://page/B2C4) now.\n');
    const [there, other] = page.window.document.querySelectorAll('.velt-doc a');
    // A click as the browser sends it, on the link's own element, where the view's click handlers never look.
    const click = (a, init = {}) => {
      const e = new page.window.MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init });
      a.dispatchEvent(e);
      return e.defaultPrevented;
    };
    assert.equal(click(there), true, 'a plain click does not navigate');
    assert.equal(page.ofType('openLink').length, 0);
    assert.equal(click(there, { ctrlKey: true }), true);
    assert.equal(click(other, { ctrlKey: true }), true);
    assert.equal(click(there, { ctrlKey: true, button: 1 }), true, 'a middle click does not navigate either');
    assert.deepEqual(page.ofType('openLink'), [{ type: 'openLink', href: '../Other%20Page.md' }, { type: 'openLink', href: 'velt://page/B2C4' }]);
    page.velt.setReadOnly(true);
    click(there);
    assert.equal(page.ofType('openLink').length, 3, 'read-only pages open links on a plain click');
  });

  test('keys after a link\'s Ctrl-click are kept from the page until the application takes them, in order', () => {
    page.load('Go [there](velt://page/B2C4) now.\n');
    const a = page.window.document.querySelector('.velt-doc a');
    const key = (k, init = {}) => {
      const e = new page.window.KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...init });
      page.view().dom.dispatchEvent(e);
      return e.defaultPrevented;
    };
    assert.deepEqual(page.velt.keysSinceLink(), [], 'nothing is kept before a link is clicked');
    assert.equal(key('x'), false, 'typing before the click is the page\'s');
    a.dispatchEvent(new page.window.MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ctrlKey: true }));
    assert.equal(key('Control', { ctrlKey: true }), false, 'a modifier alone is no key to keep');
    assert.equal(key('h'), true);
    assert.equal(key('I', { shiftKey: true }), true);
    assert.equal(key('Enter'), true);
    assert.equal(page.view().state.doc.textContent, 'Go there now.');
    assert.deepEqual(page.velt.keysSinceLink(), [['h', 0], ['I', 1], ['Enter', 0]]);
    assert.equal(key('y'), false, 'once taken, typing is the page\'s again');
    assert.deepEqual(page.velt.keysSinceLink(), []);
  });

  test('a click on a calendar chip posts its id', () => {
    page.load('Meet on Friday at 3pm and Monday.\n');
    assert.equal(page.velt.setCalendarMarks([
      { id: 'friday-at-3pm', text: 'Friday at 3pm', added: false },
      { id: 'monday', text: 'Monday', added: true },
      { id: 'absent', text: 'Never written', added: false },
    ]), 3);
    const doc = page.window.document;
    assert.deepEqual([...doc.querySelectorAll('.velt-chip')].map((e) => e.textContent), ['Friday at 3pm', 'Monday']);
    assert.equal(doc.querySelectorAll('.velt-chip-added').length, 2, 'the added date and its button');
    doc.querySelector('.velt-chip-button[data-chip-id="friday-at-3pm"]').dispatchEvent(new page.window.MouseEvent('mousedown', { bubbles: true }));
    assert.deepEqual(page.ofType('calendar'), [{ type: 'calendar', id: 'friday-at-3pm' }]);
    select('Meet', { caretOnly: true });
    type('We ');
    assert.deepEqual([...doc.querySelectorAll('.velt-chip')].map((e) => e.textContent), ['Friday at 3pm', 'Monday'], 'chips follow edits');
    page.velt.setCalendarMarks([]);
    assert.equal(doc.querySelectorAll('.velt-chip').length, 0);
    assert.equal(page.velt.setCalendarMarks('not a list'), 0);
  });

  test('a task box click ticks the item', () => {
    page.load('- [ ] call Bob\n');
    page.window.document.querySelector('.velt-task-box').dispatchEvent(new page.window.MouseEvent('mousedown', { bubbles: true }));
    assert.equal(page.markdown(), '- [x] call Bob\n');
  });
});

describe('typing', () => {
  // Key by key, so that the input rules see each character as it comes.
  const typeKeys = (text) => { for (const ch of text) type(ch); };

  // [page, where the caret goes ("|" before the text given, or the end of the page), keys typed, page afterwards]
  const rows = [
    ['', null, '- [ ] task', '- [ ] task\n'],
    ['', null, '* [x] done', '* [x] done\n'],
    ['', null, '- [X] done', '- [x] done\n'],
    ['- buy milk\n', '|buy', '[ ] ', '- [ ] buy milk\n'],
    ['- [x] first\n', null, '\nsecond', '- [x] first\n- [ ] second\n'],
    // Where no box is read, typed brackets stay text and are written so that they read back as text.
    ['', null, '1. [ ] pay', '1. \\[ \\] pay\n'],
    ['', null, '[ ] not a list', '\\[ \\] not a list\n'],
    ['', null, '- see [ ] here', '- see \\[ \\] here\n'],
    ['- [ ] task\n', '|task', '[ ] ', '- [ ] \\[ \\] task\n'],
  ];
  for (const [md, at, keys, expected] of rows) {
    test(`${JSON.stringify(keys)} typed into ${JSON.stringify(md)} writes ${JSON.stringify(expected)}`, () => {
      page.load(md);
      putCaret(at);
      for (const part of keys.split(/(\n)/)) {
        if (part === '\n') page.view().someProp('handleKeyDown', (f) => f(page.view(), new page.window.KeyboardEvent('keydown', { key: 'Enter' })));
        else typeKeys(part);
      }
      assert.equal(page.markdown(), expected);
    });
  }

  // A two-line quote with `last` for its last line.
  const quote = (last) => `> Some words.\n> ${last}\n`;
  const footnoted = (claim, definition) => `A claim${claim} here\nand more.\n\n${definition}\n`;
  // [page, where the keys go (the braces select within the shown text around them), keys, page afterwards]
  const wordRows = [
    [quote('See <https://x.org/a%20b>.'), 'x.org/{a} b', 'Zebra', quote('See <https://x.org/Zebra%20b>.')],
    [quote('See <https://x.org/a%20b>.'), 'x.org/a {}b', 'new', quote('See <https://x.org/a%20newb>.')],
    [quote('See <https://x.org/a%20b>.'), 'x.org/a b{}', 'ed', quote('See <https://x.org/a%20bed>.')],
    [quote('See <https://x.org/a%20b>.'), '{x}.org', 'y', quote('See <https://y.org/a%20b>.')],
    [quote('<https://x.org/a%20b>'), 'x.org/a {b}', 'Zebra', quote('<https://x.org/a%20Zebra>')],
    [quote('See <https://x.org/p#anchor>.'), 'p#{}anchor', 'my', quote('See <https://x.org/p#myanchor>.')],
    [quote('See <https://x.org/p#anchor>.'), 'p#anc{}hor', 'Zebra', quote('See <https://x.org/p#ancZebrahor>.')],
    [quote('See <https://x.org/p#anchor>.'), 'p#anchor{}', 's', quote('See <https://x.org/p#anchors>.')],
    [quote('See <https://x.org/a%20b#anchor>.'), 'b#{anchor}', 'top', quote('See <https://x.org/a%20b#top>.')],
    [quote('See <https://x.org/p#a&amp;b>.'), '{https}', 'ftp', quote('See <ftp://x.org/p#a&amp;b>.')],
    [quote('See <https://x.org/p#a%7Eb>.'), '{Some}', 'Many', '> Many words.\n> See <https://x.org/p#a%7Eb>.\n'],
    [quote('See [t](<a%20b.md>) here.'), '{t}', 'text', quote('See [text](<a%20b.md>) here.')],
    [quote('See [t](<a%20b.md>) here.'), '{}t', 'the ', quote('See the [t](<a%20b.md>) here.')],
    [quote('See [the page](<a b.md#x>) here.'), 'the {page}', 'note', quote('See [the note](<a b.md#x>) here.')],
    [footnoted('[^note]', '[^note]: Text.'), 'claim[^{note}]', 'Zebra', footnoted('[^Zebra]', '[^note]: Text.')],
    [footnoted('[^note]', '[^note]: Text.'), 'claim[^{}note]', 'my', footnoted('[^mynote]', '[^note]: Text.')],
    [footnoted('[^note]', '[^note]: Text.'), 'claim[^no{}te]', 'Z', footnoted('[^noZte]', '[^note]: Text.')],
    [footnoted('[^note]', '[^note]: Text.'), 'claim[^note{}]', 's', footnoted('[^notes]', '[^note]: Text.')],
    [footnoted('[^note]', '[^note]: Text.'), '{here}', 'there', 'A claim[^note] there\nand more.\n\n[^note]: Text.\n'],
    [footnoted('[^note]', '[^note]: Text.'), ': {Text}', 'Zebra', footnoted('[^note]', '[^note]: Zebra.')],
    [footnoted('[^1]', '[^1]: https://x.org/n'), '[^{1}]', '2', footnoted('[^2]', '[^1]: https://x.org/n')],
    [quote('A claim[^note].') + '\n[^note]: Text.\n', '[^{note}]', 'Zebra', quote('A claim[^Zebra].') + '\n[^note]: Text.\n'],
    ['The [the guide (G)][g]\nlists the words.\n\n[g]: https://x.org/licenses/\n', '{lists}', 'Zebra', 'The [the guide (G)][g]\nZebra the words.\n\n[g]: https://x.org/licenses/\n'],
    // Renamed, a reference link is written with its destination, on its line all the same.
    ['> See [docs] here\n> and more.\n\n[docs]: https://x.org/n\n', '{docs}', 'Zebra', '> See [Zebra](https://x.org/n) here\n> and more.\n\n[docs]: https://x.org/n\n'],
    ['- See [docs] here\n  and more.\n\n[docs]: https://x.org/n\n', 'd{}ocs', 'Z', '- See [dZocs](https://x.org/n) here\n  and more.\n\n[docs]: https://x.org/n\n'],
  ];
  for (const [md, where, keys, expected] of wordRows) {
    test(`${JSON.stringify(keys)} typed at ${where} in ${JSON.stringify(md)} changes that word's line only`, () => {
      page.load(md);
      const at = select(where.replace(/[{}]/g, ''), { caretOnly: true });
      setSelection(at + where.indexOf('{'), at + where.indexOf('}') - 1);
      const lines = md.split('\n');
      const changed = expected.split('\n').findIndex((l, i) => l !== lines[i]);
      for (const key of keys) {
        type(key);
        const now = (page.markdown() ?? md).split('\n');
        assert.deepEqual(now.filter((_l, i) => i !== changed), lines.filter((_l, i) => i !== changed),
          `after "${key}" the other lines are as they were: ${JSON.stringify(now.join('\n'))}`);
      }
      assert.equal(page.markdown(), expected);
      // What was written reads back as what the page shows.
      const shown = page.view().state.doc.toJSON();
      page.load(expected);
      assert.deepEqual(page.view().state.doc.toJSON(), shown);
    });
  }

  test('a word typed over the last word of a link stays in the link, and a space ends it', () => {
    page.load('See [the docs](https://x.org/docs) now.\n');
    select('docs');
    typeKeys('guide here');
    assert.equal(page.markdown(), 'See [the guide](https://x.org/docs) here now.\n');
  });

  test('an escaped box is text, as other tools read it, and stays written so', () => {
    page.load('- \\[ \\] task\n');
    assert.equal(page.window.document.querySelector('.velt-task-box'), null);
    select('task');
    type('chore');
    assert.equal(page.markdown(), '- \\[ \\] chore\n');
  });
});

describe('find and replace', () => {
  test('counts, moves and wraps', () => {
    page.load('Apple apple APPLE.\n\nPineapple.\n');
    assert.equal(page.velt.find('apple', false), 4);
    assert.deepEqual(page.velt.findStatus(), { count: 4, current: 0 });
    assert.equal(page.velt.find('apple', true), 2);
    assert.equal(page.velt.findNext(), 1);
    assert.equal(page.velt.findNext(), 0, 'wraps to the first');
    assert.equal(page.velt.findPrevious(), 1, 'wraps to the last');
    assert.equal(page.window.document.querySelectorAll('.velt-find').length, 2);
    assert.equal(page.window.document.querySelectorAll('.velt-find-current').length, 1);
    assert.equal(page.velt.find('', false), 0);
    assert.deepEqual(page.velt.findStatus(), { count: 0, current: -1 });
    assert.equal(page.velt.find('zzz', false), 0);
    assert.equal(page.velt.findNext(), -1);
  });

  test('special characters are matched literally', () => {
    page.load('Cost is $5.00 (approx) [sic].\n');
    assert.equal(page.velt.find('$5.00 (approx)', false), 1);
    assert.equal(page.velt.find('.', false), 2);
  });

  test('replace current moves on; a replacement containing the query is not matched again', () => {
    page.load('cat cat cat\n');
    page.velt.find('cat', false);
    page.velt.findNext();
    assert.equal(page.velt.replaceCurrent('cats'), 3);
    assert.deepEqual(page.velt.findStatus(), { count: 3, current: 2 });
    assert.equal(page.markdown(), 'cat cats cat\n');
  });

  test('replace all reports the number replaced and leaves none', () => {
    page.load('a-b a-b\n\n- a-b\n');
    page.velt.find('A-B', false);
    assert.equal(page.velt.replaceAll('c'), 3);
    assert.deepEqual(page.velt.findStatus(), { count: 0, current: -1 });
    assert.equal(page.markdown(), 'c c\n\n- c\n');
    assert.equal(page.velt.replaceAll('x'), 0);
  });

  test('the query carries over to the next page; clearFind removes the highlights', () => {
    page.load('one two\n');
    page.velt.find('two', false);
    page.load('two two two\n');
    assert.deepEqual(page.velt.findStatus(), { count: 3, current: 0 });
    page.velt.clearFind();
    assert.equal(page.window.document.querySelectorAll('.velt-find').length, 0);
    assert.deepEqual(page.velt.findStatus(), { count: 0, current: -1 });
  });
});

describe('format commands', () => {
  // [command, page, text to select (caret at its start when prefixed with "|"), page afterwards]
  const rows = [
    ['bold', 'make this bold\n', 'this', 'make **this** bold\n'],
    ['italic', 'make this it\n', 'this', 'make *this* it\n'],
    ['underline', 'make this u\n', 'this', 'make <u>this</u> u\n'],
    ['strike', 'make this s\n', 'this', 'make ~~this~~ s\n'],
    ['highlight', 'make this h\n', 'this', 'make ==this== h\n'],
    ['code', 'make this c\n', 'this', 'make `this` c\n'],
    ['h1', 'Title\n', '|Title', '# Title\n'],
    ['h4', 'Title\n', '|Title', '#### Title\n'],
    ['paragraph', '## Title\n', '|Title', 'Title\n'],
    ['bulletList', 'Item\n', '|Item', '- Item\n'],
    ['orderedList', 'Item\n', '|Item', '1. Item\n'],
    ['taskList', 'Item\n', '|Item', '- [ ] Item\n'],
    ['taskList', '- Item\n', '|Item', '- [ ] Item\n'],
    ['bulletList', '- [x] Item\n', '|Item', '- Item\n'],
    ['bulletList', '- Item\n', '|Item', 'Item\n'],
    ['orderedList', '* Item\n', '|Item', '1. Item\n'],
    ['blockquote', 'Quote\n', '|Quote', '> Quote\n'],
    ['blockquote', '> Quote\n', '|Quote', 'Quote\n'],
    ['codeBlock', 'let x\n', '|let', '```\nlet x\n```\n'],
    ['codeBlock', '```\nlet x\n```\n', '|let', 'let x\n'],
    ['divider', 'Above\n', '|Above', 'Above\n\n---\n'],
    ['table', 'Above\n', '|Above', 'Above\n\n|  |  |  |\n| --- | --- | --- |\n|  |  |  |\n|  |  |  |\n'],
    ['unlink', 'A [link](https://x.org) here\n', '|link', 'A link here\n'],
    ['addRowAfter', '| a | b |\n|---|---|\n| c | d |\n', '|c', '| a | b |\n|---|---|\n| c | d |\n|  |  |\n'],
    ['addColumnAfter', '| a | b |\n|---|---|\n| c | d |\n', '|d', '| a | b |  |\n|---|---| --- |\n| c | d |  |\n'],
    ['deleteRow', '| a | b |\n|---|---|\n| c | d |\n| e | f |\n', '|c', '| a | b |\n|---|---|\n| e | f |\n'],
    ['deleteColumn', '| a | b |\n|---|---|\n| c | d |\n', '|b', '| a |\n|---|\n| c |\n'],
    ['deleteTable', 'Before\n\n| a | b |\n|---|---|\n| c | d |\n\nAfter\n', '|c', 'Before\n\nAfter\n'],
  ];
  for (const [name, md, sel, expected] of rows) {
    test(`${name}: ${JSON.stringify(md)}`, () => {
      page.load(md);
      if (sel.startsWith('|')) select(sel.slice(1), { caretOnly: true });
      else select(sel);
      assert.equal(page.velt.exec(name), true);
      assert.equal(page.markdown(), expected);
    });
  }

  test('undo and redo act on the page\'s own history', () => {
    page.load('word\n');
    select('word');
    page.velt.exec('bold');
    page.velt.exec('undo');
    assert.equal(page.markdown(), null);
    page.velt.exec('redo');
    assert.equal(page.markdown(), '**word**\n');
  });

  test('unknown command names are refused without an error', () => {
    page.load('x\n');
    assert.equal(page.velt.exec('explode'), false);
    assert.equal(page.velt.exec('constructor'), false);
    assert.equal(page.velt.exec(42), false);
  });

  test('table commands outside a table do nothing', () => {
    page.load('plain\n');
    select('plain', { caretOnly: true });
    assert.equal(page.velt.exec('deleteRow'), false);
    assert.equal(page.markdown(), null);
  });
});

describe('insertions from the application', () => {
  test('insertMarkdown puts inline Markdown at the caret and blocks between blocks', () => {
    page.load('Start end.\n');
    select('end', { caretOnly: true });
    page.velt.insertMarkdown('**bold** ');
    assert.equal(page.markdown(), 'Start **bold** end.\n');
    page.velt.insertMarkdown('## Heading\n\n- item');
    assert.match(page.markdown(), /## Heading\n\n- item/);
    assert.equal(page.ofType('typing').length, 0, 'insertions are not typing');
  });

  test('blocks inserted at the start or end of a line go beside it, never splitting off an empty heading', () => {
    page.load('## Agenda\n\nText.\n');
    select('Agenda', { caretOnly: true });
    page.velt.insertMarkdown('Answer [1].\n\nSources: one');
    assert.equal(page.markdown(), 'Answer \\[1\\].\n\nSources: one\n\n## Agenda\n\nText.\n');
    page.load('## Agenda\n\nText.\n');
    const text = select('Text.', { caretOnly: true });
    setSelection(text + 'Text.'.length, text + 'Text.'.length);
    page.velt.insertMarkdown('## Next\n\nMore.');
    assert.equal(page.markdown(), '## Agenda\n\nText.\n\n## Next\n\nMore.\n');
  });

  test('a line inserted at the end of a line goes under it rather than running on from its last word', () => {
    page.load('Attendees: Jane Doe, Bob Smith\n\nNext.\n');
    const text = select('Attendees', { caretOnly: true });
    const end = text + 'Attendees: Jane Doe, Bob Smith'.length;
    setSelection(end, end);
    page.velt.insertMarkdown('\n[Jane Doe](https://www.linkedin.com/in/jane-doe)\n');
    assert.equal(page.markdown(), 'Attendees: Jane Doe, Bob Smith\n\n[Jane Doe](https://www.linkedin.com/in/jane-doe)\n\nNext.\n');
  });

  test('appendMarkdown and appendLink add at the end, keeping the caret', () => {
    page.load('Notes.\n');
    select('Notes', { caretOnly: true });
    page.velt.appendMarkdown('\n**Transcript**\n\nYou: hello');
    page.velt.appendLink('Audio: ', '2026-03-05 14.07 recording.m4a', 'Notes.assets/2026-03-05 14.07 recording.m4a');
    assert.equal(page.markdown(),
      'Notes.\n\n**Transcript**\n\nYou: hello\n\nAudio: [2026-03-05 14.07 recording.m4a](<Notes.assets/2026-03-05 14.07 recording.m4a>)\n');
    assert.equal(page.view().state.selection.from, 1);
  });

  test('appendMarkdown into an empty page replaces the empty paragraph', () => {
    page.load('');
    page.velt.appendMarkdown('Hello');
    assert.equal(page.markdown(), 'Hello\n');
  });

  test('insertLink and insertImage insert at the caret; an address with spaces stays one link', () => {
    page.load('See it\n');
    select('it');
    page.velt.insertLink('report.pdf', 'Page.assets/report 1.pdf');
    page.velt.insertImage('Page.assets/Pasted 2026.png', '');
    assert.equal(page.markdown(), 'See [report.pdf](<Page.assets/report 1.pdf>)![](<Page.assets/Pasted 2026.png>)\n');
  });

  test('setLink links the selection, changes the link at the caret, and removes it when empty', () => {
    page.load('Visit our site today.\n');
    select('our site');
    page.velt.setLink('https://a.example');
    assert.equal(page.markdown(), 'Visit [our site](https://a.example) today.\n');
    select('site', { caretOnly: true });
    page.velt.setLink('https://b.example');
    assert.equal(page.markdown(), 'Visit [our site](https://b.example) today.\n');
    select('site', { caretOnly: true });
    page.velt.setLink('');
    assert.equal(page.markdown(), 'Visit our site today.\n');
  });

  test('setLink with a caret outside a link inserts the address as a link', () => {
    page.load('Go: here\n');
    select('here');
    page.view().dispatch(page.view().state.tr.deleteSelection());
    page.velt.setLink('https://x.org');
    assert.equal(page.markdown(), 'Go: [https://x.org](https://x.org)\n');
  });
});

describe('leaving the last block', () => {
  // jsdom lays nothing out: every block's box ends at 0, so any click lower down is below the last one.
  const clickBelow = () => page.view().dom.dispatchEvent(new page.window.MouseEvent('mousedown', { bubbles: true, cancelable: true, clientY: 500 }));

  test('a click below a code block or table that ends the page starts a paragraph after it', () => {
    for (const text of ['```\ncode\n```\n', '| A |\n|---|\n| 1 |\n']) {
      page.load(text);
      clickBelow();
      type('after');
      assert.equal(page.markdown(), `${text}\nafter\n`);
    }
  });

  test('a click below a paragraph adds nothing', () => {
    page.load('Just text.\n');
    clickBelow();
    assert.equal(page.view().state.doc.childCount, 1);
  });
});

describe('other operations', () => {
  test('selectionText returns the selected text across blocks', () => {
    page.load('First line\n\nSecond line\n');
    setSelection(7, 19);
    assert.equal(page.velt.selectionText(), 'line\nSecond');
    select('First', { caretOnly: true });
    assert.equal(page.velt.selectionText(), '');
  });

  test('reveal selects the first loose match and reports whether it found one', () => {
    page.load('Alpha\n\nThe Quarterly   plan is here.\n');
    assert.equal(page.velt.reveal('quarterly plan'), 1);
    assert.equal(page.velt.selectionText(), 'Quarterly   plan');
    assert.equal(page.velt.reveal('absent words'), 0);
    assert.equal(page.velt.reveal(''), 0);
  });

  test('theme, font scale and placeholder set the page\'s variables', () => {
    const style = page.window.document.documentElement.style;
    page.velt.setTheme({ text: '#102030', muted: '#405060', accent: '#708090', heading: '#a0b0c0', evil: 'red' });
    assert.equal(style.getPropertyValue('--velt-text'), '#102030');
    assert.equal(style.getPropertyValue('--velt-heading'), '#a0b0c0');
    page.velt.setTheme({ text: 'red; background: url(x)' });
    assert.equal(style.getPropertyValue('--velt-text'), '#102030', 'only colours are taken');
    page.velt.setFontScale(1.25);
    assert.equal(style.getPropertyValue('--velt-font-scale'), '1.25');
    page.velt.setFontScale(0);
    assert.equal(style.getPropertyValue('--velt-font-scale'), '1');
    page.load('');
    page.velt.setPlaceholder('Write a few lines…', 150);
    const empty = page.window.document.querySelector('.velt-empty');
    assert.equal(empty.getAttribute('data-placeholder'), 'Write a few lines…');
    assert.equal(style.getPropertyValue('--velt-placeholder-room'), '150px');
    page.load('Text\n');
    assert.equal(page.window.document.querySelector('.velt-empty'), null);
  });

  test('read-only refuses edits from the user and from commands, and can be lifted', () => {
    page.load('Fixed text.\n');
    assert.equal(page.velt.setReadOnly(true), true);
    assert.equal(page.view().editable, false);
    select('Fixed');
    assert.equal(page.velt.exec('bold'), false);
    assert.equal(page.velt.insertMarkdown('x'), false);
    page.velt.find('text', false);
    assert.equal(page.velt.replaceAll('y'), 0);
    assert.equal(page.markdown(), null);
    page.velt.setReadOnly(false);
    assert.equal(page.view().editable, true);
    assert.equal(page.velt.exec('bold'), true);
  });

  test('results are JSON-able', () => {
    page.load('a\n');
    for (const result of [page.velt.findStatus(), page.velt.find('a', true), page.velt.selectionText(), page.velt.reveal('a'),
      page.velt.flush(), page.velt.exec('bold'), page.velt.placeCaret(10, 10)]) {
      assert.deepEqual(JSON.parse(JSON.stringify(result)), result);
    }
  });
});

describe('pasted and dropped files', () => {
  function fileList(window, files) {
    return files.map(([name, type, body]) => new window.File([body], name, { type }));
  }

  test('a pasted image without text is handed to the application as Base64', async () => {
    page.load('x\n');
    const view = page.view();
    const [file] = fileList(page.window, [['image.png', 'image/png', 'PNGDATA']]);
    const event = new page.window.Event('paste');
    event.clipboardData = { types: ['Files'], files: [file] };
    assert.equal(view.someProp('handlePaste', (f) => f(view, event, null)), true);
    await until(() => page.ofType('pasteImage').length, 'the pasted image');
    assert.deepEqual(page.ofType('pasteImage'), [{ type: 'pasteImage', data: Buffer.from('PNGDATA').toString('base64'), mime: 'image/png', name: 'image.png' }]);
    const withText = new page.window.Event('paste');
    withText.clipboardData = { types: ['text/plain', 'Files'], files: [file] };
    assert.notEqual(view.someProp('handlePaste', (f) => f(view, withText, null)), true, 'text wins');
  });

  test('dropped files are posted in order: images as images, others as files', async () => {
    page.load('x\n');
    const view = page.view();
    const files = fileList(page.window, [['a.png', 'image/png', '1'], ['report.pdf', 'application/pdf', '2'], ['Photo.JPG', '', '3']]);
    const event = new page.window.Event('drop');
    event.dataTransfer = { files };
    event.clientX = 0;
    event.clientY = 0;
    assert.equal(view.someProp('handleDrop', (f) => f(view, event, null, false)), true);
    await until(() => page.messages().filter((m) => m.type === 'pasteImage' || m.type === 'dropFile').length === 3, 'three files');
    assert.deepEqual(page.messages().filter((m) => m.type === 'pasteImage' || m.type === 'dropFile').map((m) => [m.type, m.name]),
      [['pasteImage', 'a.png'], ['dropFile', 'report.pdf'], ['pasteImage', 'Photo.JPG']]);
  });

  // A paste as the browser hands it over: the clipboard's text and HTML, if any.
  function paste(text, { html = '', shift = false } = {}) {
    const view = page.view();
    const event = new page.window.Event('paste', { cancelable: true });
    event.clipboardData = { types: html ? ['text/plain', 'text/html'] : ['text/plain'], files: [], getData: (t) => (t === 'text/plain' ? text : t === 'text/html' ? html : '') };
    view.input.shiftKey = shift;
    view.dom.dispatchEvent(event);
  }

  // [page, where the caret goes ("|" before the text given, or the end of the page), plain text pasted, page afterwards]
  const rows = [
    ['', null, 'First line\nSecond line', 'First line\\\nSecond line\n'],
    ['', null, 'One\n\n\nTwo\r\nthree\n', 'One\n\nTwo\\\nthree\n'],
    ['Start end.\n', '|end', 'a\nb ', 'Start a\\\nb end.\n'],
    ['', null, '# not a heading\n- nor a list\n1. nor this\n> nor a quote', '\\# not a heading\\\n\\- nor a list\\\n1\\. nor this\\\n\\> nor a quote\n'],
    ['', null, '<b>no HTML</b> <https://x.org> &amp; *no stars* [x]: y', '\\<b>no HTML\\</b> \\<https://x.org> \\&amp; \\*no stars\\* \\[x\\]: y\n'],
    ['', null, 'one\n    two  \n\tthree', 'one\\\ntwo\\\nthree\n'],
    ['# Title\n', null, ' one\ntwo\n\nthree\nfour', '# Title one two\n\nthree\\\nfour\n'],
    ['| a | b |\n|---|---|\n| c | d |\n', '|d', 'x\ny\n\nz ', '| a | b |\n|---|---|\n| c | x y z d |\n'],
    ['```\ncode\n```\n', '|code', 'a\n\nb\n', '```\na\n\nb\ncode\n```\n'],
  ];
  for (const [md, at, text, expected] of rows) {
    test(`plain text ${JSON.stringify(text)} pasted into ${JSON.stringify(md)} writes ${JSON.stringify(expected)}`, () => {
      page.load(md);
      putCaret(at);
      paste(text);
      assert.equal(page.markdown(), expected);
      // What was written reads back as the text pasted.
      const shown = page.view().state.doc.textBetween(0, page.view().state.doc.content.size, '\n\n', '\n');
      page.load(expected);
      assert.equal(page.view().state.doc.textBetween(0, page.view().state.doc.content.size, '\n\n', '\n'), shown);
    });
  }

  test('pasted HTML keeps its formatting; pasted as plain text it is the clipboard\'s text', () => {
    page.load('x\n');
    paste('bold', { html: '<p><strong>bold</strong></p>' });
    assert.equal(page.markdown(), '**bold**x\n');
    page.load('x\n');
    paste('**bold**', { html: '<p><strong>bold</strong></p>', shift: true });
    assert.equal(page.markdown(), '\\*\\*bold\\*\\*x\n');
  });
});

describe('document versions', () => {
  test('every change of the text moves the version, and each change posted carries the version it is', () => {
    const loaded = page.velt.setContent('Hello world.\n', 'velt://lib/', true, true);
    assert.equal(typeof loaded, 'number');
    page.velt.find('world', false);
    page.velt.setFontScale(2);
    select('Hello');
    page.velt.flush();
    assert.equal(page.ofType('change').length, 0, 'nothing but the text moves it');
    select('world', { caretOnly: true });
    type('big ');
    page.velt.insertMarkdown('very ');
    page.velt.flush();
    assert.deepEqual(page.ofType('change').map((m) => m.version), [loaded + 2]);

    type('x');
    const reloaded = page.velt.setContent('Hello world, again.\n', 'velt://lib/', false, true);
    const raced = page.ofType('change').pop();
    assert.equal(raced.markdown, 'Hello big very xworld.\n');
    assert.ok(raced.version < reloaded, 'typing posted by the load is older than the text it sets');
    assert.equal(page.velt.setContent('Other page.\n', 'velt://lib/', true, true), reloaded + 1);
  });

  // [what happens after the application heard the version and the find bar showed the second "cat",
  //  whether replacing the current match then replaces it, the page's text afterwards]
  const rows = [
    ['nothing', () => {}, true, 'The cat sat. A dog ran.'],
    ['typing before it, a new match too', () => { select('The', { caretOnly: true }); type('My cat. '); }, true,
      'My cat. The cat sat. A dog ran.'],
    ['an insertion of the application after it', () => { select('sat', { caretOnly: true }); page.velt.insertMarkdown('cat '); },
      true, 'The cat cat sat. A dog ran.'],
    ['typing inside it', () => { select('at ran', { caretOnly: true }); type('o'); }, false, 'The cat sat. A coat ran.'],
    ['typing over it as it was', () => { select('cat ran'); type('cat ran'); }, false, 'The cat sat. A cat ran.'],
    ['the same text set again', () => page.velt.setContent('The cat sat. A cat ran.\n', 'velt://lib/', false, true), true,
      'The cat sat. A dog ran.'],
    ['a text set that changed it', () => page.velt.setContent('The cat sat. A cAt ran.\n', 'velt://lib/', false, true), false,
      'The cat sat. A cAt ran.'],
  ];
  for (const [name, happen, replaced, expected] of rows) {
    test(`the current match found before ${name} is ${replaced ? 'replaced' : 'left alone'}`, () => {
      const heard = page.velt.setContent('The cat sat. A cat ran.\n', 'velt://lib/', true, true);
      page.velt.find('cat', false);
      page.velt.findNext();
      happen();
      page.velt.replaceCurrent('dog', heard);
      assert.equal(page.view().state.doc.textContent, expected);
    });
  }

  test('a replacement naming a version the page never had, or one before another page, replaces nothing', () => {
    page.load('cat\n');
    const before = page.velt.setContent('cat\n', 'velt://lib/', true, true);
    page.velt.find('cat', false);
    assert.equal(page.velt.replaceCurrent('dog', before + 1), 1);
    page.velt.setContent('cat\n', 'velt://lib/', true, true);
    assert.equal(page.velt.replaceCurrent('dog', before), 1);
    assert.equal(page.markdown(), null);
    assert.equal(page.velt.replaceCurrent('dog', before + 1), 0, 'the version of the page shown');
  });
});

describe('following the file', () => {
  const PAGE = 'Agenda line.\n\nTyping here.\n\n```\ncode\n```\n';
  // [the other program's change, the page's text once "X" is typed at the caret left after "here."]
  const rows = [
    ['a longer line above', 'Agenda line, made longer elsewhere.\n\nTyping here.\n\n```\ncode\n```\n',
      'Agenda line, made longer elsewhere.\n\nTyping here.X\n\n```\ncode\n```\n'],
    ['a shorter line above', 'Agenda.\n\nTyping here.\n\n```\ncode\n```\n', 'Agenda.\n\nTyping here.X\n\n```\ncode\n```\n'],
    ['a new block above', 'New.\n\nAgenda line.\n\nTyping here.\n\n```\ncode\n```\n',
      'New.\n\nAgenda line.\n\nTyping here.X\n\n```\ncode\n```\n'],
    ['the code below', 'Agenda line.\n\nTyping here.\n\n```\nmore code\n```\n',
      'Agenda line.\n\nTyping here.X\n\n```\nmore code\n```\n'],
    ['the same paragraph, before the caret', 'Agenda line.\n\nStill typing here.\n\n```\ncode\n```\n',
      'Agenda line.\n\nStill typing here.X\n\n```\ncode\n```\n'],
  ];
  for (const [name, outside, expected] of rows) {
    test(`the caret stays where the user typed after a change to ${name}`, () => {
      const heard = page.velt.setContent(PAGE, 'velt://lib/', true, true);
      select('here.');
      setSelection(page.view().state.selection.to);
      const set = page.velt.followText(outside, heard);
      assert.ok(set > heard, 'answers the version of the text set');
      assert.equal(page.markdown(), null, 'taking the file in is no change to post');
      type('X');
      assert.equal(page.markdown(), expected);
    });
  }

  test('a selection keeps the text it covered, and typing replaces that text', () => {
    const heard = page.velt.setContent(PAGE, 'velt://lib/', true, true);
    select('here');
    page.velt.followText('New.\n\nAgenda line, longer.\n\nTyping here.\n\n```\ncode\n```\n', heard);
    type('there');
    assert.equal(page.markdown(), 'New.\n\nAgenda line, longer.\n\nTyping there.\n\n```\ncode\n```\n');
  });

  test('undo takes back the typing made before, and keeps the file\'s change', () => {
    page.velt.setContent('One.\n\nTwo.\n', 'velt://lib/', true, true);
    select('Two', { caretOnly: true });
    type('A ');
    page.velt.flush();
    const posted = page.ofType('change').pop();
    assert.ok(page.velt.followText('One, elsewhere.\n\nA Two.\n', posted.version) > posted.version);
    page.velt.exec('undo');
    assert.equal(page.view().state.doc.textContent, 'One, elsewhere.Two.');
  });

  test('typing the application has not heard of is never overwritten', () => {
    const heard = page.velt.setContent('One.\n\nTwo.\n', 'velt://lib/', true, true);
    select('Two', { caretOnly: true });
    type('A ');
    assert.equal(page.velt.followText('One, elsewhere.\n\nTwo.\n', heard), 0, 'refused');
    const posted = page.ofType('change');
    assert.deepEqual(posted.map((m) => m.markdown), ['One.\n\nA Two.\n'], 'the typing is handed over instead');
    assert.equal(page.view().state.doc.textContent, 'One.A Two.');

    // Heard now: the file's text is taken in on top of it.
    const set = page.velt.followText('One, elsewhere.\n\nA Two.\n', posted[0].version);
    assert.ok(set > posted[0].version);
    assert.equal(page.view().state.doc.textContent, 'One, elsewhere.A Two.');
  });

  test('a refusal tells the version even when the typing was undone back to the posted text', () => {
    const heard = page.velt.setContent('One.\n', 'velt://lib/', true, true);
    select('One', { caretOnly: true });
    type('Z');
    page.velt.exec('undo');
    assert.equal(page.velt.followText('Two.\n', heard), 0);
    const told = page.ofType('change').pop();
    assert.equal(told.markdown, 'One.\n');
    assert.ok(told.version > heard);
    assert.ok(page.velt.followText('Two.\n', told.version) > told.version);
    assert.equal(page.view().state.doc.textContent, 'Two.');
  });

  test('blocks kept from before take the spelling and spacing of the file', () => {
    const heard = page.velt.setContent('*one*\n\ntwo\n', 'velt://lib/', true, true);
    page.velt.followText('_one_\n\n\ntwo\n', heard);
    select('two', { caretOnly: true });
    type('X');
    assert.equal(page.markdown(), '_one_\n\n\nXtwo\n');
  });
});
