// Text search over the document's text blocks: find, reveal, calendar chips.
// A match never crosses a block boundary; an inline leaf (image, inline HTML) counts as one character
// that no text matches, so match offsets map straight onto document positions.

const LEAF = '\ufffc';

export function textblocks(doc) {
  const blocks = [];
  doc.descendants((node, pos) => {
    if (!node.isTextblock) return true;
    let text = '';
    node.forEach((child) => { text += child.isText ? child.text : LEAF; });
    blocks.push({ text, start: pos + 1 });
    return false;
  });
  return blocks;
}

function escapeRegExp(s) {
  return s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

// Every match of `query` as {from, to} document ranges, in document order.
export function findMatches(doc, query, caseSensitive) {
  if (typeof query !== 'string' || query === '') return [];
  let re;
  try {
    re = new RegExp(escapeRegExp(query), caseSensitive ? 'gu' : 'giu');
  } catch (e) {
    re = new RegExp(escapeRegExp(query), caseSensitive ? 'g' : 'gi');
  }
  const out = [];
  for (const b of textblocks(doc)) {
    re.lastIndex = 0;
    for (let m; (m = re.exec(b.text));) {
      if (m[0].length === 0) { re.lastIndex++; continue; }
      out.push({ from: b.start + m.index, to: b.start + m.index + m[0].length });
    }
  }
  return out;
}

// The first place where `text` appears, ignoring case and treating any run of white space alike.
export function findLoosely(doc, text) {
  const words = String(text ?? '').trim().split(/\s+/).filter(Boolean);
  if (!words.length) return null;
  const re = new RegExp(words.map(escapeRegExp).join('\\s+'), 'iu');
  for (const b of textblocks(doc)) {
    const m = re.exec(b.text);
    if (m) return { from: b.start + m.index, to: b.start + m.index + m[0].length };
  }
  return null;
}
