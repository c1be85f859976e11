// Find and replace on the page: the matches of the current query, shown as decorations.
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
