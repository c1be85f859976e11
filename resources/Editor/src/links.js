// Links while the user types: typing over a link's text keeps the link, and the text of a bare or
// angle-bracket address is its destination, so editing that text edits where it leads.
import { Plugin } from 'prosemirror-state';
import { schema, tokenizer } from './markdown.js';
import { LOADED } from './meta.js';

const M = schema.marks;
// What Markdown takes for an address between angle brackets.
const AUTOLINK = /^[a-z][a-z0-9+.-]{1,31}:[^\s<>]*$|^[a-z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?(?:\.[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?)*$/i;

// Whether `text` still reads as the address it was written as: between angle brackets, or bare.
function readsAsAddress(text, kind) {
  if (kind === 'autolink') return AUTOLINK.test(text);
  const found = tokenizer.linkify.match(text);
  return !!found && found.length === 1 && found[0].index === 0 && found[0].lastIndex === text.length;
}

// The link mark that covers every character from `from` to `to`, if one does.
function linkOver(doc, from, to) {
  if (from >= to) return null;
  let mark;
  let whole = true;
  doc.nodesBetween(from, to, (node) => {
    if (!node.isInline) return true;
    const m = M.link.isInSet(node.marks);
    if (mark === undefined) mark = m || null;
    else if (!m || m !== mark) whole = false;
    return false;
  });
  return whole ? mark || null : null;
}

// Replaces from..to with `text`; when the replaced text lies inside one link, the new text is in it too
// (the link mark ends where its text ends, so a plain replacement would fall out of it).
export function replaceText(state, from, to, text) {
  const tr = state.tr.insertText(text, from, to);
  const link = linkOver(state.doc, from, to);
  if (link && text) tr.addMark(from, from + text.length, link);
  return tr;
}

// The view's text input handler: typing over (part of) a link's text stays in the link.
export function typeOverLink(view, from, to, text) {
  if (from >= to || !linkOver(view.state.doc, from, to)) return false;
  view.dispatch(replaceText(view.state, from, to, text).scrollIntoView());
  return true;
}

function hrefFor(text, old) {
  let href = text;
  if (/^mailto:/i.test(old) && !/^mailto:/i.test(text)) href = 'mailto:' + text;
  else if (/^https?:\/\//i.test(old) && /^www\./i.test(text)) href = old.slice(0, old.indexOf('//') + 2) + text;
  return tokenizer.normalizeLink(href);
}

// Address links (kind set) in `block` whose text no longer matches their destination, and the attrs
// each should have: the text's address; when the text no longer reads as one, a bare address becomes
// plain text and one in angle brackets an ordinary link to where it led.
function staleAddressLinks(block, start, out) {
  let run = null;
  const close = () => {
    if (run && run.mark.attrs.kind) {
      const { mark, from, to, text } = run;
      if (!readsAsAddress(text, mark.attrs.kind)) {
        out.push({ from, to, mark, attrs: mark.attrs.kind === 'autolink' ? { ...mark.attrs, kind: null } : null });
      } else {
        const href = hrefFor(text, mark.attrs.href);
        if (href !== mark.attrs.href) out.push({ from, to, mark, attrs: { ...mark.attrs, href } });
      }
    }
    run = null;
  };
  let pos = start;
  block.forEach((child) => {
    const m = child.isText ? M.link.isInSet(child.marks) : null;
    if (!run || m !== run.mark) {
      close();
      if (m) run = { mark: m, from: pos, to: pos, text: '' };
    }
    if (run) { run.text += child.text; run.to = pos + child.nodeSize; }
    pos += child.nodeSize;
  });
  close();
}

export function addressLinkPlugin() {
  return new Plugin({
    appendTransaction(trs, _old, state) {
      if (trs.some((t) => t.getMeta(LOADED))) return null;
      // The stretches the transactions changed, in the final document.
      const ranges = [];
      trs.forEach((t, ti) => {
        t.mapping.maps.forEach((map, mi) => {
          map.forEach((_a, _b, from, to) => {
            let a = t.mapping.slice(mi + 1).map(from, -1);
            let b = t.mapping.slice(mi + 1).map(to, 1);
            for (const later of trs.slice(ti + 1)) { a = later.mapping.map(a, -1); b = later.mapping.map(b, 1); }
            ranges.push([a, b]);
          });
        });
      });
      if (!ranges.length) return null;
      const { doc } = state;
      const stale = [];
      const seen = new Set();
      for (const [a, b] of ranges) {
        doc.nodesBetween(Math.max(0, Math.min(a, b)), Math.min(doc.content.size, Math.max(a, b)), (node, pos) => {
          if (!node.isTextblock) return true;
          if (!seen.has(pos)) { seen.add(pos); staleAddressLinks(node, pos + 1, stale); }
          return false;
        });
      }
      if (!stale.length) return null;
      const tr = state.tr;
      for (const f of stale) {
        tr.removeMark(f.from, f.to, f.mark);
        if (f.attrs) tr.addMark(f.from, f.to, M.link.create(f.attrs));
      }
      return tr.setMeta('addToHistory', trs[trs.length - 1].getMeta('addToHistory') !== false);
    },
  });
}
