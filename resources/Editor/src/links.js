// Links while the user types: typing over a link's text keeps the link, and the text of a bare or
// angle-bracket address is its destination, so editing that text edits where it leads. Bare addresses
// are wherever a reader of the written text finds them; an address in angle brackets keeps that form
// through the states on the way from one address to another.
import { Plugin } from 'prosemirror-state';
import { Fragment } from 'prosemirror-model';
import { schema, tokenizer, tokenize, tokensToDoc, serializeNodes, angleAddress, angleHref } from './markdown.js';
import { LOADED } from './meta.js';
import { merge3 } from './source.js';

const M = schema.marks;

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
// (the link mark ends where its text ends, so a plain replacement would fall out of it). So are the keys
// that follow at the caret, as the rest of a word typed over a link's last word would fall out of it too,
// until a space ends the word.
export function replaceText(state, from, to, text) {
  const stored = from === to ? state.storedMarks : null;
  const carried = stored && M.link.isInSet(stored);
  const link = linkOver(state.doc, from, to) || (carried && /^\S+$/.test(text) ? carried : null);
  const tr = state.tr;
  if (carried && !link) tr.setStoredMarks(carried.removeFromSet(stored));
  tr.insertText(text, from, to);
  if (link && text) {
    tr.addMark(from, from + text.length, link);
    tr.setStoredMarks(link.addToSet(tr.doc.resolve(from + text.length).marks()));
  }
  return tr;
}

// The view's text input handler: typing over (part of) a link's text, and on after it, stays in the link.
export function typeOverLink(view, from, to, text) {
  const { state } = view;
  const carried = from === to && state.storedMarks && M.link.isInSet(state.storedMarks);
  if (!carried && !linkOver(state.doc, from, to)) return false;
  view.dispatch(replaceText(state, from, to, text).scrollIntoView());
  return true;
}

const linkOf = (node) => (node.isText ? M.link.isInSet(node.marks) : null);

// The bare address links of a textblock's content: where each starts and ends and where it leads.
function bareLinks(content) {
  const links = [];
  let pos = 0;
  content.forEach((child) => {
    const link = linkOf(child);
    const last = links[links.length - 1];
    if (link && link.attrs.kind === 'linkify') {
      if (last && last.mark.eq(link) && last.to === pos) last.to = pos + child.nodeSize;
      else links.push({ mark: link, from: pos, to: pos + child.nodeSize, href: link.attrs.href });
    }
    pos += child.nodeSize;
  });
  return links;
}

const sameLinks = (a, b) => a.length === b.length && a.every((l, i) => l.from === b[i].from && l.to === b[i].to && l.href === b[i].href);

// `content` with `links` for its bare address links.
function withBareLinks(content, links) {
  const out = [];
  let pos = 0;
  content.forEach((child) => {
    if (!child.isText) {
      out.push(child);
      pos += child.nodeSize;
      return;
    }
    const cuts = [0, child.nodeSize];
    for (const l of links) for (const at of [l.from - pos, l.to - pos]) if (at > 0 && at < child.nodeSize) cuts.push(at);
    cuts.sort((a, b) => a - b);
    for (let i = 0; i + 1 < cuts.length; i++) {
      if (cuts[i] === cuts[i + 1]) continue;
      const old = linkOf(child);
      let marks = old && old.attrs.kind === 'linkify' ? old.removeFromSet(child.marks) : child.marks;
      const link = links.find((l) => l.from <= pos + cuts[i] && pos + cuts[i + 1] <= l.to);
      if (link && !M.link.isInSet(marks)) marks = M.link.create({ href: link.href, kind: 'linkify' }).addToSet(marks);
      out.push(schema.text(child.text.slice(cuts[i], cuts[i + 1]), marks));
    }
    pos += child.nodeSize;
  });
  return Fragment.fromArray(out);
}

// The bare address links a reader of `block` as written finds. The writer puts a bare address down as its
// text, so the links that text makes (more of it after a letter typed at its end, less after a space) are
// written and read again until they stay the same. Null when the block is not written as its text.
function readBareLinks(block) {
  const text = block.textContent;
  const lead = /^\s*/.exec(text)[0].length;
  let content = block.content;
  let links = bareLinks(content);
  for (let round = 0; round < 3; round++) {
    let read;
    try {
      read = tokensToDoc(tokenize(serializeNodes([schema.nodes.paragraph.create(null, content)]))).firstChild;
    } catch (e) {
      return null;
    }
    if (!read || !read.isTextblock || read.textContent !== text.slice(lead).trimEnd()) return null;
    const found = bareLinks(read.content).map((l) => ({ ...l, from: l.from + lead, to: l.to + lead }));
    if (sameLinks(found, links)) return links;
    links = found;
    content = withBareLinks(block.content, found);
  }
  return null;
}

// How an address in angle brackets that led to `href` and now shows `text` is written: the change of its
// text laid onto the spelling it had, so that what the author percent-encoded stays so ("%7E" shows as
// "~"), else as the text alone would be. Null when the text is no address.
function respelled(text, href) {
  const was = /^mailto:/i.test(href) && !/^mailto:/i.test(text) ? href.slice('mailto:'.length) : href;
  return angleAddress(text, angleHref(merge3(was, tokenizer.normalizeLinkText(was), text))) || angleAddress(text);
}

// Angle-bracket address links in `block` whose text or destination changed: text typed right after one
// that a reader takes for more of the address joins it (keys typed at its end after its last word was
// deleted fall out of its mark), and its destination follows its text. One whose text reads as no address
// for now keeps its form and destination, so that the next keys can make it one again. `touched(from, to)`
// tells whether an edit reached that stretch.
function staleAngleAddresses(block, start, touched, out) {
  const children = [];
  block.forEach((child, offset) => children.push({ child, pos: start + offset }));
  for (let i = 0; i < children.length; i++) {
    const mark = linkOf(children[i].child);
    const sameLink = (k) => k < children.length && !!linkOf(children[k].child) && linkOf(children[k].child).eq(mark);
    if (!mark || mark.attrs.kind !== 'autolink' || (i > 0 && sameLink(i - 1))) continue;
    const from = children[i].pos;
    let text = '';
    let j = i;
    for (; sameLink(j); j++) text += children[j].child.text;
    let to = from + text.length;
    const next = children[j] && children[j].child;
    const tail = next && next.isText && !linkOf(next) && !next.marks.some((m) => m.type === M.code) ? /^\S*/.exec(next.text)[0] : '';
    if (tail && touched(to, to + tail.length)) {
      // Read as written: a space the address shows stands there as "%20".
      const written = respelled(text, mark.attrs.href) || text;
      const found = tokenizer.linkify.matchAtStart(written + tail);
      const joined = (found ? found.url.replace(/\*+$/, '').length : 0) - written.length;
      if (joined > 0) {
        text += tail.slice(0, joined);
        to += joined;
      }
    }
    const written = respelled(text, mark.attrs.href);
    if (!written) continue;
    const href = angleHref(written);
    if (href !== mark.attrs.href || to !== from + children.slice(i, j).reduce((n, c) => n + c.child.nodeSize, 0)) {
      out.push({ from, to, mark, href });
    }
  }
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
      const touched = (from, to) => ranges.some(([a, b]) => Math.min(a, b) <= to && Math.max(a, b) >= from);
      const { doc } = state;
      const angle = [];
      const bare = [];
      const seen = new Set();
      for (const [a, b] of ranges) {
        doc.nodesBetween(Math.max(0, Math.min(a, b)), Math.min(doc.content.size, Math.max(a, b)), (node, pos) => {
          if (!node.isTextblock) return true;
          if (seen.has(pos) || node.type.spec.code) return false;
          seen.add(pos);
          staleAngleAddresses(node, pos + 1, touched, angle);
          const now = bareLinks(node.content);
          const text = node.textContent;
          if (!now.length && !text.includes('://') && !tokenizer.linkify.test(text)) return false;
          const read = readBareLinks(node);
          if (read && !sameLinks(read, now)) bare.push({ start: pos + 1, now, read });
          return false;
        });
      }
      if (!angle.length && !bare.length) return null;
      const tr = state.tr;
      for (const f of angle) {
        tr.removeMark(f.from, f.to, M.link).addMark(f.from, f.to, M.link.create({ ...f.mark.attrs, href: f.href }));
      }
      for (const { start, now, read } of bare) {
        for (const l of now) tr.removeMark(start + l.from, start + l.to, l.mark);
        for (const l of read) tr.addMark(start + l.from, start + l.to, M.link.create({ href: l.href, kind: 'linkify' }));
      }
      // Keys that go on in a link go on in the link as it is now, the one that ends at the caret.
      const stored = state.storedMarks;
      if (stored) {
        const before = tr.doc.resolve(state.selection.from).nodeBefore;
        const link = M.link.isInSet(stored) && before && linkOf(before);
        tr.setStoredMarks(link ? link.addToSet(stored) : M.link.removeFromSet(stored));
      }
      return tr.setMeta('addToHistory', trs[trs.length - 1].getMeta('addToHistory') !== false);
    },
  });
}
