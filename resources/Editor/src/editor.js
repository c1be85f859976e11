// The editor page: one ProseMirror view over the open page, put together from the feature modules,
// and the window.velt operations the application calls (see bridge.js for the channel).
import { EditorState } from 'prosemirror-state';
import { EditorView } from 'prosemirror-view';
import { history } from 'prosemirror-history';
import { dropCursor } from 'prosemirror-dropcursor';
import { gapCursor } from 'prosemirror-gapcursor';
import { tableEditing } from 'prosemirror-tables';
import { keyPlugins } from './keys.js';
import { changePoster } from './changes.js';
import { documentVersions } from './versions.js';
import { pageSource, contentOperations } from './content.js';
import { formatReporter, commandOperations } from './commands.js';
import { pointerProps } from './pointer.js';
import { clipboardProps } from './clipboard.js';
import { insertOperations } from './insert.js';
import { caretOperations } from './caret.js';
import { findPlugin, findOperations } from './find.js';
import { chipPlugin, chipOperations } from './chips.js';
import { placeholderPlugin } from './placeholder.js';
import { readOnlyMode, appearanceOperations } from './appearance.js';
import { addressLinkPlugin, typeOverLink } from './links.js';

export function createEditor(win, mount, post) {
  const root = win.document.documentElement;
  const source = pageSource();
  const versions = documentVersions();
  const changes = changePoster(win, post, source.textOf, versions);
  const reportFormat = formatReporter(post);
  const mode = readOnlyMode(root);
  const { isReadOnly } = mode;
  const plugins = () => [
    ...keyPlugins(post), history(), dropCursor(), gapCursor(), tableEditing(),
    findPlugin(versions), chipPlugin(), placeholderPlugin(), addressLinkPlugin(),
  ];
  const pointer = pointerProps(win, post, isReadOnly);

  const view = new EditorView(mount, {
    state: EditorState.create({ doc: source.doc, plugins: plugins() }),
    editable: () => !isReadOnly(),
    attributes: { class: 'velt-doc', spellcheck: 'true' },
    dispatchTransaction(tr) {
      const { state, transactions } = this.state.applyTransaction(tr);
      this.updateState(state);
      const edits = transactions.filter((t) => t.docChanged);
      if (edits.length) versions.advance(edits.map((t) => t.mapping));
      changes.edited(this, tr);
      reportFormat(this.state);
    },
    handleTextInput: typeOverLink,
    handleDOMEvents: {
      ...pointer.handleDOMEvents,
      blur(v) {
        changes.postNow(v);
        post({ type: 'blur' });
        return false;
      },
    },
    ...clipboardProps(win, post, isReadOnly),
  });

  const api = {
    ...contentOperations({ win, view, source, changes, versions, plugins }),
    ...insertOperations(view, isReadOnly),
    ...commandOperations(view, isReadOnly),
    ...caretOperations(view),
    ...pointer.operations,
    ...findOperations(view, isReadOnly, versions),
    ...chipOperations(view),
    ...appearanceOperations(view, root),
    ...mode.operations(view),
  };
  return { api, view };
}
