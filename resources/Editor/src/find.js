// Find and replace on the page: the matches of the current query, shown as decorations, and the
// operations that search, step through and replace them.
import { Plugin, PluginKey } from 'prosemirror-state';
import { Decoration, DecorationSet } from 'prosemirror-view';
import { findMatches } from './search.js';

export const findKey = new PluginKey('velt-find');

// `movedAt` is the version whose edit made another match the current one (by changing the one that
// was); 0 while the current match is the one a find operation chose, carried along through the edits.
export function findPlugin(versions) {
  return new Plugin({
    key: findKey,
    state: {
      init: () => ({ query: '', caseSensitive: false, matches: [], current: -1, movedAt: 0 }),
      apply(tr, value, _old, state) {
        const meta = tr.getMeta(findKey);
        if (meta) {
          const next = { ...value, ...meta, movedAt: 0 };
          if ('query' in meta || 'caseSensitive' in meta || meta.refresh) {
            next.matches = findMatches(state.doc, next.query, next.caseSensitive);
            if (!('current' in meta)) next.current = next.matches.length ? 0 : -1;
          }
          next.current = clampCurrent(next.current, next.matches.length);
          return next;
        }
        if (!tr.docChanged || !value.query) return value;
        const matches = findMatches(state.doc, value.query, value.caseSensitive);
        const followed = followCurrent(value, matches, tr.mapping);
        if (followed >= 0) return { ...value, matches, current: followed };
        return { ...value, matches, current: clampCurrent(value.current, matches.length), movedAt: versions.next() };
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

// Where an edit moved the current match, or -1 when there was none or the edit changed it.
function followCurrent(value, matches, mapping) {
  const was = value.matches[value.current];
  if (!was) return -1;
  const from = mapping.map(was.from, 1);
  const to = mapping.map(was.to, -1);
  return matches.findIndex((m) => m.from === from && m.to === to);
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

// window.velt's find and replace. A replacement of the current match names the version of the text the
// application last heard of: the match that was current then is replaced only while it still is, untouched
// by any change since (typing elsewhere moves it, and it is replaced where it went); otherwise nothing is.
export function findOperations(view, isReadOnly, versions) {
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

    replaceCurrent(replacementText, version) {
      const f = current();
      if (isReadOnly() || f.current < 0) return f.matches.length;
      const m = f.matches[f.current];
      if (version !== undefined && (f.movedAt > version || !versions.keptSince(m.from, m.to, version))) {
        return f.matches.length;
      }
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
