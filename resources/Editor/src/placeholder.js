// The hint shown on an empty page.
import { Plugin, PluginKey } from 'prosemirror-state';
import { Decoration, DecorationSet } from 'prosemirror-view';

export const placeholderKey = new PluginKey('velt-placeholder');

export function placeholderPlugin() {
  return new Plugin({
    key: placeholderKey,
    state: {
      init: () => 'Start writing…',
      apply: (tr, value) => { const t = tr.getMeta(placeholderKey); return typeof t === 'string' ? t : value; },
    },
    props: {
      decorations(state) {
        const { doc } = state;
        const first = doc.firstChild;
        if (doc.childCount !== 1 || !first.isTextblock || first.content.size > 0) return null;
        const text = placeholderKey.getState(state);
        if (!text) return null;
        return DecorationSet.create(doc, [Decoration.node(0, first.nodeSize, { class: 'velt-empty', 'data-placeholder': text })]);
      },
    },
  });
}
