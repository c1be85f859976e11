// The format commands the application sends by name through window.velt.exec(name).
import { setBlockType, toggleMark, wrapIn, lift } from 'prosemirror-commands';
import { undo, redo } from 'prosemirror-history';
import { wrapInList, liftListItem } from 'prosemirror-schema-list';
import { TextSelection } from 'prosemirror-state';
import { addRowAfter, addColumnAfter, deleteRow, deleteColumn, deleteTable, isInTable } from 'prosemirror-tables';
import { schema } from './markdown.js';

const N = schema.nodes;
const M = schema.marks;

function listAround($pos) {
  for (let d = $pos.depth; d > 0; d--) {
    const node = $pos.node(d);
    if (node.type === N.bullet_list || node.type === N.ordered_list) return { node, depth: d, pos: $pos.before(d) };
  }
  return null;
}

export function listKind(list) {
  if (list.type === N.ordered_list) return 'ordered';
  return list.firstChild && list.firstChild.attrs.checked !== null ? 'task' : 'bullet';
}

function setItemsChecked(tr, listPos, kind) {
  const list = tr.doc.nodeAt(listPos);
  if (!list) return;
  list.forEach((item, offset) => {
    const checked = kind === 'task' ? (item.attrs.checked ?? false) : null;
    if (item.attrs.checked !== checked) tr.setNodeMarkup(listPos + 1 + offset, null, { ...item.attrs, checked });
  });
}

function toggleList(kind) {
  const type = kind === 'ordered' ? N.ordered_list : N.bullet_list;
  return (state, dispatch) => {
    const around = listAround(state.selection.$from);
    if (around) {
      if (listKind(around.node) === kind) return liftListItem(N.list_item)(state, dispatch);
      if (dispatch) {
        const tr = state.tr;
        const attrs = kind === 'ordered'
          ? { order: 1, tight: around.node.attrs.tight, delim: '.' }
          : { tight: around.node.attrs.tight, bullet: around.node.type === N.bullet_list ? around.node.attrs.bullet : '-' };
        tr.setNodeMarkup(around.pos, type, attrs);
        setItemsChecked(tr, around.pos, kind);
        dispatch(tr.scrollIntoView());
      }
      return true;
    }
    if (!wrapInList(type)(state)) return false;
    if (dispatch) {
      wrapInList(type)(state, (tr) => {
        const made = listAround(tr.selection.$from);
        if (made && kind === 'task') setItemsChecked(tr, made.pos, 'task');
        dispatch(tr);
      });
    }
    return true;
  };
}

function inside(state, type) {
  const { $from } = state.selection;
  for (let d = $from.depth; d > 0; d--) if ($from.node(d).type === type) return true;
  return false;
}

function toggleBlockquote(state, dispatch) {
  return inside(state, N.blockquote) ? lift(state, dispatch) : wrapIn(N.blockquote)(state, dispatch);
}

function toggleCodeBlock(state, dispatch) {
  if (state.selection.$from.parent.type === N.code_block) return setBlockType(N.paragraph)(state, dispatch);
  return setBlockType(N.code_block, { params: '', markup: '```' })(state, dispatch);
}

// Puts a block after the text block at the caret (or in place of an empty paragraph) and moves the
// caret to `caretOffset` inside it, or into a fresh paragraph after it when none follows.
function insertBlock(block, caretInside) {
  return (state, dispatch) => {
    const { $from } = state.selection;
    if (isInTable(state)) return false;
    let depth = $from.depth;
    while (depth > 0 && !$from.node(depth).isTextblock) depth--;
    if (depth === 0) return false;
    const parent = $from.node(depth);
    const replaceEmpty = parent.type === N.paragraph && parent.content.size === 0;
    const from = replaceEmpty ? $from.before(depth) : $from.after(depth);
    const to = replaceEmpty ? $from.after(depth) : from;
    const $at = state.doc.resolve(from);
    if (!$at.parent.canReplaceWith($at.index(), replaceEmpty ? $at.index() + 1 : $at.index(), block.type)) return false;
    if (dispatch) {
      const tr = state.tr.replaceWith(from, to, block);
      let caret;
      if (caretInside) caret = from + 1;
      else {
        const after = from + block.nodeSize;
        const next = tr.doc.resolve(after).nodeAfter;
        if (!next || !next.isTextblock) tr.insert(after, N.paragraph.create());
        caret = after + 1;
      }
      tr.setSelection(TextSelection.near(tr.doc.resolve(caret)));
      dispatch(tr.scrollIntoView());
    }
    return true;
  };
}

function newTable() {
  const cell = (type) => type.create();
  const row = (type) => N.table_row.create(null, [cell(type), cell(type), cell(type)]);
  return N.table.create(null, [row(N.table_header), row(N.table_cell), row(N.table_cell)]);
}

// The stretch of text around `pos` carrying the same link as the text at `pos`.
export function linkExtent(doc, pos) {
  const $pos = doc.resolve(pos);
  const parent = $pos.parent;
  const index = $pos.index();
  const probe = [parent.maybeChild(index), index > 0 ? parent.maybeChild(index - 1) : null];
  let mark = null;
  for (const node of probe) {
    const m = node && M.link.isInSet(node.marks);
    if (m) { mark = m; break; }
  }
  if (!mark) return null;
  let start = $pos.start();
  let from = -1;
  let to = -1;
  let offset = 0;
  let pending = -1;
  for (let i = 0; i < parent.childCount; i++) {
    const child = parent.child(i);
    const has = mark.isInSet(child.marks);
    const childFrom = start + offset;
    const childTo = childFrom + child.nodeSize;
    if (has) {
      if (pending < 0) pending = childFrom;
      if (childFrom <= pos && pos <= childTo) { from = pending; to = childTo; }
      else if (from >= 0 && to === childFrom) to = childTo;
    } else {
      pending = -1;
      if (from >= 0) break;
    }
    offset += child.nodeSize;
  }
  if (from < 0) return null;
  return { from, to, mark };
}

export function unlink(state, dispatch) {
  const { from, to, empty } = state.selection;
  let range = empty ? linkExtent(state.doc, from) : { from, to };
  if (!range) return false;
  if (dispatch) dispatch(state.tr.removeMark(range.from, range.to, M.link).removeStoredMark(M.link));
  return true;
}

export function setLink(href) {
  return (state, dispatch) => {
    const target = String(href ?? '').trim();
    if (!target) return unlink(state, dispatch);
    const { from, to, empty } = state.selection;
    const mark = M.link.create({ href: target });
    if (!dispatch) return true;
    const tr = state.tr;
    if (empty) {
      const range = linkExtent(state.doc, from);
      if (range) tr.removeMark(range.from, range.to, M.link).addMark(range.from, range.to, mark);
      else {
        if (!state.selection.$from.parent.inlineContent || state.selection.$from.parent.type.spec.code) return false;
        tr.insert(from, schema.text(target, [...state.selection.$from.marks().filter((m) => m.type !== M.link), mark]));
        tr.removeStoredMark(M.link);
      }
    } else {
      tr.removeMark(from, to, M.link).addMark(from, to, mark);
    }
    dispatch(tr);
    return true;
  };
}

export const commands = {
  undo,
  redo,
  paragraph: setBlockType(N.paragraph),
  h1: setBlockType(N.heading, { level: 1 }),
  h2: setBlockType(N.heading, { level: 2 }),
  h3: setBlockType(N.heading, { level: 3 }),
  h4: setBlockType(N.heading, { level: 4 }),
  bold: toggleMark(M.strong),
  italic: toggleMark(M.em),
  underline: toggleMark(M.underline),
  strike: toggleMark(M.strike),
  highlight: toggleMark(M.highlight),
  code: toggleMark(M.code),
  bulletList: toggleList('bullet'),
  orderedList: toggleList('ordered'),
  taskList: toggleList('task'),
  blockquote: toggleBlockquote,
  codeBlock: toggleCodeBlock,
  table: (state, dispatch) => insertBlock(newTable(), true)(state, dispatch),
  divider: insertBlock(N.horizontal_rule.create(), false),
  unlink,
  addRowAfter,
  addColumnAfter,
  deleteRow,
  deleteColumn,
  deleteTable,
};

// What the format bar shows for the caret or selection.
export function formatState(state) {
  const { selection, doc, storedMarks } = state;
  const { $from, from, to, empty } = selection;
  const marks = empty ? (storedMarks || $from.marks()) : null;
  const has = (type) => (empty ? !!type.isInSet(marks) : doc.rangeHasMark(from, to, type));
  let linkHref = '';
  const linkMark = empty ? M.link.isInSet($from.marks()) || M.link.isInSet(marks) : null;
  if (linkMark) linkHref = linkMark.attrs.href;
  else if (!empty) {
    doc.nodesBetween(from, to, (node) => {
      const m = !linkHref && M.link.isInSet(node.marks);
      if (m) linkHref = m.attrs.href;
    });
  }
  const list = listAround($from);
  const kind = list ? listKind(list.node) : null;
  return {
    bold: has(M.strong),
    italic: has(M.em),
    underline: has(M.underline),
    strike: has(M.strike),
    highlight: has(M.highlight),
    code: has(M.code),
    link: has(M.link),
    heading: $from.parent.type === N.heading ? $from.parent.attrs.level : 0,
    bulletList: kind === 'bullet',
    orderedList: kind === 'ordered',
    taskList: kind === 'task',
    blockquote: inside(state, N.blockquote),
    codeBlock: $from.parent.type === N.code_block,
    table: isInTable(state),
    hasSelection: !empty,
    linkHref: linkHref || '',
  };
}

// Posts "state" whenever what the format bar shows differs from what it was last told.
export function formatReporter(post) {
  let last = '';
  return (state) => {
    const current = formatState(state);
    const key = JSON.stringify(current);
    if (key === last) return;
    last = key;
    post({ type: 'state', ...current });
  };
}

// window.velt's format operations: a command by name, and the link at the caret or over the selection.
export function commandOperations(view, isReadOnly) {
  return {
    exec(name) {
      if (isReadOnly() || typeof name !== 'string' || !Object.prototype.hasOwnProperty.call(commands, name)) return false;
      return commands[name](view.state, view.dispatch, view);
    },

    setLink(href) {
      if (isReadOnly()) return false;
      return setLink(href)(view.state, view.dispatch);
    },
  };
}
