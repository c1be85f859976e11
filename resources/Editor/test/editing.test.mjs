import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { corpus, corpusFiles } from './corpus.mjs';
import { EditorState, TextSelection } from 'prosemirror-state';
import { loadMarkdown, serializeDoc } from '../src/source.js';
import { addressLinkPlugin, replaceText } from '../src/links.js';

const fixtures = new URL('fixtures/', import.meta.url);
const pages = readdirSync(fixtures).filter((f) => f.endsWith('.md')).sort()
  .map((name) => ({ name, text: readFileSync(new URL(name, fixtures), 'utf8') }));

// Every word of the page's text: in every kind of block and mark, first, middle and last of its line.
function words(doc) {
  const found = [];
  doc.descendants((node, pos) => {
    if (!node.isText) return true;
    const re = /[A-Za-z]{3,}/g;
    for (let m; (m = re.exec(node.text));) {
      const before = node.text[m.index - 1];
      const after = node.text[m.index + m[0].length];
      // Whole words only: part of "mc^2" or "cat.1" is no word a user would pick, a footnote's label is.
      const label = before === '^' && node.text[m.index - 2] === '[';
      if ((before && /[\w^\\]/.test(before) && !label) || (after && /\w/.test(after))) continue;
      found.push({ from: pos + m.index, to: pos + m.index + m[0].length, word: m[0] });
    }
    return false;
  });
  return found;
}

// What a state on the way to a new word is allowed to do: change one line.
function changedOnlyOneLine(before, after) {
  const a = before.split('\n');
  const b = after.split('\n');
  if (a.length !== b.length) return `the page went from ${a.length} to ${b.length} lines: ${JSON.stringify(after)}`;
  const differ = a.map((l, i) => i).filter((i) => a[i] !== b[i]);
  return differ.length === 1 ? null : `${differ.length} lines changed`;
}

// What replacing a word is allowed to do: change that one line, there putting "Zebra" where the word was.
function changedOnlyThatWord(before, after, word) {
  const why = changedOnlyOneLine(before, after);
  if (why) return why;
  const a = before.split('\n');
  const b = after.split('\n');
  const i = a.findIndex((l, n) => l !== b[n]);
  for (let at = a[i].indexOf(word); at >= 0; at = a[i].indexOf(word, at + 1)) {
    if (a[i].slice(0, at) + 'Zebra' + a[i].slice(at + word.length) === b[i]) return null;
  }
  return `line ${i + 1} became ${JSON.stringify(b[i])}`;
}

// Selects from..to and types `keys` over it as the keyboard would: the first key replaces the selection,
// the others follow the caret. `between` sees each state before the last key.
function typeOver(state, from, to, keys, between = () => {}) {
  let next = state.apply(state.tr.setSelection(TextSelection.create(state.doc, from, to)));
  [...keys].forEach((key, i) => {
    next = next.apply(replaceText(next, next.selection.from, next.selection.to, key));
    if (i < keys.length - 1) between(next);
  });
  return next;
}

// Replaces each word (or every `step`-th) and lists what changed beyond it. Key by key, the word is
// selected and "Zebra" typed over it as the keyboard would (the first key replaces the word, the others
// follow the caret), and every state on the way may change only the word's line.
function wordReplacementFaults(text, step = 1, keyByKey = false) {
  const { doc, load } = loadMarkdown(text);
  const state = EditorState.create({ doc, plugins: [addressLinkPlugin()] });
  // A shortcut reference link's text is its label too: renamed, it must be written with its destination.
  const references = new Set(Object.values(load.env.references || {}).map((r) => r.href));
  const all = words(doc).filter((w) => {
    const link = doc.resolve(w.from + 1).marks().find((m) => m.type.name === 'link');
    return !link || !references.has(link.attrs.href);
  });
  const failures = [];
  for (let k = 0; k < all.length; k += step) {
    const w = all[k];
    let next = state;
    let why = null;
    if (keyByKey) {
      next = typeOver(state, w.from, w.to, 'Zebra', (between) => {
        why = why || changedOnlyOneLine(text, serializeDoc(between.doc, load));
      });
    } else {
      next = state.apply(replaceText(state, w.from, w.to, 'Zebra'));
    }
    why = why || changedOnlyThatWord(text, serializeDoc(next.doc, load), w.word);
    if (why) failures.push(`"${w.word}" at ${w.from}${keyByKey ? ', key by key' : ''}: ${why}`);
  }
  return failures;
}

describe('replacing any word changes only that word', () => {
  for (const page of pages) {
    test(page.name, () => {
      const { doc, load } = loadMarkdown(page.text);
      assert.equal(serializeDoc(doc, load), page.text, 'unedited, the page is written back as it was');
      assert.deepEqual(wordReplacementFaults(page.text), []);
      assert.deepEqual(wordReplacementFaults(page.text, 1, true), []);
    });
  }

  test('in real-world pages, every sixtieth word or so', { skip: corpus ? false : 'corpus not present' }, () => {
    const failures = [];
    for (const f of corpusFiles()) {
      const text = readFileSync(new URL(f, corpus), 'utf8');
      const count = words(loadMarkdown(text).doc).length;
      for (const why of wordReplacementFaults(text, Math.max(1, Math.floor(count / 60)))) failures.push(`${f}: ${why}`);
    }
    assert.deepEqual(failures, []);
  });
});

test('typing over a word of an address in a quote keeps the quote\'s lines and the address\'s form', () => {
  const quote = (address) => `> Archiving utility.\n> More information: ${address}.\n`;
  // [address, the word typed over, the keys, the address afterwards]
  const rows = [
    ['<https://www.gnu.org/software/tar>', 'https', 'ftp', '<ftp://www.gnu.org/software/tar>'],
    ['https://www.gnu.org/software/tar', 'https', 'ftp', 'ftp://www.gnu.org/software/tar'],
    ['<https://www.gnu.org/software/tar>', 'tar', 'zip', '<https://www.gnu.org/software/zip>'],
    ['https://www.gnu.org/software/tar', 'tar', 'zip', 'https://www.gnu.org/software/zip'],
    ['<mailto:ann@example.org>', 'org', 'net', '<mailto:ann@example.net>'],
    ['https://www.gnu.org/software/tar', 'software', 'a b', 'https://www.gnu.org/a b/tar'],
  ];
  const failures = [];
  for (const [address, word, keys, expected] of rows) {
    const text = quote(address);
    const { doc, load } = loadMarkdown(text);
    const state = EditorState.create({ doc, plugins: [addressLinkPlugin()] });
    const from = doc.textContent.lastIndexOf(word) + 2; // past the openings of the quote and its paragraph
    const states = [];
    const done = typeOver(state, from, from + word.length, keys, (s) => states.push(serializeDoc(s.doc, load)));
    const broken = states.find((md) => md.split('\n').length !== text.split('\n').length);
    const written = serializeDoc(done.doc, load);
    if (broken || written !== quote(expected)) failures.push(`${keys} over ${word} in ${address}: ${JSON.stringify(broken || written)}`);
    if (!broken && JSON.stringify(loadMarkdown(written).doc.toJSON()) !== JSON.stringify(done.doc.toJSON())) {
      failures.push(`${keys} over ${word} in ${address} reads back otherwise than shown`);
    }
  }
  assert.deepEqual(failures, []);
});

// The page's document as it would be if every block were new: nothing of it has a source to keep.
function rebuilt(doc) {
  return doc.type.schema.nodeFromJSON(doc.toJSON());
}

describe('a block written afresh keeps what the model can say', () => {
  const cases = [
    ['underlined headings', 'Title words\n===\n\nSecond level\n---\n'],
    ['indented code', '    first line\n    second line\n'],
    ['underscore emphasis', 'With _slanted_ and __strong__ words.\n'],
    ['a no-break space entity', 'bar&nbsp;baz\n'],
    ['wiki links, embeds, callouts and footnote references', '> [!note] See [[Page name|alias]] and ![[chart.png]] with a note[^1].\n'],
    ['formatted cells and links in a table', '| Name | Link |\n| --- | --- |\n| **bold text** | [docs](https://x.org/docs) |\n'],
    ['addresses', 'Visit <https://example.org/a> or https://example.net/b now.\n'],
  ];
  for (const [what, text] of cases) {
    test(what, () => {
      const { doc } = loadMarkdown(text);
      assert.equal(serializeDoc(rebuilt(doc), loadMarkdown('').load), text);
    });
  }
});

test('typing over a link\'s text, whole or its last word, keeps the link', () => {
  const text = 'See [the docs](https://x.org/docs) now.\n';
  const { doc, load } = loadMarkdown(text);
  const state = EditorState.create({ doc });
  const at = (needle) => { const i = text.replace(/\[|\]\([^)]*\)/g, '').indexOf(needle) + 1; return [i, i + needle.length]; };
  for (const [needle, want] of [['the docs', 'See [Zebra](https://x.org/docs) now.\n'], ['docs', 'See [the Zebra](https://x.org/docs) now.\n']]) {
    const [from, to] = at(needle);
    assert.equal(state.doc.textBetween(from, to), needle);
    assert.equal(serializeDoc(state.apply(replaceText(state, from, to, 'Zebra')).doc, load), want);
  }
});

// States on the way to a word: what is written meanwhile keeps the lines and the author's spelling.
test('a space typed at either end of a wrapped line, or a letter before "__", keeps the lines', () => {
  const text = 'First line of a _wrapped_ paragraph\nsecond line with __strong words__ in it.\n';
  const { doc, load } = loadMarkdown(text);
  const state = EditorState.create({ doc });
  const plain = doc.textContent;
  const at = (needle, offset = 0) => plain.indexOf(needle) + 1 + offset;
  // A space at a line's end or the next one's start is the same text: either side will do.
  const spaced = ['First line of a _wrapped_ paragraph \nsecond line with __strong words__ in it.\n',
    'First line of a _wrapped_ paragraph\n second line with __strong words__ in it.\n'];
  const cases = [
    [at('paragraph', 9), ' ', spaced],
    [at('second'), ' ', spaced],
    [at('wrapped', 7), ' ', 'First line of a _wrapped_  paragraph\nsecond line with __strong words__ in it.\n'],
    [at('strong'), 'a', 'First line of a _wrapped_ paragraph\nsecond line with a**strong words** in it.\n'],
  ];
  for (const [pos, typed, want] of cases) {
    const out = serializeDoc(state.apply(state.tr.insertText(typed, pos)).doc, load);
    assert.ok([want].flat().includes(out), `"${typed}" at ${pos} gave ${JSON.stringify(out)}`);
  }
});

test('deleting a letter beside brackets does not escape them', () => {
  const text = '> [!note] Title with [[wiki link]]\n> Body text here.\n';
  const { doc, load } = loadMarkdown(text);
  const state = EditorState.create({ doc });
  const bang = doc.textContent.indexOf('!') + 2; // inside the quote's paragraph
  assert.equal(state.doc.textBetween(bang, bang + 1), '!');
  assert.equal(serializeDoc(state.apply(state.tr.delete(bang, bang + 1)).doc, load), '> [note] Title with [[wiki link]]\n> Body text here.\n');
});
