import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EditorState } from 'prosemirror-state';
import { schema } from '../src/markdown.js';
import { documentVersions } from '../src/versions.js';

// "one two three" in one paragraph: "two" runs from 5 to 8.
const TWO = { from: 5, to: 8 };

function page() {
  const doc = schema.node('doc', null, [schema.node('paragraph', null, [schema.text('one two three')])]);
  let state = EditorState.create({ doc });
  const versions = documentVersions();
  const edit = (change) => {
    const tr = change(state.tr);
    state = state.apply(tr);
    versions.advance([tr.mapping]);
  };
  return { versions, edit, text: () => state.doc.textContent };
}

// [what happens after version 0, where "two" is then, whether it is still text of version 0]
const rows = [
  ['nothing', () => {}, TWO, true],
  ['typing before it', (p) => p.edit((tr) => tr.insertText('and ', 1)), { from: 9, to: 12 }, true],
  ['typing right against both ends', (p) => { p.edit((tr) => tr.insertText('<', 5)); p.edit((tr) => tr.insertText('>', 9)); },
    { from: 6, to: 9 }, true],
  ['typing after it, then deleting before it', (p) => { p.edit((tr) => tr.insertText('!', 14)); p.edit((tr) => tr.delete(1, 5)); },
    { from: 1, to: 4 }, true],
  ['typing inside it', (p) => p.edit((tr) => tr.insertText('o', 7)), { from: 5, to: 9 }, false],
  ['deleting part of it', (p) => p.edit((tr) => tr.delete(6, 7)), { from: 5, to: 7 }, false],
  ['retyping it as it was', (p) => p.edit((tr) => tr.insertText('two', 5, 8)), TWO, false],
  ['a new document', (p) => p.versions.advance(null), TWO, false],
];

for (const [name, happen, now, kept] of rows) {
  test(`a stretch of version 0 after ${name}: ${kept ? 'kept' : 'not kept'}`, () => {
    const p = page();
    happen(p);
    assert.equal(p.versions.keptSince(now.from, now.to, 0), kept);
  });
}

test('a version the page never had, or whose changes are no longer kept, keeps nothing', () => {
  const p = page();
  p.edit((tr) => tr.insertText('x', 14));
  assert.equal(p.versions.current(), 1);
  assert.equal(p.versions.keptSince(TWO.from, TWO.to, 1), true, 'the version it is now');
  assert.equal(p.versions.keptSince(TWO.from, TWO.to, 2), false, 'a later one');
  assert.equal(p.versions.keptSince(TWO.from, TWO.to, -1), false);
  assert.equal(p.versions.keptSince(TWO.from, TWO.to, null), false);
  for (let i = 0; i < 1000; i++) p.edit((tr) => tr.insertText('x', 1));
  assert.equal(p.versions.keptSince(TWO.from + 1000, TWO.to + 1000, 0), false, 'a thousand and one changes ago');
  assert.equal(p.versions.keptSince(TWO.from + 1000, TWO.to + 1000, 1), true, 'a thousand changes ago');
});
