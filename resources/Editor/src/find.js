// Find and replace on the page: the matches of the current query, shown as decorations, and the
// operations that search, step through and replace them.
import { Plugin, PluginKey } from 'prosemirror-state';
import { Decoration, DecorationSet } from 'prosemirror-view';
import { findMatches } from './search.js';

export const findKey = new PluginKey('velt-find');

export function findPlugin() {
  return new Plugin({
    key: findKey,
    state: {
      init: () => ({ query: '', caseSensitive: false, matches: [], current: -1 }),
      apply(tr, value, _old, state) {
        const meta = tr.getMeta(findKey);
        if (meta) {
          const next = { ...value, ...meta };
          if ('query' in meta || 'caseSensitive' in meta || meta.refresh) {
            next.matches = findMatches(state.doc, next.query, next.caseSensitive);
            if (!('current' in meta)) next.current = next.matches.length ? 0 : -1;
          }
          next.current = clampCurrent(next.current, next.matches.length);
          return next;
        }
        if (!tr.docChanged || !value.query) return value;
        const matches = findMatches(state.doc, value.query, value.caseSensitive);
        return { ...value, matches, current: clampCurrent(value.current, matches.length) };
      },
    },
    props: {
      decorations(state) {
        const { matches, current } = findKey.getState(state);
        if (!matches.length) return null;
        return DecorationSet.create(state.doc, matches.map((m, i) => Decoration.inline(m.from, m.to, {
          class: i === current ? 'velt-find velt-find-current' : 'velt-find',
        })));
      },
    },
  });
}

function clampCurrent(current, count) {
  if (!count) return -1;
  if (current < 0) return 0;
  return Math.min(current, count - 1);
}

function scrollToCurrentMatch(view) {
  const el = view.dom.querySelector('.velt-find-current');
  if (el && typeof el.scrollIntoView === 'function') el.scrollIntoView({ block: 'center', inline: 'nearest' });
}

// window.velt's find and replace.
export function findOperations(view, isReadOnly) {
  const current = () => findKey.getState(view.state);
  const setFind = (meta) => {
    view.dispatch(view.state.tr.setMeta(findKey, meta));
    scrollToCurrentMatch(view);
  };
  const step = (by) => {
    const f = current();
    if (!f.matches.length) return -1;
    setFind({ current: (f.current + by + f.matches.length) % f.matches.length });
    return current().current;
  };

  return {
    find(query, caseSensitive) {
      setFind({ query: typeof query === 'string' ? query : '', caseSensitive: caseSensitive === true });
      return current().matches.length;
    },

    findNext: () => step(1),
    findPrevious: () => step(-1),

    findStatus() {
      const f = current();
      return { count: f.matches.length, current: f.current };
    },

    replaceCurrent(replacementText) {
      const f = current();
      if (isReadOnly() || f.current < 0) return f.matches.length;
      const m = f.matches[f.current];
      const replacement = typeof replacementText === 'string' ? replacementText : '';
      const tr = view.state.tr;
      if (replacement) tr.insertText(replacement, m.from, m.to);
      else tr.delete(m.from, m.to);
      const resume = tr.mapping.map(m.to);
      const matches = findMatches(tr.doc, f.query, f.caseSensitive);
      let next = matches.findIndex((x) => x.from >= resume);
      if (next < 0) next = matches.length ? 0 : -1;
      tr.setMeta(findKey, { refresh: true, current: next });
      view.dispatch(tr);
      scrollToCurrentMatch(view);
      return current().matches.length;
    },

    replaceAll(replacementText) {
      const f = current();
      if (isReadOnly() || !f.matches.length) return 0;
      const replacement = typeof replacementText === 'string' ? replacementText : '';
      const tr = view.state.tr;
      for (let i = f.matches.length - 1; i >= 0; i--) {
        const m = f.matches[i];
        if (replacement) tr.insertText(replacement, m.from, m.to);
        else tr.delete(m.from, m.to);
      }
      tr.setMeta(findKey, { refresh: true, current: 0 });
      view.dispatch(tr);
      return f.matches.length;
    },

    clearFind() {
      view.dispatch(view.state.tr.setMeta(findKey, { query: '', matches: [], current: -1 }));
      return true;
    },
  };
}
