// Keeping a page's Markdown as its author wrote it.
//
// Every top-level block keeps the exact text it was parsed from, and the text between blocks (blank
// lines, line-ending style). ProseMirror keeps unchanged nodes as the same objects across edits, so a
// block the user did not touch is written back from its source byte for byte. A changed block is
// serialized anew and the difference between the old and the new serialization is laid onto the old
// source text (a three-way merge), so an edit changes only what the user changed, not the surrounding
// style (list markers, emphasis characters, escapes, line wrapping).
import { diffChars, diffWordsWithSpace } from 'diff';
import { schema, tokenize, tokensToDoc, serializeNodes } from './markdown.js';

const LINE_BREAK = /\r\n?|\n/g;
const BLANK = /^[ \t]*$/;
const MAX_EDIT = 4000;

// node -> { text, gap, index, load }: the node's own source and what followed it.
const origin = new WeakMap();
// node -> { block, text }: the last merge result of a changed node.
const mergeCache = new WeakMap();
const freshCache = new WeakMap();

let loadCount = 0;

export function loadMarkdown(text) {
  text = typeof text === 'string' ? text : '';
  const env = {};
  const tokens = tokenize(text, env);

  const starts = [0];
  const ends = [];
  LINE_BREAK.lastIndex = 0;
  for (let m; (m = LINE_BREAK.exec(text));) {
    ends.push(m.index);
    starts.push(m.index + m[0].length);
  }
  ends.push(text.length);
  const lineCount = starts.length;
  const line = (i) => text.slice(starts[i], ends[i]);

  // Line ranges of markdown-it's top-level blocks.
  const ranges = [];
  for (let i = 0; i < tokens.length; i++) {
    const t = tokens[i];
    let j = i;
    if (t.nesting === 1) {
      let depth = 0;
      for (j = i; j < tokens.length; j++) {
        depth += tokens[j].nesting;
        if (depth === 0) break;
      }
    }
    const group = tokens.slice(i, j + 1);
    i = j;
    if (!t.map) continue;
    let [from, to] = t.map;
    to = Math.min(to, lineCount);
    while (to > from + 1 && BLANK.test(line(to - 1))) to--;
    const prev = ranges[ranges.length - 1];
    if (prev && from < prev.to) {
      // Overlapping maps should not happen; if they do, keep both as one raw block.
      prev.to = Math.max(prev.to, to);
      prev.tokens = null;
      continue;
    }
    ranges.push({ from, to, tokens: group });
  }

  // Lines no block claims (reference and footnote definitions) become raw blocks of their own.
  const all = [];
  let next = 0;
  const claimRaw = (from, to) => {
    let i = from;
    while (i < to) {
      if (BLANK.test(line(i))) { i++; continue; }
      let j = i;
      while (j < to && !BLANK.test(line(j))) j++;
      all.push({ from: i, to: j, tokens: null });
      i = j;
    }
  };
  for (const r of ranges) {
    claimRaw(next, r.from);
    all.push(r);
    next = r.to;
  }
  claimRaw(next, lineCount);

  const load = { id: ++loadCount, env, blocks: [], lead: '', tail: '' };
  if (!all.length) {
    load.lead = text;
    const doc = schema.topNodeType.createAndFill();
    return { doc, load };
  }
  load.lead = text.slice(0, starts[all[0].from]);
  const nodes = [];
  all.forEach((r, index) => {
    const src = text.slice(starts[r.from], ends[r.to - 1]);
    const last = index === all.length - 1;
    const gap = last ? null : text.slice(ends[r.to - 1], starts[all[index + 1].from]);
    if (last) load.tail = text.slice(ends[r.to - 1]);
    const node = blockNode(r.tokens, src);
    const info = { text: src, gap, index, load };
    origin.set(node, info);
    load.blocks.push({ node, text: src, gap, index, s0: null });
    nodes.push(node);
  });
  const doc = schema.topNodeType.create(null, nodes);
  return { doc, load };
}

function blockNode(tokens, src) {
  if (tokens) {
    try {
      const doc = tokensToDoc(tokens);
      if (doc.childCount === 1) {
        const node = doc.firstChild;
        const emptyFill = node.type === schema.nodes.paragraph && node.content.size === 0;
        if (!emptyFill || tokens[0].type === 'paragraph_open') return node;
      }
    } catch (e) {
      // Tokens the model has no room for: keep the block as it is written.
    }
  }
  return schema.nodes.raw_block.create({ source: src });
}

function hasBlankLine(gap) {
  return /\n[ \t]*(\r\n?|\n)/.test(gap) || /\r[ \t]*\r/.test(gap);
}

function isEmptyParagraph(node) {
  return node.type === schema.nodes.paragraph && node.content.size === 0;
}

function serializeBlock(node, load) {
  let text = freshCache.get(node);
  if (text === undefined) {
    try {
      text = serializeNodes([node]).replace(/\n+$/, '');
      if (load) text = withoutNeedlessEscapes(text, node, load);
    } catch (e) {
      // A node the writer cannot handle must not cost the user the page: keep its words.
      if (typeof console !== 'undefined') console.error('Velt editor could not write a block as Markdown:', e);
      text = node.textBetween(0, node.content.size, '\n\n', '') || '';
    }
    freshCache.set(node, text);
  }
  return text;
}

// Whether `text` reads back as `node`. Loosely: the same but for how much white space stands where,
// which is what a space typed at the end or start of a wrapped line amounts to until the next letter
// (Markdown drops white space around a line break), and for how emphasis is spelled.
function reparsesTo(text, node, load, loosely = false) {
  try {
    const env = { references: load.env.references };
    const doc = tokensToDoc(tokenize(text, env));
    if (doc.childCount !== 1) return false;
    if (doc.firstChild.eq(node)) return true;
    return loosely && sameButWhiteSpace(doc.firstChild, node);
  } catch (e) {
    return false;
  }
}

function sameButWhiteSpace(a, b) {
  const squeeze = (json) => {
    if (!json.content) return json;
    const content = [];
    for (const child of json.content.map(squeeze)) {
      const prev = content[content.length - 1];
      if (child.type === 'text' && prev && prev.type === 'text'
        && JSON.stringify(prev.marks || []) === JSON.stringify(child.marks || [])) prev.text += child.text;
      else content.push({ ...child });
    }
    // White space at the end of a marked run counts as if it stood after it, as the writer puts it.
    content.forEach((c, i) => {
      const next = content[i + 1];
      if (c.type !== 'text' || !next || next.type !== 'text') return;
      const tail = /[ \t\n]+$/.exec(c.text);
      if (tail) { c.text = c.text.slice(0, tail.index); next.text = ' ' + next.text; }
    });
    for (const c of content) if (c.type === 'text') c.text = c.text.replace(/[ \t\n]+/g, ' ');
    const first = content[0];
    const last = content[content.length - 1];
    if (first && first.type === 'text') first.text = first.text.replace(/^ /, '');
    if (last && last.type === 'text') last.text = last.text.replace(/ $/, '');
    return { ...json, content: content.filter((c) => c.type !== 'text' || c.text) };
  };
  // Nor for which of the equivalent spellings a mark records: of emphasis ("_" or "*"), of a link (an
  // address in angle brackets that is no address for a moment is written as a link of the usual form).
  const spelling = (key, value) => (key === 'markup' || key === 'kind' ? undefined : value);
  return JSON.stringify(squeeze(a.toJSON()), spelling) === JSON.stringify(squeeze(b.toJSON()), spelling);
}

// Wiki links and embeds ("[[name]]", "![[name]]"), callout markers ("[!note]") and footnote
// references ("[^1]") as the writer spells them, with every bracket escaped.
const ESCAPED_CONSTRUCT = /\\\[\\\[(?:[^\n\\]|\\[^\]])*?\\\]\\\]|\\\[[!^](?:[^\n\\\]]|\\[^\]])*?\\\]/g;
const MAX_CONSTRUCTS = 32;

// The writer escapes every bracket, so the page's own constructs that Markdown does not know would
// come back as "\[\[name\]\]". Writes each such construct as the author would (escapes inside it
// dropped) wherever that leaves the block as it is.
function withoutNeedlessEscapes(text, node, load) {
  if (node.type === schema.nodes.raw_block || node.type === schema.nodes.code_block) return text;
  const found = [];
  ESCAPED_CONSTRUCT.lastIndex = 0;
  for (let m; (m = ESCAPED_CONSTRUCT.exec(text));) found.push({ at: m.index, text: m[0] });
  if (!found.length) return text;
  const plain = (t) => t.replace(/\\([!-/:-@[-`{-~])/g, '$1');
  const build = (use) => {
    let out = '';
    let from = 0;
    found.forEach((f, i) => {
      out += text.slice(from, f.at) + (use[i] ? plain(f.text) : f.text);
      from = f.at + f.text.length;
    });
    return out + text.slice(from);
  };
  const all = build(found.map(() => true));
  if (reparsesTo(all, node, load)) return all;
  if (found.length > MAX_CONSTRUCTS) return text;
  const use = found.map(() => false);
  for (let i = 0; i < found.length; i++) {
    use[i] = true;
    if (!reparsesTo(build(use), node, load)) use[i] = false;
  }
  return build(use);
}

// The writer escapes characters that could start markup, also where the user only typed next to them
// (deleting the "!" of "[!note]" leaves brackets it writes as "\\[note\\]"). A backslash the result has
// before a character the source had unescaped is dropped wherever the block reads the same without it.
function withoutAddedEscapes(source, text, node, load) {
  if (text === source || !text.includes('\\')) return text;
  const parts = diffChars(source, text, { maxEditLength: MAX_EDIT });
  if (!parts) return text;
  const added = [];
  let at = 0;
  parts.forEach((p, i) => {
    const next = parts[i + 1];
    if (p.added && p.value === '\\' && next && !next.added && !next.removed) added.push(at);
    if (!p.removed) at += p.value.length;
  });
  let out = text;
  for (const pos of added.reverse()) {
    const trial = out.slice(0, pos) + out.slice(pos + 1);
    if (reparsesTo(trial, node, load)) out = trial;
  }
  return out;
}

function mergedText(node, block, load) {
  const cached = mergeCache.get(node);
  if (cached && cached.block === block) return cached.text;
  let text;
  if (node.eq(block.node)) {
    text = block.text;
  } else {
    if (block.s0 === null) block.s0 = serializeBlock(block.node, load);
    const fresh = serializeBlock(node, load);
    text = mergeByLine(block.text, block.s0, fresh);
    if (text === null || !reparsesTo(text, node, load)) text = merge3(block.text, block.s0, fresh);
    if (text !== fresh && !reparsesTo(text, node, load, true)) {
      // Paired by characters, the letters of a destination only the writer spells ("[a](https://…) lists")
      // can pair with the source's next word ("[a][ref]\nlists"), and the edit lands among them: paired by
      // words, it does not. Else the edit needs the writer's spelling (a renamed reference link its
      // destination), but not the writer's lines, since the writer puts a paragraph on one line.
      text = [merge3(block.text, block.s0, fresh, true), merge3(withLinesOf(block.text, block.s0), block.s0, fresh)]
        .find((t) => t !== fresh && reparsesTo(t, node, load, true)) ?? fresh;
    }
    text = withoutAddedEscapes(block.text, text, node, load);
  }
  mergeCache.set(node, { block, text });
  return text;
}

// Which original block each changed node stands in for: between two unchanged blocks, the changed
// nodes take the vanished originals in order when their counts agree; otherwise the same kind of
// node pairs up from either end of the run.
function pairRuns(nodes, infos, load) {
  const pair = new Array(nodes.length).fill(-1);
  const anchors = [];
  let last = -1;
  infos.forEach((inf, j) => {
    if (inf && inf.load === load && inf.index > last) {
      anchors.push(j);
      last = inf.index;
    }
  });
  const bounds = [-1, ...anchors, nodes.length];
  for (let s = 0; s + 1 < bounds.length; s++) {
    const p = bounds[s];
    const q = bounds[s + 1];
    const free = [];
    for (let j = p + 1; j < q; j++) if (!infos[j]) free.push(j);
    if (!free.length) continue;
    const lo = p < 0 ? 0 : infos[p].index + 1;
    const hi = q >= nodes.length ? load.blocks.length : infos[q].index;
    const cands = [];
    for (let i = lo; i < hi; i++) cands.push(i);
    if (!cands.length) continue;
    if (free.length === cands.length) {
      free.forEach((j, k) => { pair[j] = cands[k]; });
      continue;
    }
    let a = 0;
    while (a < free.length && a < cands.length && nodes[free[a]].type === load.blocks[cands[a]].node.type) {
      pair[free[a]] = cands[a];
      a++;
    }
    let b = 1;
    while (free.length - b >= a && cands.length - b >= a
      && nodes[free[free.length - b]].type === load.blocks[cands[cands.length - b]].node.type) {
      pair[free[free.length - b]] = cands[cands.length - b];
      b++;
    }
  }
  return pair;
}

export function serializeDoc(doc, load) {
  // Empty paragraphs are an editing state Markdown cannot hold: they are written as nothing.
  const nodes = [];
  doc.forEach((n) => { if (!isEmptyParagraph(n) || origin.has(n)) nodes.push(n); });
  if (!nodes.length) return load.blocks.length ? '' : load.lead;
  const infos = nodes.map((n) => origin.get(n) || null);
  const pair = pairRuns(nodes, infos, load);
  const place = nodes.map((n, j) => {
    if (infos[j]) return infos[j];
    if (pair[j] >= 0) {
      const b = load.blocks[pair[j]];
      return { gap: b.gap, index: b.index, load };
    }
    return null;
  });

  let out = load.blocks.length ? load.lead : '';
  for (let j = 0; j < nodes.length; j++) {
    const node = nodes[j];
    if (infos[j]) out += infos[j].text;
    else if (pair[j] >= 0) out += mergedText(node, load.blocks[pair[j]], load);
    else out += serializeBlock(node, load);

    if (j === nodes.length - 1) break;
    const here = place[j];
    const after = place[j + 1];
    const successor = here && after && after.load === here.load && after.index === here.index + 1;
    out += here && here.gap !== null && (successor || hasBlankLine(here.gap)) ? here.gap : '\n\n';
  }
  out += load.blocks.length ? load.tail : '\n';
  return out;
}

// Where source, base and changed have a line for a line (a table's rows, a code block), each line is
// merged on its own: a row padded to align its columns differs from the writer's by more than one merge
// of the whole block can take.
function mergeByLine(source, base, changed) {
  const s = source.split('\n');
  const b = base.split('\n');
  const c = changed.split('\n');
  if (s.length < 2 || s.length !== b.length || b.length !== c.length) return null;
  return s.map((line, i) => merge3(line, b[i], c[i])).join('\n');
}

// `base` broken into lines where `source`, another spelling of it, breaks them: its line breaks, with what
// starts the next line (a quote's "> ", an item's indent) in place of the white space `base` has there.
function withLinesOf(source, base) {
  // By words: a character diff pairs letters of a destination only `base` writes with the source's words.
  const parts = diffWordsWithSpace(base, source, { maxEditLength: MAX_EDIT });
  if (!parts) return base;
  const BREAKS = /[ \t]*(?:(?:\r\n?|\n)[ \t>]*)+/g;
  const LINE_START = /^[ \t>]*$/;
  let out = '';
  let lineStart = false;
  for (let i = 0; i < parts.length;) {
    if (!parts[i].added && !parts[i].removed) {
      lineStart = lineStart && LINE_START.test(parts[i].value);
      out += parts[i++].value;
      continue;
    }
    let removed = '';
    let added = '';
    for (; i < parts.length && (parts[i].added || parts[i].removed); i++) {
      if (!parts[i].added) removed += parts[i].value;
      else if (lineStart && LINE_START.test(parts[i].value)) added += parts[i].value;
      else added += (parts[i].value.match(BREAKS) || []).join('');
    }
    const breaks = /[\r\n]/.test(added);
    out += (breaks ? removed.replace(/[ \t]+$/, '') : removed) + added;
    lineStart = breaks || (lineStart && !removed && LINE_START.test(added));
  }
  return out;
}

// Lays the edit that turned `base` into `changed` onto `source`, where `base` is another spelling of
// `source` (the serializer's). Text of `source` outside the edited stretches stays as written. `byWords`
// pairs `base` with `source` word by word rather than character by character.
export function merge3(source, base, changed, byWords = false) {
  if (base === changed) return source;
  if (base === source) return changed;
  const align = (byWords ? diffWordsWithSpace : diffChars)(base, source, { maxEditLength: MAX_EDIT });
  const delta = diffChars(base, changed, { maxEditLength: MAX_EDIT });
  if (!align || !delta) return changed;

  // Positions of `base` that have a sure counterpart in `source`. Where `source` has text of its own at a
  // position (a quote's "> " after a line break, a list item's indent), the position has two
  // counterparts: before that text (`left`) and after it (`right`). An edit starts after it and ends
  // before it, so the text only the source has is never taken into the edit.
  const left = new Int32Array(base.length + 1).fill(-1);
  const right = new Int32Array(base.length + 1).fill(-1);
  let i0 = 0;
  let it = 0;
  for (const p of align) {
    const n = p.value.length;
    if (p.added) { it += n; continue; }
    if (p.removed) { i0 += n; continue; }
    for (let k = 0; k <= n; k++) {
      if (left[i0 + k] < 0) left[i0 + k] = it + k;
      right[i0 + k] = it + k;
    }
    i0 += n;
    it += n;
  }
  if (left[0] < 0) left[0] = 0;
  if (right[0] < 0) right[0] = 0;
  left[base.length] = left[base.length] < 0 ? source.length : left[base.length];
  right[base.length] = source.length;

  // The edits in `base` coordinates, with the text `changed` has in their place.
  const edits = [];
  let a0 = 0;
  let c0 = 0;
  let cur = null;
  for (const p of delta) {
    const n = p.value.length;
    if (!p.added && !p.removed) {
      if (cur) { edits.push(cur); cur = null; }
      a0 += n;
      c0 += n;
      continue;
    }
    if (!cur) cur = { a: a0, b: a0, c: c0, d: c0 };
    if (p.removed) { a0 += n; cur.b = a0; } else { c0 += n; cur.d = c0; }
  }
  if (cur) edits.push(cur);

  // Widen each edit to sure positions, joining edits that then touch.
  const spans = [];
  for (const e of edits) {
    let { a, b } = e;
    while (a > 0 && right[a] < 0) a--;
    while (b < base.length && left[b] < 0) b++;
    const c = e.c - (e.a - a);
    const d = e.d + (b - e.b);
    const prev = spans[spans.length - 1];
    if (prev && a <= prev.b) {
      prev.d = d + (prev.b > b ? prev.b - b : 0);
      prev.b = Math.max(prev.b, b);
    } else spans.push({ a, b, c, d });
  }

  let out = '';
  let tpos = 0;
  for (const s of spans) {
    let from = right[s.a];
    let to = left[s.b];
    if (s.a === s.b) {
      // Pure insertion where the source has text of its own: it goes with the word it touches.
      const ins = changed.slice(s.c, s.d);
      const joinsNext = s.a < base.length && /\S/.test(base[s.a]) && /\S$/.test(ins);
      const joinsPrev = s.a > 0 && /\S/.test(base[s.a - 1]) && /^\S/.test(ins);
      from = to = joinsNext && !joinsPrev ? right[s.a] : left[s.a];
    }
    if (from < tpos || to < from) return changed;
    out += source.slice(tpos, from) + changed.slice(s.c, s.d);
    tpos = to;
  }
  return out + source.slice(tpos);
}

// `doc` now shows the text `loaded` was read from, node for node: each of its top-level blocks takes the
// source of the block it equals, so that it is written back as that text has it (blocks kept from before
// a reload included).
export function standFor(doc, loaded) {
  if (doc.childCount !== loaded.childCount) return;
  doc.forEach((node, _offset, i) => {
    const info = origin.get(loaded.child(i));
    if (info && node.eq(loaded.child(i))) origin.set(node, info);
  });
}

export { origin as _origin };
