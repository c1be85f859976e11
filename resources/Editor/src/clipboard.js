// Paste, drop and copy: files are handed to the application (which stores them and inserts their
// links), pasted text is read as Markdown, and copied content is written as Markdown.
import { TextSelection } from 'prosemirror-state';
import { Slice } from 'prosemirror-model';
import { schema, parseMarkdown, serializeNodes } from './markdown.js';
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

function textAsMarkdown(text, $context, plain) {
  if (plain || $context.parent.type.spec.code) return null;
  return Slice.maxOpen(parseMarkdown(text).content);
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
    clipboardTextParser: textAsMarkdown,
    clipboardTextSerializer: markdownOfSlice,
  };
}
