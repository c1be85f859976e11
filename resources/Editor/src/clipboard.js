// Paste, drop and copy: files are handed to the application (which stores them and inserts their
// links), pasted plain text is inserted as the text it is, and copied content is written as Markdown.
import { TextSelection } from 'prosemirror-state';
import { Fragment, Slice } from 'prosemirror-model';
import { schema, serializeNodes } from './markdown.js';
import { postFiles } from './files.js';

const N = schema.nodes;

// Only a paste of images alone is the application's; anything with text is pasted as text.
function pasteImages(win, post, isReadOnly, event) {
  const data = event.clipboardData;
  if (!data || isReadOnly()) return false;
  const types = Array.from(data.types || []);
  if (types.includes('text/plain') || types.includes('text/html') || types.includes('text/rtf')) return false;
  const files = Array.from(data.files || []).filter((f) => /^image\//.test(f.type || ''));
  if (!files.length) return false;
  postFiles(win, post, files, true);
  return true;
}

// Dropped files go where they were dropped.
function dropFiles(win, post, isReadOnly, view, event, moved) {
  const files = Array.from((event.dataTransfer && event.dataTransfer.files) || []);
  if (moved || !files.length) return false;
  event.preventDefault();
  if (isReadOnly()) return true;
  const at = view.posAtCoords({ left: event.clientX, top: event.clientY });
  if (at) view.dispatch(view.state.tr.setSelection(TextSelection.near(view.state.doc.resolve(at.pos))));
  postFiles(win, post, files, false);
  return true;
}

// Pasted plain text is the text it shows, never read as Markdown or HTML: a blank line parts paragraphs
// and every other line break stays a line break, except where Markdown holds one line (a heading, whose
// first paragraph's lines are joined by spaces, and a table cell, all of whose lines are). Code takes the
// text as it is before this is asked.
function plainTextSlice(text, $context) {
  const parent = $context.parent.type;
  const inCell = parent === N.table_cell || parent === N.table_header;
  const marks = $context.marks();
  const paragraphs = [];
  let lines = [];
  const endParagraph = () => {
    if (lines.length) paragraphs.push(lines);
    lines = [];
  };
  const all = text.split(/\r\n?|\n/);
  all.forEach((line, i) => {
    if (/^[ \t]*$/.test(line)) {
      endParagraph();
      return;
    }
    // White space at a line break is no text a reader keeps (and four spaces would start code).
    let kept = line;
    if (i > 0) kept = kept.replace(/^[ \t]+/, '');
    if (i < all.length - 1) kept = kept.replace(/[ \t]+$/, '');
    lines.push(kept);
  });
  endParagraph();
  if (!paragraphs.length) return Slice.empty;
  const inline = (paragraphLines, oneLine) => {
    const content = [];
    paragraphLines.forEach((line, i) => {
      if (i) content.push(oneLine ? schema.text(' ', marks) : N.hard_break.create());
      content.push(schema.text(line, marks));
    });
    return Fragment.fromArray(content);
  };
  if (inCell) return new Slice(inline(paragraphs.flat(), true), 0, 0);
  const blocks = paragraphs.map((p, i) => N.paragraph.create(null, inline(p, i === 0 && parent === N.heading)));
  return Slice.maxOpen(Fragment.fromArray(blocks));
}

function markdownOfSlice(slice) {
  try {
    const content = [];
    slice.content.forEach((n) => content.push(n));
    const blocks = content.length && content[0].isInline ? [N.paragraph.create(null, content)] : content;
    return serializeNodes(blocks).replace(/\n+$/, '');
  } catch (e) {
    return slice.content.textBetween(0, slice.content.size, '\n\n');
  }
}

export function clipboardProps(win, post, isReadOnly) {
  return {
    handlePaste: (_view, event) => pasteImages(win, post, isReadOnly, event),
    handleDrop: (view, event, _slice, moved) => dropFiles(win, post, isReadOnly, view, event, moved),
    clipboardTextParser: plainTextSlice,
    clipboardTextSerializer: markdownOfSlice,
  };
}
