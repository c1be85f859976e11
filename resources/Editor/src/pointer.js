// The mouse on the page: links open through the application (never by navigating the editor away),
// calendar chips and task boxes answer a press, and a press below a last block the caret cannot leave
// starts a paragraph after it.
import { schema } from './markdown.js';
import { clickBelowEnd } from './navigation.js';

const N = schema.nodes;

function linkTarget(event) {
  return event.target && event.target.closest ? event.target.closest('a[href]') : null;
}

const MODIFIER_KEYS = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock', 'NumLock']);

// Keys typed between a link's click and the application taking the keyboard for where the link leads reach
// this page first: they are kept from it, in order, until the application asks for them (keysSinceLink),
// each as [key, modifiers] with shift 1, ctrl 2, alt 4, meta 8.
function linkKeyKeeper(win) {
  let keeping = false;
  let kept = [];
  win.addEventListener('keydown', (event) => {
    if (!keeping || event.isComposing || MODIFIER_KEYS.has(event.key)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    kept.push([event.key,
      (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0) | (event.metaKey ? 8 : 0)]);
  }, true);
  return {
    // A second click before the application took the keys of the first keeps adding to them.
    start() {
      keeping = true;
    },
    take() {
      keeping = false;
      const keys = kept;
      kept = [];
      return keys;
    },
  };
}

// Ctrl-click (a plain click on a read-only page) on a link posts "openLink" with its target and keeps the
// keys that follow. It answers the click itself: the view runs its own click handlers only for a press
// inside the selection.
function openLink(post, isReadOnly, keeper, event) {
  const a = linkTarget(event);
  if (!a) return false;
  event.preventDefault();
  if (event.button !== 0 || (!isReadOnly() && !event.ctrlKey && !event.metaKey)) return false;
  const href = a.getAttribute('href');
  if (href) {
    keeper.start();
    post({ type: 'openLink', href });
  }
  return true;
}

// The list item whose box is `el`.
function taskItemAt(view, el) {
  let p;
  try {
    p = view.posAtDOM(el, 0);
  } catch (e) {
    return -1;
  }
  const direct = view.state.doc.nodeAt(p);
  if (direct && direct.type === N.list_item) return p;
  const $p = view.state.doc.resolve(p);
  for (let d = $p.depth; d > 0; d--) if ($p.node(d).type === N.list_item) return $p.before(d);
  return -1;
}

function toggleTask(view, box) {
  const pos = taskItemAt(view, box);
  const item = pos >= 0 ? view.state.doc.nodeAt(pos) : null;
  if (item && item.attrs.checked !== null) {
    view.dispatch(view.state.tr.setNodeMarkup(pos, null, { ...item.attrs, checked: !item.attrs.checked }));
  }
}

function press(view, event, post, isReadOnly) {
  const target = event.target;
  if (!target || !target.closest) return false;
  if (target === view.dom && clickBelowEnd(view, event)) return true;
  const chip = target.closest('.velt-chip-button');
  if (chip) {
    event.preventDefault();
    post({ type: 'calendar', id: chip.getAttribute('data-chip-id') });
    return true;
  }
  const box = target.closest('.velt-task-box');
  if (box) {
    event.preventDefault();
    if (!isReadOnly()) toggleTask(view, box);
    return true;
  }
  return false;
}

function keepLinkFromNavigating(_view, event) {
  if (linkTarget(event)) event.preventDefault();
  return false;
}

// The view's props for the mouse (its DOM handlers join the view's other ones), and the operation that
// hands over the keys a link's click kept.
export function pointerProps(win, post, isReadOnly) {
  const keeper = linkKeyKeeper(win);
  return {
    handleDOMEvents: {
      mousedown: (view, event) => press(view, event, post, isReadOnly),
      click: (_view, event) => openLink(post, isReadOnly, keeper, event),
      auxclick: keepLinkFromNavigating,
    },
    operations: {
      keysSinceLink: () => keeper.take(),
    },
  };
}
