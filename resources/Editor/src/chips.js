// Calendar chips: the dates and times the application recognised on the page, each with a button
// that adds it to the calendar.
import { Plugin, PluginKey } from 'prosemirror-state';
import { Decoration, DecorationSet } from 'prosemirror-view';
import { findMatches } from './search.js';

export const chipKey = new PluginKey('velt-chips');

function chipDecorations(doc, marks) {
  const decos = [];
  let after = 0;
  for (const mark of marks) {
    const matches = findMatches(doc, mark.text, true);
    if (!matches.length) continue;
    const m = matches.find((x) => x.from >= after) || matches[0];
    after = m.to;
    const added = mark.added === true;
    decos.push(Decoration.inline(m.from, m.to, {
      class: added ? 'velt-chip velt-chip-added' : 'velt-chip',
      'data-chip-id': mark.id,
    }));
    decos.push(Decoration.widget(m.to, (view) => {
      const el = view.dom.ownerDocument.createElement('span');
      el.className = added ? 'velt-chip-button velt-chip-added' : 'velt-chip-button';
      el.setAttribute('data-chip-id', mark.id);
      el.setAttribute('contenteditable', 'false');
      el.setAttribute('role', 'button');
      el.title = added ? 'In your calendar' : 'Add to calendar';
      return el;
    }, { side: 1, key: `chip:${mark.id}:${added}`, ignoreSelection: true }));
  }
  return DecorationSet.create(doc, decos);
}

export function chipPlugin() {
  return new Plugin({
    key: chipKey,
    state: {
      init: () => ({ marks: [], decos: DecorationSet.empty }),
      apply(tr, value, _old, state) {
        const marks = tr.getMeta(chipKey);
        if (marks) return { marks, decos: chipDecorations(state.doc, marks) };
        if (!tr.docChanged || !value.marks.length) return value;
        // Mapped, not searched again: the application sends fresh marks after every save.
        return { marks: value.marks, decos: value.decos.map(tr.mapping, tr.doc) };
      },
    },
    props: { decorations: (state) => chipKey.getState(state).decos },
  });
}

// window.velt's chips: the dates the application found; how many it was given.
export function chipOperations(view) {
  return {
    setCalendarMarks(found) {
      const marks = Array.isArray(found)
        ? found.filter((x) => x && typeof x.id === 'string' && typeof x.text === 'string' && x.text)
          .map((x) => ({ id: x.id, text: x.text, added: x.added === true }))
        : [];
      view.dispatch(view.state.tr.setMeta(chipKey, marks));
      return marks.length;
    },
  };
}
