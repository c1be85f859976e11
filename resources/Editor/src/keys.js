// What typing and the keyboard do beyond inserting text: Markdown shortcuts at the start of a block,
// Enter (which tells the application that a paragraph ended), line breaks, format keys, and moving
// through tables and out of a last block.
import { keymap } from 'prosemirror-keymap';
import {
  baseKeymap, chainCommands, newlineInCode, createParagraphNear, liftEmptyBlock, splitBlock, exitCode,
} from 'prosemirror-commands';
import { inputRules, wrappingInputRule, textblockTypeInputRule } from 'prosemirror-inputrules';
import { splitListItem, sinkListItem, liftListItem } from 'prosemirror-schema-list';
import { schema } from './markdown.js';
import { commands } from './commands.js';
import { moveInTable, tabInTable, leaveLastBlock } from './navigation.js';

const N = schema.nodes;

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

const baseEnter = chainCommands(newlineInCode, createParagraphNear, liftEmptyBlock, splitBlock);

// Enter that ends a non-empty paragraph outside code posts "paragraphEnd".
function enter(post) {
  return (state, dispatch, view) => {
    const parent = state.selection.$from.parent;
    const endsParagraph = parent.isTextblock && !parent.type.spec.code && parent.content.size > 0;
    const done = splitListItem(N.list_item)(state, dispatch) || baseEnter(state, dispatch, view);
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
