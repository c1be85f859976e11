// What typing and the keyboard do beyond inserting text: Markdown shortcuts at the start of a block,
// Enter (which tells the application that a paragraph ended), line breaks, format keys, and moving
// through tables and out of a last block.
import { keymap } from 'prosemirror-keymap';
import {
  baseKeymap, chainCommands, newlineInCode, createParagraphNear, liftEmptyBlock, splitBlock, exitCode,
} from 'prosemirror-commands';
import { InputRule, inputRules, wrappingInputRule, textblockTypeInputRule } from 'prosemirror-inputrules';
import { splitListItem, sinkListItem, liftListItem } from 'prosemirror-schema-list';
import { schema } from './markdown.js';
import { commands } from './commands.js';
import { moveInTable, tabInTable, leaveLastBlock } from './navigation.js';

const N = schema.nodes;

// "[ ] " or "[x] " typed at the start of a bulleted item makes it a task item, whose box the writer puts
// where other tools look for it ("- [ ] task"); as text the brackets would be written escaped.
function taskItemRule() {
  return new InputRule(/^\[([ \u00a0xX])\]\s$/, (state, match, start, end) => {
    const $start = state.doc.resolve(start);
    const d = $start.depth - 1;
    if (d < 1 || start !== $start.start() || $start.index(d) !== 0) return null;
    const item = $start.node(d);
    if (item.type !== N.list_item || item.attrs.checked !== null || $start.node(d - 1).type !== N.bullet_list) return null;
    return state.tr.delete(start, end).setNodeMarkup($start.before(d), null, { ...item.attrs, checked: /[xX]/.test(match[1]) });
  });
}

function rules() {
  return inputRules({
    rules: [
      taskItemRule(),
      wrappingInputRule(/^\s*>\s$/, N.blockquote),
      wrappingInputRule(/^\s*([-+*])\s$/, N.bullet_list, (m) => ({ bullet: m[1] })),
      wrappingInputRule(/^(\d+)([.)])\s$/, N.ordered_list, (m) => ({ order: +m[1], delim: m[2] }),
        (m, node) => node.childCount + node.attrs.order === +m[1]),
      textblockTypeInputRule(/^```([^\s`]*)\s$/, N.code_block, (m) => ({ params: m[1] || '', markup: '```' })),
      textblockTypeInputRule(/^(#{1,6})\s$/, N.heading, (m) => ({ level: m[1].length })),
    ],
  });
}

const baseEnter = chainCommands(newlineInCode, createParagraphNear, liftEmptyBlock, splitBlock);

// A new item of a list; Enter at the end of a ticked task makes a new task to do, not one already done.
function splitItem(state, dispatch) {
  const { $from, $to } = state.selection;
  const item = $from.depth >= 2 ? $from.node(-1) : null;
  const fresh = item && item.type === N.list_item && item.attrs.checked === true && $to.pos === $from.end();
  return splitListItem(N.list_item, fresh ? { ...item.attrs, checked: false } : undefined)(state, dispatch);
}

// Enter that ends a non-empty paragraph outside code posts "paragraphEnd".
function enter(post) {
  return (state, dispatch, view) => {
    const parent = state.selection.$from.parent;
    const endsParagraph = parent.isTextblock && !parent.type.spec.code && parent.content.size > 0;
    const done = splitItem(state, dispatch) || baseEnter(state, dispatch, view);
    if (done && dispatch && endsParagraph) post({ type: 'paragraphEnd' });
    return done;
  };
}

const hardBreak = chainCommands(exitCode, (state, dispatch) => {
  if (dispatch) dispatch(state.tr.replaceSelectionWith(N.hard_break.create()).scrollIntoView());
  return true;
});

// The plugins for input rules and keys, most specific first.
export function keyPlugins(post) {
  const keys = keymap({
    Enter: enter(post),
    'Shift-Enter': hardBreak,
    'Mod-Enter': hardBreak,
    'Mod-z': commands.undo,
    'Shift-Mod-z': commands.redo,
    'Mod-y': commands.redo,
    'Mod-b': commands.bold,
    'Mod-i': commands.italic,
    'Mod-u': commands.underline,
    'Shift-Mod-s': commands.strike,
    'Shift-Mod-h': commands.highlight,
    'Mod-e': commands.code,
    'Shift-Mod-8': commands.bulletList,
    'Shift-Mod-7': commands.orderedList,
    'Shift-Mod-9': commands.taskList,
    'Shift-Mod-b': commands.blockquote,
    'Mod-Alt-c': commands.codeBlock,
    'Mod-Alt-0': commands.paragraph,
    'Mod-Alt-1': commands.h1,
    'Mod-Alt-2': commands.h2,
    'Mod-Alt-3': commands.h3,
    'Mod-Alt-4': commands.h4,
    Tab: chainCommands(tabInTable(1), sinkListItem(N.list_item)),
    'Shift-Tab': chainCommands(tabInTable(-1), liftListItem(N.list_item)),
    ArrowLeft: moveInTable('horiz', -1),
    ArrowRight: chainCommands(moveInTable('horiz', 1), leaveLastBlock('right')),
    ArrowUp: moveInTable('vert', -1),
    ArrowDown: chainCommands(moveInTable('vert', 1), leaveLastBlock('down')),
  });
  return [rules(), keys, keymap(baseKeymap)];
}
