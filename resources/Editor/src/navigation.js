// Moving the caret where the browser's own movement gets stuck or changes the document: between
// table cells, and out of a code block or table that ends the page.
import { TextSelection } from 'prosemirror-state';
import { isInTable, goToNextCell, addRowAfter, CellSelection } from 'prosemirror-tables';
import { schema } from './markdown.js';

const N = schema.nodes;

// A page may end in a block the caret cannot leave downwards by itself.
function endsInTrap(doc) {
  const last = doc.lastChild;
  return !!last && (last.type === N.code_block || last.type === N.table);
}

function appendParagraph(state, dispatch) {
  if (dispatch) {
    const at = state.doc.content.size;
    const tr = state.tr.insert(at, N.paragraph.create());
    dispatch(tr.setSelection(TextSelection.create(tr.doc, at + 1)).scrollIntoView());
  }
  return true;
}

// ↓ or → at the very end of a page that ends in a code block or table: a new paragraph after it.
export function leaveLastBlock(dir) {
  return (state, dispatch, view) => {
    const { selection, doc } = state;
    if (!selection.empty || !endsInTrap(doc)) return false;
    const { $head } = selection;
    if ($head.index(0) !== doc.childCount - 1) return false;
    const atEnd = TextSelection.atEnd(doc).head === $head.pos;
    if (!atEnd && !(dir === 'down' && view && view.endOfTextblock('down') && lastLineOfLast($head))) return false;
    if (dir === 'right' && !atEnd) return false;
    return appendParagraph(state, dispatch);
  };
}

// Whether the caret's cell (or code block) is in the last row of the page's last block.
function lastLineOfLast($head) {
  for (let d = $head.depth; d > 0; d--) {
    const node = $head.node(d);
    if (node.type === N.table_row) return $head.index(d - 1) === $head.node(d - 1).childCount - 1;
  }
  return true;
}

// A click below the last block when that block is one the caret could not leave.
export function clickBelowEnd(view, event) {
  const { doc } = view.state;
  if (!endsInTrap(doc) || !view.editable) return false;
  const dom = view.nodeDOM(doc.content.size - doc.lastChild.nodeSize);
  if (!dom || typeof dom.getBoundingClientRect !== 'function') return false;
  if (event.clientY <= dom.getBoundingClientRect().bottom) return false;
  event.preventDefault();
  appendParagraph(view.state, view.dispatch);
  view.focus();
  return true;
}

// ← → ↑ ↓ at the edge of a cell go to the next cell the way the arrow points, and never leave the caret
// between cells (where typing would make a new cell).
export function moveInTable(axis, dir) {
  return (state, dispatch, view) => {
    const { selection } = state;
    if (!selection.empty || !isInTable(state) || selection instanceof CellSelection) return false;
    const edge = axis === 'horiz' ? (dir > 0 ? 'right' : 'left') : (dir > 0 ? 'down' : 'up');
    if (!view || !view.endOfTextblock(edge)) return false;
    const { $head } = selection;
    let d = $head.depth;
    while (d > 0 && $head.node(d).type.spec.tableRole !== 'cell' && $head.node(d).type.spec.tableRole !== 'header_cell') d--;
    if (d < 2) return false;
    const row = $head.node(d - 1);
    const table = $head.node(d - 2);
    const col = $head.index(d - 1);
    const rowIndex = $head.index(d - 2);
    const tableStart = $head.start(d - 2);
    const cellPos = (r, c) => {
      let pos = tableStart;
      for (let i = 0; i < r; i++) pos += table.child(i).nodeSize;
      pos += 1;
      const theRow = table.child(r);
      for (let i = 0; i < c; i++) pos += theRow.child(i).nodeSize;
      return pos;
    };
    let target = null;
    if (axis === 'horiz') {
      if (dir > 0 && col + 1 < row.childCount) target = { r: rowIndex, c: col + 1, end: false };
      else if (dir > 0 && rowIndex + 1 < table.childCount) target = { r: rowIndex + 1, c: 0, end: false };
      else if (dir < 0 && col > 0) target = { r: rowIndex, c: col - 1, end: true };
      else if (dir < 0 && rowIndex > 0) target = { r: rowIndex - 1, c: table.child(rowIndex - 1).childCount - 1, end: true };
    } else {
      const r = rowIndex + dir;
      if (r >= 0 && r < table.childCount) target = { r, c: Math.min(col, table.child(r).childCount - 1), end: dir < 0 };
    }
    if (!target) {
      // Past the table's edge: out of it, as from any other block; a table that ends the page gets a
      // new paragraph after it.
      const out = dir > 0 ? $head.after(d - 2) : $head.before(d - 2);
      const sel = TextSelection.findFrom(state.doc.resolve(out), dir, true);
      if (!sel) return dir > 0 && d - 2 === 1 ? appendParagraph(state, dispatch) : true;
      if (dispatch) dispatch(state.tr.setSelection(sel).scrollIntoView());
      return true;
    }
    if (dispatch) {
      const pos = cellPos(target.r, target.c);
      const cell = state.doc.nodeAt(pos);
      const inside = target.end ? pos + cell.nodeSize - 1 : pos + 1;
      dispatch(state.tr.setSelection(TextSelection.create(state.doc, inside)).scrollIntoView());
    }
    return true;
  };
}

// Tab: the next cell, and in the last cell a new row (its first cell). Shift+Tab: the previous cell,
// staying put in the first. Neither lets the keyboard focus leave the page from inside a table.
export function tabInTable(dir) {
  return (state, dispatch) => {
    if (!isInTable(state)) return false;
    if (goToNextCell(dir)(state, dispatch)) return true;
    if (dir < 0) return true;
    let added = null;
    addRowAfter(state, (tr) => { added = tr; });
    if (!added) return true;
    if (dispatch) {
      const next = state.apply(added);
      let moved = null;
      goToNextCell(1)(next, (tr) => { moved = tr; });
      const sel = moved ? moved.selection : next.selection;
      dispatch(added.setSelection(TextSelection.create(added.doc, sel.from, sel.to)).scrollIntoView());
    }
    return true;
  };
}
