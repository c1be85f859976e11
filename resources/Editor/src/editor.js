// The editor page: one ProseMirror view over the open page, the window.velt operations the
// application calls, and the messages the page posts back (see bridge.js for the channel).
import { EditorState, TextSelection } from 'prosemirror-state';
import { EditorView } from 'prosemirror-view';
import { Fragment, Slice } from 'prosemirror-model';
import { keymap } from 'prosemirror-keymap';
import { history } from 'prosemirror-history';
import {
  baseKeymap, chainCommands, newlineInCode, createParagraphNear, liftEmptyBlock, splitBlock, exitCode,
} from 'prosemirror-commands';
import { inputRules, wrappingInputRule, textblockTypeInputRule } from 'prosemirror-inputrules';
import { splitListItem, sinkListItem, liftListItem } from 'prosemirror-schema-list';
import { dropCursor } from 'prosemirror-dropcursor';
import { gapCursor } from 'prosemirror-gapcursor';
import { tableEditing } from 'prosemirror-tables';
import { schema, parseMarkdown, serializeNodes } from './markdown.js';
import { loadMarkdown, serializeDoc } from './source.js';
import { commands, formatState, setLink as setLinkCommand, linkExtent } from './commands.js';
import { findMatches, findLoosely } from './search.js';
import { findKey, findPlugin } from './find.js';
import { chipKey, chipPlugin } from './chips.js';
import { placeholderKey, placeholderPlugin } from './placeholder.js';
import { postFiles } from './files.js';
import { addressLinkPlugin, typeOverLink } from './links.js';
import { LOADED, BY_API } from './meta.js';
import { moveInTable, tabInTable, leaveLastBlock, clickBelowEnd } from './navigation.js';

const N = schema.nodes;
const M = schema.marks;
// A change is posted once typing pauses this long, and during a long burst at least this often: what
// the application has not been handed is lost when the web process ends before the application does.
const CHANGE_DELAY = 250;
const CHANGE_MAX_WAIT = 1500;

// ---- input rules and keys -------------------------------------------------------------------------

function rules() {
  return inputRules({
    rules: [
      wrappingInputRule(/^\s*>\s$/, N.blockquote),
      wrappingInputRule(/^\s*([-+*])\s$/, N.bullet_list, (m) => ({ bullet: m[1] })),
      wrappingInputRule(/^(\d+)([.)])\s$/, N.ordered_list, (m) => ({ order: +m[1], delim: m[2] }),
        (m, node) => node.childCount + node.attrs.order === +m[1]),
      textblockTypeInputRule(/^```([^\s`]*)\s$/, N.code_block, (m) => ({ params: m[1] || '', markup: '```' })),
      textblockTypeInputRule(/^(#{1,6})\s$/, N.heading, (m) => ({ level: m[1].length })),
    ],
  });
}

function exec(name) {
  return commands[name];
}

// ---- the editor -----------------------------------------------------------------------------------

export function createEditor(win, mount, post) {
  const doc = win.document;
  const initial = loadMarkdown('');
  let load = initial.load;
  let posted = '';
  let changeTimer = null;
  let unpostedSince = null;
  let readOnly = false;
  let lastState = '';
  let view;

  const text = () => serializeDoc(view.state.doc, load);

  function postChange() {
    if (changeTimer !== null) {
      win.clearTimeout(changeTimer);
      changeTimer = null;
    }
    unpostedSince = null;
    const markdown = text();
    if (markdown === posted) return false;
    posted = markdown;
    post({ type: 'change', markdown });
    return true;
  }

  function scheduleChange() {
    const now = win.Date.now();
    if (unpostedSince === null) unpostedSince = now;
    const delay = Math.max(0, Math.min(CHANGE_DELAY, unpostedSince + CHANGE_MAX_WAIT - now));
    if (changeTimer !== null) win.clearTimeout(changeTimer);
    changeTimer = win.setTimeout(() => { changeTimer = null; postChange(); }, delay);
  }

  function reportState() {
    const state = formatState(view.state);
    const key = JSON.stringify(state);
    if (key === lastState) return;
    lastState = key;
    post({ type: 'state', ...state });
  }

  const baseEnter = chainCommands(newlineInCode, createParagraphNear, liftEmptyBlock, splitBlock);
  function enter(state, dispatch, v) {
    const parent = state.selection.$from.parent;
    const endsParagraph = parent.isTextblock && !parent.type.spec.code && parent.content.size > 0;
    const done = splitListItem(N.list_item)(state, dispatch) || baseEnter(state, dispatch, v);
    if (done && dispatch && endsParagraph) post({ type: 'paragraphEnd' });
    return done;
  }

  const hardBreak = chainCommands(exitCode, (state, dispatch) => {
    if (dispatch) dispatch(state.tr.replaceSelectionWith(N.hard_break.create()).scrollIntoView());
    return true;
  });

  const keys = keymap({
    Enter: enter,
    'Shift-Enter': hardBreak,
    'Mod-Enter': hardBreak,
    'Mod-z': exec('undo'),
    'Shift-Mod-z': exec('redo'),
    'Mod-y': exec('redo'),
    'Mod-b': exec('bold'),
    'Mod-i': exec('italic'),
    'Mod-u': exec('underline'),
    'Shift-Mod-s': exec('strike'),
    'Shift-Mod-h': exec('highlight'),
    'Mod-e': exec('code'),
    'Shift-Mod-8': exec('bulletList'),
    'Shift-Mod-7': exec('orderedList'),
    'Shift-Mod-9': exec('taskList'),
    'Shift-Mod-b': exec('blockquote'),
    'Mod-Alt-c': exec('codeBlock'),
    'Mod-Alt-0': exec('paragraph'),
    'Mod-Alt-1': exec('h1'),
    'Mod-Alt-2': exec('h2'),
    'Mod-Alt-3': exec('h3'),
    'Mod-Alt-4': exec('h4'),
    Tab: chainCommands(tabInTable(1), sinkListItem(N.list_item)),
    'Shift-Tab': chainCommands(tabInTable(-1), liftListItem(N.list_item)),
    ArrowLeft: moveInTable('horiz', -1),
    ArrowRight: chainCommands(moveInTable('horiz', 1), leaveLastBlock('right')),
    ArrowUp: moveInTable('vert', -1),
    ArrowDown: chainCommands(moveInTable('vert', 1), leaveLastBlock('down')),
  });

  function plugins() {
    return [
      rules(), keys, keymap(baseKeymap), history(), dropCursor(), gapCursor(), tableEditing(),
      findPlugin(), chipPlugin(), placeholderPlugin(), addressLinkPlugin(),
    ];
  }

  const handleFiles = (files, images) => postFiles(win, post, files, images);

  function openLinkFromEvent(event, pos) {
    const a = event.target && event.target.closest ? event.target.closest('a[href]') : null;
    if (!a) return false;
    if (!readOnly && !event.ctrlKey && !event.metaKey) return false;
    const range = pos != null ? linkExtent(view.state.doc, pos) : null;
    const href = range ? range.mark.attrs.href : a.getAttribute('href');
    if (href) post({ type: 'openLink', href });
    return true;
  }

  view = new EditorView(mount, {
    state: EditorState.create({ doc: initial.doc, plugins: plugins() }),
    editable: () => !readOnly,
    attributes: { class: 'velt-doc', spellcheck: 'true' },
    dispatchTransaction(tr) {
      view.updateState(view.state.apply(tr));
      if (tr.docChanged && !tr.getMeta(LOADED)) {
        scheduleChange();
        if (!tr.getMeta(BY_API)) post({ type: 'typing' });
      }
      reportState();
    },
    handleTextInput: typeOverLink,
    handleClick(v, pos, event) {
      return openLinkFromEvent(event, pos);
    },
    handleDOMEvents: {
      mousedown(v, event) {
        const target = event.target;
        if (!target || !target.closest) return false;
        if (target === v.dom && clickBelowEnd(v, event)) return true;
        const chip = target.closest('.velt-chip-button');
        if (chip) {
          event.preventDefault();
          post({ type: 'calendar', id: chip.getAttribute('data-chip-id') });
          return true;
        }
        const box = target.closest('.velt-task-box');
        if (box) {
          event.preventDefault();
          if (readOnly) return true;
          const pos = taskItemAt(v, box);
          const item = pos >= 0 ? v.state.doc.nodeAt(pos) : null;
          if (item && item.attrs.checked !== null) {
            v.dispatch(v.state.tr.setNodeMarkup(pos, null, { ...item.attrs, checked: !item.attrs.checked }));
          }
          return true;
        }
        return false;
      },
      click(v, event) {
        // Links never navigate the editor away; opening goes through the application.
        if (event.target && event.target.closest && event.target.closest('a[href]')) event.preventDefault();
        return false;
      },
      auxclick(v, event) {
        if (event.target && event.target.closest && event.target.closest('a[href]')) event.preventDefault();
        return false;
      },
      blur() {
        postChange();
        post({ type: 'blur' });
        return false;
      },
    },
    handlePaste(v, event) {
      const data = event.clipboardData;
      if (!data || readOnly) return false;
      const types = Array.from(data.types || []);
      if (types.includes('text/plain') || types.includes('text/html') || types.includes('text/rtf')) return false;
      const files = Array.from(data.files || []).filter((f) => /^image\//.test(f.type || ''));
      if (!files.length) return false;
      handleFiles(files, true);
      return true;
    },
    handleDrop(v, event, _slice, moved) {
      const files = Array.from((event.dataTransfer && event.dataTransfer.files) || []);
      if (moved || !files.length) return false;
      event.preventDefault();
      if (readOnly) return true;
      const at = v.posAtCoords({ left: event.clientX, top: event.clientY });
      if (at) v.dispatch(v.state.tr.setSelection(TextSelection.near(v.state.doc.resolve(at.pos))));
      handleFiles(files, false);
      return true;
    },
    clipboardTextParser(textIn, $context, plain) {
      if (plain || $context.parent.type.spec.code) return null;
      const parsed = parseMarkdown(textIn);
      return Slice.maxOpen(parsed.content);
    },
    clipboardTextSerializer(slice) {
      try {
        const content = [];
        slice.content.forEach((n) => content.push(n));
        const blocks = content.length && content[0].isInline ? [N.paragraph.create(null, content)] : content;
        return serializeNodes(blocks).replace(/\n+$/, '');
      } catch (e) {
        return slice.content.textBetween(0, slice.content.size, '\n\n');
      }
    },
  });

  function dispatchApi(tr) {
    view.dispatch(tr.setMeta(BY_API, true));
  }

  function currentFind() {
    return findKey.getState(view.state);
  }

  function scrollToCurrentMatch() {
    const el = view.dom.querySelector('.velt-find-current');
    if (el && typeof el.scrollIntoView === 'function') el.scrollIntoView({ block: 'center', inline: 'nearest' });
  }

  function setFind(meta) {
    view.dispatch(view.state.tr.setMeta(findKey, meta));
    scrollToCurrentMatch();
  }

  function parseBlocks(md) {
    const parsed = parseMarkdown(typeof md === 'string' ? md : '');
    const first = parsed.firstChild;
    if (parsed.childCount === 1 && first.type === N.paragraph && first.content.size === 0) return null;
    return parsed;
  }

  const root = doc.documentElement;

  const api = {
    setContent(md, base, fresh, undoable) {
      postChange();
      const baseEl = doc.querySelector('base');
      if (baseEl && typeof base === 'string' && base) baseEl.href = base;
      const loaded = loadMarkdown(typeof md === 'string' ? md : '');
      load = loaded.load;
      const find = currentFind();
      if (fresh !== false) {
        const state = EditorState.create({ doc: loaded.doc, plugins: plugins() });
        view.updateState(state);
        const tr = view.state.tr.setMeta(LOADED, true).setMeta('addToHistory', false);
        if (find.query) tr.setMeta(findKey, { query: find.query, caseSensitive: find.caseSensitive });
        view.dispatch(tr);
        if (view.dom.parentNode && typeof view.dom.parentNode.scrollTo === 'function') view.dom.parentNode.scrollTo(0, 0);
        if (typeof win.scrollTo === 'function') { try { win.scrollTo(0, 0); } catch (e) { /* not in every engine */ } }
      } else {
        const { from, to } = view.state.selection;
        const tr = view.state.tr.replaceWith(0, view.state.doc.content.size, loaded.doc.content);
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
      // What was loaded is what the application holds: nothing to post until the user edits.
      posted = text();
      return true;
    },

    flush() {
      postChange();
      return true;
    },

    insertMarkdown(md) {
      if (readOnly) return false;
      const parsed = parseBlocks(md);
      if (!parsed) return false;
      const first = parsed.firstChild;
      let slice;
      if (parsed.childCount === 1 && first.type === N.paragraph) {
        // Inline Markdown keeps the spaces around it, which the paragraph parse trims.
        const lead = /^[ \t]*/.exec(md)[0];
        const trail = /[ \t]*$/.exec(md)[0];
        let content = first.content;
        if (lead) content = Fragment.from(schema.text(lead)).append(content);
        if (trail) content = content.append(Fragment.from(schema.text(trail)));
        slice = new Slice(content, 0, 0);
      } else {
        slice = new Slice(parsed.content, 0, 0);
      }
      const tr = view.state.tr.replaceSelection(slice).scrollIntoView();
      dispatchApi(tr);
      return true;
    },

    appendMarkdown(md) {
      if (readOnly) return false;
      const parsed = parseBlocks(md);
      if (!parsed) return false;
      dispatchApi(appendBlocks(view.state, parsed.content));
      return true;
    },

    appendLink(prefix, linkText, href) {
      if (readOnly) return false;
      const target = String(href ?? '');
      const label = String(linkText ?? '') || target;
      const content = [];
      if (prefix) content.push(schema.text(String(prefix)));
      if (label) content.push(schema.text(label, target ? [M.link.create({ href: target })] : []));
      if (!content.length) return false;
      dispatchApi(appendBlocks(view.state, [N.paragraph.create(null, content)]));
      return true;
    },

    insertLink(linkText, href) {
      if (readOnly) return false;
      const target = String(href ?? '');
      const label = String(linkText ?? '') || target;
      if (!label) return false;
      const { $from } = view.state.selection;
      if ($from.parent.type.spec.code) {
        dispatchApi(view.state.tr.insertText(label));
        return true;
      }
      const marks = $from.marks().filter((m) => m.type !== M.link);
      const node = schema.text(label, target ? [...marks, M.link.create({ href: target })] : marks);
      const tr = view.state.tr.replaceSelectionWith(node, false).removeStoredMark(M.link).scrollIntoView();
      dispatchApi(tr);
      return true;
    },

    insertImage(src, alt) {
      if (readOnly || !src) return false;
      const node = N.image.create({ src: String(src), alt: alt ? String(alt) : null });
      dispatchApi(view.state.tr.replaceSelectionWith(node).scrollIntoView());
      return true;
    },

    setLink(href) {
      if (readOnly) return false;
      return setLinkCommand(href)(view.state, view.dispatch);
    },

    exec(name) {
      if (readOnly || typeof name !== 'string' || !Object.prototype.hasOwnProperty.call(commands, name)) return false;
      return commands[name](view.state, view.dispatch, view);
    },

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

    setTheme(colours) {
      if (!colours || typeof colours !== 'object') return false;
      for (const key of ['text', 'muted', 'accent', 'heading']) {
        const value = colours[key];
        if (typeof value === 'string' && /^#[0-9a-fA-F]{3,8}$/.test(value)) root.style.setProperty(`--velt-${key}`, value);
      }
      return true;
    },

    setPlaceholder(hint, room) {
      const px = Number(room);
      root.style.setProperty('--velt-placeholder-room', `${Number.isFinite(px) && px > 0 ? px : 0}px`);
      view.dispatch(view.state.tr.setMeta(placeholderKey, typeof hint === 'string' ? hint : ''));
      return true;
    },

    setFontScale(factor) {
      let scale = Number(factor);
      if (!Number.isFinite(scale) || scale <= 0) scale = 1;
      scale = Math.min(Math.max(scale, 0.5), 4);
      root.style.setProperty('--velt-font-scale', String(scale));
      return true;
    },

    setCalendarMarks(found) {
      const marks = Array.isArray(found)
        ? found.filter((x) => x && typeof x.id === 'string' && typeof x.text === 'string' && x.text)
          .map((x) => ({ id: x.id, text: x.text, added: x.added === true }))
        : [];
      view.dispatch(view.state.tr.setMeta(chipKey, marks));
      return marks.length;
    },

    setReadOnly(flag) {
      readOnly = flag === true;
      view.setProps({ editable: () => !readOnly });
      root.classList.toggle('velt-read-only', readOnly);
      return readOnly;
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

    find(query, caseSensitive) {
      setFind({ query: typeof query === 'string' ? query : '', caseSensitive: caseSensitive === true });
      return currentFind().matches.length;
    },

    findNext() {
      const f = currentFind();
      if (!f.matches.length) return -1;
      setFind({ current: (f.current + 1) % f.matches.length });
      return currentFind().current;
    },

    findPrevious() {
      const f = currentFind();
      if (!f.matches.length) return -1;
      setFind({ current: (f.current - 1 + f.matches.length) % f.matches.length });
      return currentFind().current;
    },

    findStatus() {
      const f = currentFind();
      return { count: f.matches.length, current: f.current };
    },

    replaceCurrent(replacementText) {
      const f = currentFind();
      if (readOnly || f.current < 0) return f.matches.length;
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
      scrollToCurrentMatch();
      return currentFind().matches.length;
    },

    replaceAll(replacementText) {
      const f = currentFind();
      if (readOnly || !f.matches.length) return 0;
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

  return { api, view, markdown: text };
}

// The list item whose box is `el`.
function taskItemAt(view, el) {
  let p;
  try {
    p = view.posAtDOM(el, 0);
  } catch (e) {
    return -1;
  }
  const direct = view.state.doc.nodeAt(p);
  if (direct && direct.type === N.list_item) return p;
  const $p = view.state.doc.resolve(p);
  for (let d = $p.depth; d > 0; d--) if ($p.node(d).type === N.list_item) return $p.before(d);
  return -1;
}

function appendBlocks(state, content) {
  const { doc } = state;
  const last = doc.lastChild;
  const tr = state.tr;
  if (last && last.type === N.paragraph && last.content.size === 0) {
    tr.replaceWith(doc.content.size - last.nodeSize, doc.content.size, content);
  } else {
    tr.insert(doc.content.size, content);
  }
  return tr;
}

