// The page's text going in and out: the source it was loaded from (kept so that untouched blocks are
// written back as their author wrote them), setContent, setBase and flush.
import { EditorState, TextSelection } from 'prosemirror-state';
import { loadMarkdown, serializeDoc } from './source.js';
import { findKey } from './find.js';
import { chipKey } from './chips.js';
import { LOADED } from './meta.js';

// The source of the text shown: `doc` is the empty page the editor starts with, `textOf(doc)` the
// Markdown of a document made from it, `load(md)` reads a new text and gives its document.
export function pageSource() {
  const initial = loadMarkdown('');
  let load = initial.load;
  return {
    doc: initial.doc,
    textOf: (doc) => serializeDoc(doc, load),
    load(md) {
      const loaded = loadMarkdown(typeof md === 'string' ? md : '');
      load = loaded.load;
      return loaded.doc;
    },
  };
}

// Another page: a new state with no history, scrolled to the top; the find query stays. Nothing
// computed against the text before maps onto it.
function showFresh(win, view, doc, plugins, versions) {
  const find = findKey.getState(view.state);
  view.updateState(EditorState.create({ doc, plugins: plugins() }));
  versions.advance(null);
  const tr = view.state.tr.setMeta(LOADED, true).setMeta('addToHistory', false);
  if (find.query) tr.setMeta(findKey, { query: find.query, caseSensitive: find.caseSensitive });
  view.dispatch(tr);
  if (view.dom.parentNode && typeof view.dom.parentNode.scrollTo === 'function') view.dom.parentNode.scrollTo(0, 0);
  if (typeof win.scrollTo === 'function') { try { win.scrollTo(0, 0); } catch (e) { /* not in every engine */ } }
}

// The same page read again: its text replaced in place, the selection kept where it still fits.
function replaceText(view, doc, undoable) {
  const { from, to } = view.state.selection;
  const tr = view.state.tr.replaceWith(0, view.state.doc.content.size, doc.content);
  tr.setMeta(LOADED, true).setMeta('addToHistory', undoable !== false);
  const size = tr.doc.content.size;
  try {
    tr.setSelection(TextSelection.between(tr.doc.resolve(Math.min(from, size)), tr.doc.resolve(Math.min(to, size))));
  } catch (e) {
    tr.setSelection(TextSelection.atStart(tr.doc));
  }
  tr.setMeta(chipKey, []);
  view.dispatch(tr);
}

// window.velt's operations on the whole text. `plugins()` makes the plugins of a new state.
export function contentOperations({ win, view, source, changes, versions, plugins }) {
  // Relative references (a page's attachments) resolve against the page's folder.
  const pointBaseAt = (base) => {
    const baseEl = win.document.querySelector('base');
    if (baseEl && typeof base === 'string' && base) baseEl.href = base;
  };

  return {
    setContent(md, base, fresh, undoable) {
      changes.postNow(view);
      pointBaseAt(base);
      const doc = source.load(md);
      if (fresh !== false) showFresh(win, view, doc, plugins, versions);
      else replaceText(view, doc, undoable);
      changes.settle(view);
      // The version of the text set: a later change made on top of it carries a higher one, while typing
      // the change above posted just now carries a lower one.
      return versions.current();
    },

    // The open page's folder moved.
    setBase(base) {
      pointBaseAt(base);
      return true;
    },

    flush() {
      changes.postNow(view);
      return true;
    },
  };
}
