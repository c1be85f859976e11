import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { corpus, corpusFiles } from './corpus.mjs';
import { EditorState, TextSelection } from 'prosemirror-state';
import { loadMarkdown, serializeDoc, merge3 } from '../src/source.js';
import { schema } from '../src/markdown.js';

// Words of plain text (no marks, not in code) that an edit can replace.
function plainWords(doc) {
  const words = [];
  doc.descendants((node, pos) => {
    if (node.isText && node.marks.length === 0) {
      const re = /\b[A-Za-z]{5,}\b/g;
      for (let m; (m = re.exec(node.text));) words.push({ from: pos + m.index, to: pos + m.index + m[0].length, word: m[0] });
    }
    return node.type.name !== 'code_block';
  });
  return words;
}

function edit(doc, f) {
  const state = EditorState.create({ doc });
  const tr = state.tr;
  f(tr, state);
  return tr.doc;
}

function replaceWord(doc, pick, by) {
  return edit(doc, (tr) => tr.insertText(by, pick.from, pick.to));
}

function firstText(doc, needle) {
  let found = null;
  doc.descendants((node, pos) => {
    if (found || !node.isText) return !found;
    const i = node.text.indexOf(needle);
    if (i >= 0) found = { from: pos + i, to: pos + i + needle.length };
    return false;
  });
  assert.ok(found, `"${needle}" is in the document`);
  return found;
}

describe('real-world pages', () => {
  const files = corpusFiles();

  test('open and write back without edits is byte-identical', { skip: files.length ? false : 'corpus not present' }, () => {
    assert.ok(files.length >= 50, `at least 50 pages (found ${files.length})`);
    for (const f of files) {
      const text = readFileSync(new URL(f, corpus), 'utf8');
      const { doc, load } = loadMarkdown(text);
      assert.equal(serializeDoc(doc, load), text, f);
    }
  });

  test('one word changed changes only that line, and only that word', { skip: files.length ? false : 'corpus not present' }, () => {
    let cases = 0;
    for (const f of files) {
      const text = readFileSync(new URL(f, corpus), 'utf8');
      const { doc, load } = loadMarkdown(text);
      const words = plainWords(doc);
      // First, middle and last word: top-level paragraphs, list items, quotes and table cells alike.
      for (const pick of new Set([words[0], words[words.length >> 1], words[words.length - 1]])) {
        if (!pick) continue;
        cases++;
        const out = serializeDoc(replaceWord(doc, pick, 'Zebra'), load);
        const before = text.split('\n');
        const after = out.split('\n');
        assert.equal(after.length, before.length, `${f}: line count after changing "${pick.word}"`);
        const changed = before.map((l, i) => i).filter((i) => before[i] !== after[i]);
        assert.equal(changed.length, 1, `${f}: one line differs after changing "${pick.word}"`);
        const line = before[changed[0]];
        const candidates = [...line.matchAll(new RegExp(`\\b${pick.word}\\b`, 'g'))]
          .map((m) => line.slice(0, m.index) + 'Zebra' + line.slice(m.index + pick.word.length));
        assert.ok(candidates.includes(after[changed[0]]), `${f}: "${after[changed[0]]}" is "${line}" with one word replaced`);
      }
    }
    assert.ok(cases >= 150);
  });
});

describe('Markdown the editor cannot show survives an edit elsewhere', () => {
  const cases = [
    ['setext heading', 'Title\n=====\n\nSub\n---\n\nEdit me here.\n'],
    ['reference-style links and definitions', 'See [the docs][docs] and [this].\n\nEdit me here.\n\n[docs]: https://example.com/docs "Docs"\n[this]: <./a b.md>\n'],
    ['footnotes', 'A claim.[^1]\n\nEdit me here.\n\n[^1]: The source, with *emphasis*.\n'],
    ['HTML blocks', '<div align="center">\n  <img src="x.png">\n</div>\n\nEdit me here.\n\n<!-- a comment -->\n'],
    ['inline HTML', 'Some <span class="k">kept</span> HTML and <u>underline</u>.\n\nEdit me here.\n'],
    ['unusual list markers', '+ plus item\n+ another\n\n1) paren item\n2) second\n\n* star\n\nEdit me here.\n'],
    ['loose list with odd indents', '-   wide item\n\n    continued paragraph\n-   next\n\nEdit me here.\n'],
    ['indented code and tilde fences', '    indented code\n    more\n\n~~~ python\nprint(1)\n~~~\n\nEdit me here.\n'],
    ['emphasis with underscores and escapes', '__strong__ and _em_ and \\*not em\\* and 2\\*3.\n\nEdit me here.\n'],
    ['hard breaks with two spaces', 'line one  \nline two\\\nline three\n\nEdit me here.\n'],
    ['tables with alignment and ragged pipes', '|a|b|\n|:-|-:|\n|1|2|\n| 3 | 4 |\n\nEdit me here.\n'],
    ['task lists with capital X', '- [X] done\n- [ ] open\n\nEdit me here.\n'],
    ['entities and autolinks', 'Fish &amp; chips &copy; <https://example.com> www.example.org\n\nEdit me here.\n'],
    ['CRLF line endings', 'First para\r\nwraps here.\r\n\r\nEdit me here.\r\n'],
    ['no trailing newline and extra blank lines', '\n\nLead blank lines.\n\n\n\nEdit me here.'],
    ['thematic breaks of every kind', '***\n\n___\n\n- - -\n\nEdit me here.\n'],
    ['front-matter-like rule at start', '---\ntitle: not front matter\n---\n\nEdit me here.\n'],
  ];
  for (const [name, text] of cases) {
    test(name, () => {
      const { doc, load } = loadMarkdown(text);
      assert.equal(serializeDoc(doc, load), text, 'untouched');
      const out = serializeDoc(replaceWord(doc, firstText(doc, 'Edit'), 'Changed'), load);
      assert.equal(out, text.replace('Edit me here.', 'Changed me here.'));
    });
  }
});

describe('editing keeps the author\'s style in the edited block', () => {
  test('a list item edit keeps markers, indentation and the other items', () => {
    const text = '* one\n* two is *here*\n    * nested _item_\n* three\n';
    const { doc, load } = loadMarkdown(text);
    const out = serializeDoc(replaceWord(doc, firstText(doc, 'nested'), 'inner'), load);
    assert.equal(out, '* one\n* two is *here*\n    * inner _item_\n* three\n');
  });

  test('a table cell edit keeps the table layout', () => {
    const text = '| Name   | Value |\n|--------|------:|\n| alpha  |     1 |\n| beta   |     2 |\n';
    const { doc, load } = loadMarkdown(text);
    const out = serializeDoc(replaceWord(doc, firstText(doc, 'beta'), 'gamma'), load);
    assert.equal(out, '| Name   | Value |\n|--------|------:|\n| alpha  |     1 |\n| gamma   |     2 |\n');
  });

  test('a wrapped paragraph keeps its line breaks', () => {
    const text = 'The first line\nthe second line with _style_\nthe third line.\n';
    const { doc, load } = loadMarkdown(text);
    const out = serializeDoc(replaceWord(doc, firstText(doc, 'second'), '2nd'), load);
    assert.equal(out, 'The first line\nthe 2nd line with _style_\nthe third line.\n');
  });

  test('undoing an edit gives back the original text exactly', () => {
    const text = 'Para with __bold__.\n\nOther.\n';
    const { doc, load } = loadMarkdown(text);
    const changed = replaceWord(doc, firstText(doc, 'Para'), 'Paragraph');
    const back = edit(changed, (tr) => tr.insertText('Para', 1, 10));
    assert.equal(serializeDoc(back, load), text);
  });

  test('typed characters that are Markdown syntax are escaped', () => {
    const { doc, load } = loadMarkdown('Plain.\n');
    const out = serializeDoc(edit(doc, (tr) => tr.insertText(' *not* [x]', 7)), load);
    assert.equal(out, 'Plain. \\*not\\* \\[x\\]\n');
  });
});

describe('block structure changes', () => {
  test('a new paragraph between blocks is separated by a blank line', () => {
    const text = 'First\n```\ncode\n```\n';
    const { doc, load } = loadMarkdown(text);
    const out = serializeDoc(edit(doc, (tr) => tr.insert(doc.firstChild.nodeSize, schema.nodes.paragraph.create(null, schema.text('New')))), load);
    assert.equal(out, 'First\n\nNew\n\n```\ncode\n```\n');
    const { doc: again } = loadMarkdown(out);
    assert.equal(again.childCount, 3, 'three blocks when read back');
  });

  test('splitting a paragraph keeps the first half as written', () => {
    const text = 'Keep _this_ part. Split here.\n\nNext.\n';
    const { doc, load } = loadMarkdown(text);
    const at = firstText(doc, ' Split').from;
    const out = serializeDoc(edit(doc, (tr) => { tr.delete(at, at + 1); tr.split(at); }), load);
    assert.equal(out, 'Keep _this_ part.\n\nSplit here.\n\nNext.\n');
  });

  test('deleting a block drops it with its blank line', () => {
    const text = 'One.\n\nTwo.\n\nThree.\n';
    const { doc, load } = loadMarkdown(text);
    const two = doc.child(1);
    const start = doc.child(0).nodeSize;
    const out = serializeDoc(edit(doc, (tr) => tr.delete(start, start + two.nodeSize)), load);
    assert.equal(out, 'One.\n\nThree.\n');
  });

  test('an emptied page is empty; a new page gets a final line break', () => {
    const { doc, load } = loadMarkdown('Only.\n');
    assert.equal(serializeDoc(edit(doc, (tr) => tr.delete(1, 6)), load), '');
    const blank = loadMarkdown('');
    assert.equal(serializeDoc(blank.doc, blank.load), '');
    assert.equal(serializeDoc(edit(blank.doc, (tr) => tr.insertText('Hi', 1)), blank.load), 'Hi\n');
  });

  test('a node kept from an earlier load is written as it was read', () => {
    const a = loadMarkdown('Old _one_.\n');
    const b = loadMarkdown('New.\n');
    const mixed = schema.topNodeType.create(null, [b.doc.firstChild, a.doc.firstChild]);
    assert.equal(serializeDoc(mixed, b.load), 'New.\n\nOld _one_.\n');
  });

  test('changing a paragraph into a heading keeps its inline style', () => {
    const text = 'Intro with _style_.\n';
    const { doc, load } = loadMarkdown(text);
    const out = serializeDoc(edit(doc, (tr) => tr.setBlockType(1, 2, schema.nodes.heading, { level: 2 })), load);
    assert.equal(out, '## Intro with _style_.\n');
  });
});

describe('merge3', () => {
  const rows = [
    // source, base (serializer's spelling), changed, expected
    ['- a\n- b', '* a\n* b', '* a\n* c', '- a\n- c'],
    ['_x_ y', '*x* y', '*x* z', '_x_ z'],
    ['same', 'same', 'other', 'other'],
    ['text', 'base', 'base', 'text'],
    ['a  b', 'a b', 'a b c', 'a  b c'],
    ['', '', 'new', 'new'],
  ];
  for (const [source, base, changed, expected] of rows) {
    test(`${JSON.stringify(source)} + (${JSON.stringify(base)} → ${JSON.stringify(changed)})`, () => {
      assert.equal(merge3(source, base, changed), expected);
    });
  }
});
