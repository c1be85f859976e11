// What the application adds to the page: Markdown at the caret or at the end (a transcript, an
// answer), links and images of stored attachments. None of it counts as the user's typing.
import { Fragment, Slice } from 'prosemirror-model';
import { schema, parseMarkdown } from './markdown.js';
import { BY_API } from './meta.js';

const N = schema.nodes;
const M = schema.marks;

// The blocks of `md`, or nothing when it holds no content.
function parseBlocks(md) {
  const parsed = parseMarkdown(typeof md === 'string' ? md : '');
  const first = parsed.firstChild;
  if (parsed.childCount === 1 && first.type === N.paragraph && first.content.size === 0) return null;
  return parsed;
}

// Inline Markdown keeps the spaces around it, which the paragraph parse trims; blocks stay blocks. A text
// that ends in a line break is a line of its own (a link or a question added from the panel), never run on
// from the caret's last word.
function sliceOf(md, parsed) {
  const first = parsed.firstChild;
  if (parsed.childCount !== 1 || first.type !== N.paragraph || /\n[ \t]*$/.test(md)) return new Slice(parsed.content, 0, 0);
  const lead = /^[ \t]*/.exec(md)[0];
  const trail = /[ \t]*$/.exec(md)[0];
  let content = first.content;
  if (lead) content = Fragment.from(schema.text(lead)).append(content);
  if (trail) content = content.append(Fragment.from(schema.text(trail)));
  return new Slice(content, 0, 0);
}

// Blocks dropped at a caret that stands at the start or the end of a top-level line go before or after that
// line whole: replacing the selection there would split it and leave an empty half (an empty "## " above an
// answer inserted at a heading's start). Anywhere else the selection is replaced as usual.
function insertBlocksBeside(state, slice) {
  const { $from, empty } = state.selection;
  const first = slice.content.firstChild;
  if (!empty || !first || !first.isBlock || $from.depth !== 1 || !$from.parent.isTextblock) return null;
  if ($from.parent.content.size === 0) return null;
  if ($from.parentOffset === 0) return state.tr.insert($from.before(), slice.content);
  if ($from.parentOffset === $from.parent.content.size) return state.tr.insert($from.after(), slice.content);
  return null;
}

// Adds `content` after the last block, or in place of an empty last paragraph.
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

export function insertOperations(view, isReadOnly) {
  const apply = (tr) => view.dispatch(tr.setMeta(BY_API, true));

  return {
    insertMarkdown(md) {
      if (isReadOnly()) return false;
      const parsed = parseBlocks(md);
      if (!parsed) return false;
      const slice = sliceOf(md, parsed);
      const tr = insertBlocksBeside(view.state, slice) ?? view.state.tr.replaceSelection(slice);
      apply(tr.scrollIntoView());
      return true;
    },

    appendMarkdown(md) {
      if (isReadOnly()) return false;
      const parsed = parseBlocks(md);
      if (!parsed) return false;
      apply(appendBlocks(view.state, parsed.content));
      return true;
    },

    appendLink(prefix, linkText, href) {
      if (isReadOnly()) return false;
      const target = String(href ?? '');
      const label = String(linkText ?? '') || target;
      const content = [];
      if (prefix) content.push(schema.text(String(prefix)));
      if (label) content.push(schema.text(label, target ? [M.link.create({ href: target })] : []));
      if (!content.length) return false;
      apply(appendBlocks(view.state, [N.paragraph.create(null, content)]));
      return true;
    },

    insertLink(linkText, href) {
      if (isReadOnly()) return false;
      const target = String(href ?? '');
      const label = String(linkText ?? '') || target;
      if (!label) return false;
      const { $from } = view.state.selection;
      if ($from.parent.type.spec.code) {
        apply(view.state.tr.insertText(label));
        return true;
      }
      const marks = $from.marks().filter((m) => m.type !== M.link);
      const node = schema.text(label, target ? [...marks, M.link.create({ href: target })] : marks);
      apply(view.state.tr.replaceSelectionWith(node, false).removeStoredMark(M.link).scrollIntoView());
      return true;
    },

    insertImage(src, alt) {
      if (isReadOnly() || !src) return false;
      const node = N.image.create({ src: String(src), alt: alt ? String(alt) : null });
      apply(view.state.tr.replaceSelectionWith(node).scrollIntoView());
      return true;
    },
  };
}
