// The caret and the selection as the application sees them: the selected text, a passage shown and
// selected, the keyboard focus, and the caret put at a point (where files were dropped).
import { TextSelection } from 'prosemirror-state';
import { findLoosely } from './search.js';

export function caretOperations(view) {
  return {
    selectionText() {
      const { from, to } = view.state.selection;
      return view.state.doc.textBetween(from, to, '\n', '');
    },

    reveal(passage) {
      const m = findLoosely(view.state.doc, passage);
      if (!m) return 0;
      view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, m.from, m.to)).scrollIntoView());
      return 1;
    },

    focus() {
      view.focus();
      return true;
    },

    placeCaret(x, y) {
      const at = view.posAtCoords({ left: Number(x), top: Number(y) });
      let sel;
      if (at) sel = TextSelection.near(view.state.doc.resolve(at.pos));
      else {
        const rect = view.dom.getBoundingClientRect();
        sel = Number(y) > rect.bottom ? TextSelection.atEnd(view.state.doc) : null;
      }
      if (sel) view.dispatch(view.state.tr.setSelection(sel));
      return !!sel;
    },
  };
}
