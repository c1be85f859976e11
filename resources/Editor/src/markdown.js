// The page's document model and its Markdown dialect: CommonMark plus the GitHub extensions
// (tables, task lists, strikethrough, bare links) and ==highlight== / <u>underline</u>.
// Anything the model cannot show is kept as raw Markdown so that it survives an edit elsewhere.
import { Schema } from 'prosemirror-model';
import { tableNodes } from 'prosemirror-tables';
import { MarkdownParser, MarkdownSerializer } from 'prosemirror-markdown';
import MarkdownIt from 'markdown-it';
import markPlugin from 'markdown-it-mark';

const cellAlign = {
  default: null,
  getFromDOM: (dom) => dom.style.textAlign || null,
  setDOMAttr: (value, attrs) => {
    if (value) attrs.style = (attrs.style || '') + `text-align: ${value};`;
  },
};

// A caret between two cells of a row would make a new cell of whatever is typed there.
function tableRows(nodes) {
  return { ...nodes, table_row: { ...nodes.table_row, allowGapCursor: false } };
}

export const schema = new Schema({
  nodes: {
    doc: { content: 'block+' },
    paragraph: {
      content: 'inline*', group: 'block',
      parseDOM: [{ tag: 'p' }],
      toDOM: () => ['p', 0],
    },
    blockquote: {
      content: 'block+', group: 'block', defining: true,
      parseDOM: [{ tag: 'blockquote' }],
      toDOM: () => ['blockquote', 0],
    },
    horizontal_rule: {
      group: 'block', attrs: { markup: { default: '---' } },
      parseDOM: [{ tag: 'hr' }],
      toDOM: () => ['div', { class: 'velt-hr' }, ['hr']],
    },
    heading: {
      // markup: "#" for an ATX heading, "=" or "-" for one underlined (setext).
      attrs: { level: { default: 1 }, markup: { default: '#' } },
      content: 'inline*', group: 'block', defining: true,
      parseDOM: [1, 2, 3, 4, 5, 6].map((level) => ({ tag: `h${level}`, attrs: { level } })),
      toDOM: (node) => [`h${node.attrs.level}`, 0],
    },
    code_block: {
      content: 'text*', group: 'block', code: true, defining: true, marks: '',
      // markup: the fence ("```", "~~~"), or null for a block indented by four spaces.
      attrs: { params: { default: '' }, markup: { default: '```' } },
      parseDOM: [{
        tag: 'pre', preserveWhitespace: 'full',
        getAttrs: (dom) => ({ params: dom.getAttribute('data-params') || '' }),
      }],
      toDOM: (node) => ['pre', node.attrs.params ? { 'data-params': node.attrs.params } : {}, ['code', 0]],
    },
    ordered_list: {
      content: 'list_item+', group: 'block',
      attrs: { order: { default: 1 }, tight: { default: true }, delim: { default: '.' } },
      parseDOM: [{
        tag: 'ol',
        getAttrs: (dom) => ({
          order: dom.hasAttribute('start') ? +dom.getAttribute('start') : 1,
          tight: dom.hasAttribute('data-tight'),
        }),
      }],
      toDOM: (node) => ['ol', {
        start: node.attrs.order === 1 ? null : node.attrs.order,
        'data-tight': node.attrs.tight ? 'true' : null,
      }, 0],
    },
    bullet_list: {
      content: 'list_item+', group: 'block',
      attrs: { tight: { default: true }, bullet: { default: '-' } },
      parseDOM: [{ tag: 'ul', getAttrs: (dom) => ({ tight: dom.hasAttribute('data-tight') }) }],
      toDOM: (node) => ['ul', { 'data-tight': node.attrs.tight ? 'true' : null }, 0],
    },
    list_item: {
      content: 'block+', defining: true,
      // null for an ordinary item; true or false for a task item and its box.
      attrs: { checked: { default: null } },
      parseDOM: [{
        tag: 'li',
        getAttrs: (dom) => {
          const c = dom.getAttribute('data-checked');
          return { checked: c === 'true' ? true : c === 'false' ? false : null };
        },
      }],
      toDOM: (node) => node.attrs.checked === null
        ? ['li', 0]
        : ['li', { class: 'velt-task', 'data-checked': String(node.attrs.checked) },
          ['span', { class: 'velt-task-box', contenteditable: 'false' }], ['div', { class: 'velt-task-body' }, 0]],
    },
    // A block the editor cannot show as rich text (HTML blocks, reference and footnote definitions,
    // anything the parser hands over that the model lacks). Shown as its source, never rewritten.
    raw_block: {
      group: 'block', atom: true, selectable: true,
      attrs: { source: { default: '' } },
      toDOM: (node) => ['pre', { class: 'velt-raw', contenteditable: 'false', title: 'Kept as written' }, node.attrs.source],
    },
    text: { group: 'inline' },
    image: {
      inline: true, group: 'inline', draggable: true,
      attrs: { src: {}, alt: { default: null }, title: { default: null } },
      parseDOM: [{
        tag: 'img[src]',
        getAttrs: (dom) => ({ src: dom.getAttribute('src'), title: dom.getAttribute('title'), alt: dom.getAttribute('alt') }),
      }],
      toDOM: (node) => ['img', { src: node.attrs.src, alt: node.attrs.alt, title: node.attrs.title }],
    },
    hard_break: {
      inline: true, group: 'inline', selectable: false,
      parseDOM: [{ tag: 'br' }],
      toDOM: () => ['br'],
    },
    // Inline HTML other than <u>: shown as its source, written back unchanged.
    html_inline: {
      inline: true, group: 'inline', atom: true,
      attrs: { html: { default: '' } },
      toDOM: (node) => ['span', { class: 'velt-html', contenteditable: 'false' }, node.attrs.html],
    },
    ...tableRows(tableNodes({ tableGroup: 'block', cellContent: 'inline*', cellAttributes: { align: cellAlign } })),
  },
  marks: {
    link: {
      attrs: { href: {}, title: { default: null }, kind: { default: null } },
      inclusive: false,
      parseDOM: [{
        tag: 'a[href]',
        getAttrs: (dom) => ({ href: dom.getAttribute('href'), title: dom.getAttribute('title') }),
      }],
      toDOM: (mark) => ['a', { href: mark.attrs.href, title: mark.attrs.title }],
    },
    em: {
      attrs: { markup: { default: '*' } },
      parseDOM: [{ tag: 'i' }, { tag: 'em' }, { style: 'font-style=italic' }],
      toDOM: () => ['em'],
    },
    strong: {
      attrs: { markup: { default: '**' } },
      parseDOM: [{ tag: 'strong' }, { tag: 'b', getAttrs: (n) => n.style.fontWeight !== 'normal' && null },
        { style: 'font-weight', getAttrs: (v) => /^(bold(er)?|[5-9]\d{2,})$/.test(v) && null }],
      toDOM: () => ['strong'],
    },
    underline: {
      parseDOM: [{ tag: 'u' }, { style: 'text-decoration=underline' }],
      toDOM: () => ['u'],
    },
    strike: {
      parseDOM: [{ tag: 's' }, { tag: 'del' }, { tag: 'strike' }, { style: 'text-decoration=line-through' }],
      toDOM: () => ['s'],
    },
    highlight: {
      parseDOM: [{ tag: 'mark' }],
      toDOM: () => ['mark'],
    },
    code: {
      parseDOM: [{ tag: 'code' }],
      toDOM: () => ['code'],
    },
  },
});

export function makeTokenizer() {
  const md = new MarkdownIt('default', { html: true, linkify: true, typographer: false });
  // Only addresses with a scheme or "www." become links: file names such as main.rs must stay text.
  md.linkify.set({ fuzzyLink: false, fuzzyEmail: false });
  md.use(markPlugin);
  // "[^note]: text" defines a footnote to every reader that knows footnotes, never a link: read as a link
  // definition, each "[^note]" became a link to "text" and was written back as one. Read as text, like a
  // definition whose text has spaces, it stays editable and every "[^note]" stays as written.
  const reference = md.block.ruler.__rules__.find((r) => r.name === 'reference').fn;
  md.block.ruler.at('reference', (state, startLine, endLine, silent) => {
    const at = state.bMarks[startLine] + state.tShift[startLine];
    return state.src.startsWith('[^', at) ? false : reference(state, startLine, endLine, silent);
  });
  return md;
}

export const tokenizer = makeTokenizer();

// What Markdown takes for an address between angle brackets.
export const AUTOLINK = /^[a-z][a-z0-9+.-]{1,31}:[^\s<>]*$|^[a-z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?(?:\.[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?)*$/i;

// Where an address written between angle brackets leads: an e-mail address to mail, anything else to itself.
export function angleHref(written) {
  return tokenizer.normalizeLink(/^[a-z][a-z0-9+.-]{1,31}:/i.test(written) ? written : 'mailto:' + written);
}

// What to write between angle brackets for an address link showing `text` (and leading to `href`, when
// given): the text itself, or, where the text holds what cannot stand there, the text percent-encoded,
// since the reader shows "%20" as a space. Null when no spelling reads back as both.
export function angleAddress(text, href = null) {
  const spellings = [text, tokenizer.normalizeLink(text)];
  if (href) spellings.push(href.replace(/^mailto:/i, ''));
  return spellings.find((s) => AUTOLINK.test(s) && tokenizer.normalizeLinkText(s) === text
    && tokenizer.validateLink(angleHref(s)) && (href === null || angleHref(s) === href)) ?? null;
}

const TASK_RE = /^\[([ xX])\](?:[ \t]|$)/;

// Rewrites markdown-it's token stream in place for what the parser table cannot express:
// task-list boxes and <u>…</u> pairs.
export function prepareTokens(tokens) {
  for (let i = 0; i < tokens.length; i++) {
    const tok = tokens[i];
    if (tok.type === 'list_item_open' && tokens[i + 1]?.type === 'paragraph_open' && tokens[i + 2]?.type === 'inline') {
      const inline = tokens[i + 2];
      const first = inline.children?.[0];
      // Only a box as written: to every other reader "\[ \] a" is text, though its text here reads "[ ] a" too.
      const m = first && first.type === 'text' && TASK_RE.test(inline.content) ? TASK_RE.exec(first.content) : null;
      if (m) {
        tok.meta = { ...(tok.meta || {}), checked: m[1] !== ' ' };
        first.content = first.content.slice(m[0].length);
        if (!first.content) inline.children.shift();
      }
    }
    if (tok.type === 'inline' && tok.children) pairUnderline(tok.children);
  }
  return tokens;
}

function pairUnderline(children) {
  const open = [];
  for (let i = 0; i < children.length; i++) {
    const t = children[i];
    if (t.type !== 'html_inline') continue;
    if (/^<u>$/i.test(t.content)) open.push(i);
    else if (/^<\/u>$/i.test(t.content) && open.length) {
      children[open.pop()].type = 'u_open';
      t.type = 'u_close';
    }
  }
}

function listIsTight(tokens, i) {
  while (++i < tokens.length) if (tokens[i].type !== 'list_item_open') return tokens[i].hidden;
  return false;
}

const tokenRules = {
  blockquote: { block: 'blockquote' },
  paragraph: { block: 'paragraph' },
  list_item: { block: 'list_item', getAttrs: (tok) => ({ checked: tok.meta?.checked ?? null }) },
  bullet_list: { block: 'bullet_list', getAttrs: (tok, tokens, i) => ({ tight: listIsTight(tokens, i), bullet: tok.markup || '-' }) },
  ordered_list: {
    block: 'ordered_list',
    getAttrs: (tok, tokens, i) => ({
      order: tok.attrGet('start') != null ? +tok.attrGet('start') : 1,
      tight: listIsTight(tokens, i),
      delim: tok.markup || '.',
    }),
  },
  heading: { block: 'heading', getAttrs: (tok) => ({ level: +tok.tag.slice(1), markup: /^[=-]/.test(tok.markup) ? tok.markup[0] : '#' }) },
  code_block: { block: 'code_block', noCloseToken: true, getAttrs: () => ({ params: '', markup: null }) },
  fence: { block: 'code_block', noCloseToken: true, getAttrs: (tok) => ({ params: tok.info || '', markup: tok.markup || '```' }) },
  hr: { node: 'horizontal_rule', getAttrs: (tok) => ({ markup: tok.markup || '---' }) },
  html_block: { node: 'raw_block', getAttrs: (tok) => ({ source: tok.content.replace(/\n$/, '') }) },
  image: {
    node: 'image',
    getAttrs: (tok) => ({
      src: tok.attrGet('src'),
      title: tok.attrGet('title') || null,
      alt: (tok.children || []).map((c) => c.content).join('') || null,
    }),
  },
  hardbreak: { node: 'hard_break' },
  html_inline: { node: 'html_inline', getAttrs: (tok) => ({ html: tok.content }) },
  em: { mark: 'em', getAttrs: (tok) => ({ markup: tok.markup === '_' ? '_' : '*' }) },
  strong: { mark: 'strong', getAttrs: (tok) => ({ markup: tok.markup === '__' ? '__' : '**' }) },
  s: { mark: 'strike' },
  mark: { mark: 'highlight' },
  u: { mark: 'underline' },
  link: {
    mark: 'link',
    getAttrs: (tok) => ({
      href: tok.attrGet('href'),
      title: tok.attrGet('title') || null,
      kind: tok.markup === 'autolink' || tok.markup === 'linkify' ? tok.markup : null,
    }),
  },
  code_inline: { mark: 'code', noCloseToken: true },
  table: { block: 'table' },
  thead: { ignore: true },
  tbody: { ignore: true },
  tr: { block: 'table_row' },
  th: { block: 'table_header', getAttrs: (tok) => ({ align: alignOf(tok) }) },
  td: { block: 'table_cell', getAttrs: (tok) => ({ align: alignOf(tok) }) },
};

function alignOf(tok) {
  const m = /text-align:\s*(left|right|center)/.exec(tok.attrGet('style') || '');
  return m ? m[1] : null;
}

// A parser whose tokenizer hands back a token list we give it; it turns any slice of
// markdown-it's stream into nodes through the same table as a whole-text parse.
let pendingTokens = [];
const tokenParser = new MarkdownParser(schema, { parse: () => pendingTokens }, tokenRules);

export function tokensToDoc(tokens) {
  pendingTokens = tokens;
  try {
    return tokenParser.parse('');
  } finally {
    pendingTokens = [];
  }
}

export function tokenize(text, env = {}) {
  return prepareTokens(tokenizer.parse(text, env));
}

// Plain parse (no source keeping): for Markdown handed in by the application or pasted.
export function parseMarkdown(text, env = {}) {
  return tokensToDoc(tokenize(text, env));
}

// ---- serializer -------------------------------------------------------------------------------

// A destination with spaces or unbalanced brackets must be written in angle brackets, or the link breaks.
function destination(url) {
  const s = String(url ?? '');
  if (s === '' || /[\s<>]/.test(s) || !balanced(s)) return '<' + withEntitiesEscaped(s.replace(/[<>\\]/g, '\\$&')) + '>';
  return withEntitiesEscaped(s.replace(/\\(?=[()]|&#?[A-Za-z0-9]+;)/g, '\\\\'));
}

// The reader decodes entities in a destination: an "&" that would start one is escaped.
function withEntitiesEscaped(s) {
  return s.replace(/&(?=#?[A-Za-z0-9]+;)/g, '\\&');
}

function balanced(s) {
  let depth = 0;
  for (let i = 0; i < s.length; i++) {
    if (s[i] === '\\') { i++; continue; }
    if (s[i] === '(') depth++;
    else if (s[i] === ')' && --depth < 0) return false;
  }
  return depth === 0;
}

function title(t) {
  return t ? ' "' + t.replace(/["\\]/g, '\\$&') + '"' : '';
}

// How the address link `mark` starting at `index` is written without brackets and destination: what stands
// for its text (between angle brackets for an autolink), or null when it must be written as a link.
function autolinkSpelling(mark, parent, index) {
  if (mark.attrs.title || !mark.attrs.kind) return null;
  const content = parent.child(index);
  if (!content.isText || content.marks[content.marks.length - 1] !== mark) return null;
  if (index < parent.childCount - 1 && mark.isInSet(parent.child(index + 1).marks)) return null;
  const text = content.text;
  const href = mark.attrs.href;
  if (mark.attrs.kind === 'autolink') return angleAddress(text, href);
  const same = text === href || 'mailto:' + text === href || 'http://' + text === href || tokenizer.normalizeLink(text) === href;
  return same ? text : null;
}

function cellText(cell) {
  // Serialized as a paragraph inside a document: the writer renders marks only for inline content.
  const text = serializer.serialize(schema.topNodeType.create(null, schema.node('paragraph', null, cell.content)));
  return text.replace(/\n/g, ' ').replace(/\|/g, (m, i, s) => (s[i - 1] === '\\' ? m : '\\|')).trim();
}

export const serializer = new MarkdownSerializer({
  blockquote(state, node) {
    state.wrapBlock('> ', null, node, () => state.renderContent(node));
  },
  code_block(state, node) {
    if (node.attrs.markup === null && !node.attrs.params && node.textContent.trim()) {
      state.wrapBlock('    ', null, node, () => state.text(node.textContent, false));
      return;
    }
    const markup = node.attrs.markup || '```';
    const ch = markup[0] === '~' ? '~' : '`';
    const runs = node.textContent.match(ch === '`' ? /`{3,}/g : /~{3,}/g) || [];
    let fence = markup;
    for (const r of runs) if (r.length >= fence.length) fence = ch.repeat(r.length + 1);
    state.write(fence + (node.attrs.params || '') + '\n');
    state.text(node.textContent, false);
    state.ensureNewLine();
    state.write(fence);
    state.closeBlock(node);
  },
  heading(state, node) {
    const { level, markup } = node.attrs;
    if (level <= 2 && (markup === '=' || markup === '-') && node.textContent.trim()) {
      const start = state.out.length;
      state.renderInline(node, false);
      const written = state.out.slice(start);
      if (!written.includes('\n')) {
        // A fixed underline: its length means nothing, and the author's own survives a merge.
        state.write('\n' + (level === 1 ? '===' : '---'));
        state.closeBlock(node);
        return;
      }
      state.out = state.out.slice(0, start);
    }
    state.write(state.repeat('#', node.attrs.level) + ' ');
    state.renderInline(node, false);
    state.closeBlock(node);
  },
  horizontal_rule(state, node) {
    state.write(node.attrs.markup || '---');
    state.closeBlock(node);
  },
  bullet_list(state, node) {
    state.renderList(node, '  ', () => (node.attrs.bullet || '-') + ' ');
  },
  ordered_list(state, node) {
    const start = node.attrs.order ?? 1;
    const delim = node.attrs.delim === ')' ? ')' : '.';
    const maxW = String(start + node.childCount - 1).length;
    const space = state.repeat(' ', maxW + 2);
    state.renderList(node, space, (i) => {
      const n = String(start + i);
      return state.repeat(' ', maxW - n.length) + n + delim + ' ';
    });
  },
  list_item(state, node) {
    if (node.attrs.checked !== null) state.write(node.attrs.checked ? '[x] ' : '[ ] ');
    state.renderContent(node);
  },
  paragraph(state, node) {
    state.renderInline(node);
    state.closeBlock(node);
  },
  raw_block(state, node) {
    state.text(node.attrs.source, false);
    state.closeBlock(node);
  },
  table(state, node) {
    const rows = [];
    node.forEach((row) => {
      const cells = [];
      row.forEach((cell) => cells.push(cellText(cell)));
      rows.push(cells);
    });
    const width = Math.max(1, ...rows.map((r) => r.length));
    const aligns = [];
    const head = node.firstChild;
    for (let c = 0; c < width; c++) aligns.push(head && c < head.childCount ? head.child(c).attrs.align : null);
    const line = (cells) => '| ' + Array.from({ length: width }, (_, c) => cells[c] ?? '').join(' | ') + ' |';
    const out = [line(rows[0] || [])];
    out.push('| ' + aligns.map((a) => (a === 'left' ? ':--' : a === 'right' ? '--:' : a === 'center' ? ':-:' : '---')).join(' | ') + ' |');
    for (const r of rows.slice(1)) out.push(line(r));
    state.text(out.join('\n'), false);
    state.closeBlock(node);
  },
  image(state, node) {
    state.write('![' + state.esc(node.attrs.alt || '') + '](' + destination(node.attrs.src) + title(node.attrs.title) + ')');
  },
  hard_break(state, node, parent, index) {
    for (let i = index + 1; i < parent.childCount; i++) {
      if (parent.child(i).type !== node.type) {
        state.write('\\\n');
        return;
      }
    }
  },
  html_inline(state, node) {
    state.text(node.attrs.html, false);
  },
  text(state, node, parent, index) {
    const start = state.out.length;
    if (state.inAutolink) {
      state.text(state.inAutolink, false);
      return;
    }
    // A line after a line break starts a line as much as the block's first does ("- " there would start a list).
    if (index > 0 && parent.child(index - 1).type === schema.nodes.hard_break && state.out.endsWith('\n')) state.atBlockStart = true;
    state.text(node.text, true);
    // Text that would read as HTML, an address in angle brackets or an entity (with what follows it, a
    // link's text too) is written to read as typed; a no-break space as the entity, as the raw character
    // is invisible in any other editor.
    const written = state.out.slice(start);
    const next = parent.maybeChild(index + 1);
    const ahead = written + (next && next.isText ? next.text.slice(0, 40) : '');
    state.out = state.out.slice(0, start) + written
      .replace(/[<&]/g, (c, at) => (/^(?:<[A-Za-z/!?]|&#?[A-Za-z0-9]+;)/.test(ahead.slice(at)) ? '\\' + c : c))
      .replace(/\u00a0/g, '&nbsp;');
  },
}, {
  em: { open: emphasisOpen, close: emphasisClose, mixable: true, expelEnclosingWhitespace: true },
  strong: { open: emphasisOpen, close: emphasisClose, mixable: true, expelEnclosingWhitespace: true },
  strike: { open: '~~', close: '~~', mixable: true, expelEnclosingWhitespace: true },
  highlight: { open: '==', close: '==', mixable: true, expelEnclosingWhitespace: true },
  underline: { open: '<u>', close: '</u>', mixable: true },
  link: {
    open(state, mark, parent, index) {
      const auto = autolinkSpelling(mark, parent, index);
      state.inAutolink = auto;
      return auto ? (mark.attrs.kind === 'autolink' ? '<' : '') : '[';
    },
    close(state, mark) {
      const auto = state.inAutolink;
      state.inAutolink = undefined;
      if (auto) return mark.attrs.kind === 'autolink' ? '>' : '';
      return '](' + destination(mark.attrs.href) + title(mark.attrs.title) + ')';
    },
    mixable: true,
  },
  code: {
    open: (_s, _m, parent, index) => backticksFor(parent.child(index), -1),
    close: (_s, _m, parent, index) => backticksFor(parent.child(index - 1), 1),
    escape: false,
  },
});

// The author's "_" or "__", except inside a word, where only "*" and "**" make emphasis.
function emphasisOpen(state, mark, parent, index) {
  let markup = mark.attrs.markup;
  if (markup[0] === '_') {
    let end = index;
    while (end < parent.childCount && mark.isInSet(parent.child(end).marks)) end++;
    const next = parent.maybeChild(end);
    const after = next && next.isText ? next.text[0] : '';
    if (/\w/.test(state.out.slice(-1)) || /\w/.test(after)) markup = markup.replace(/_/g, '*');
  }
  if (!state.emphasis) state.emphasis = new Map();
  state.emphasis.set(mark, markup);
  return markup;
}

function emphasisClose(state, mark) {
  return (state.emphasis && state.emphasis.get(mark)) || mark.attrs.markup;
}

function backticksFor(node, side) {
  const ticks = /`+/g;
  let m; let len = 0;
  if (node.isText) while ((m = ticks.exec(node.text))) len = Math.max(len, m[0].length);
  let result = len > 0 && side > 0 ? ' `' : '`';
  for (let i = 0; i < len; i++) result += '`';
  if (len > 0 && side < 0) result += ' ';
  return result;
}

// One block (or a run of blocks) as Markdown, without a trailing line break.
export function serializeNodes(nodes) {
  const doc = schema.topNodeType.create(null, nodes);
  return serializer.serialize(doc, { tightLists: true });
}
