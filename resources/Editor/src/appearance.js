// How the page looks and whether it can be edited: the theme's colours, the text size, the hint on an
// empty page, and read-only mode. Colours and sizes are CSS variables on the root element.
import { placeholderKey } from './placeholder.js';

// Read-only is the page's own state: pointer, paste and insertions ask `isReadOnly()`.
export function readOnlyMode(root) {
  let readOnly = false;
  return {
    isReadOnly: () => readOnly,
    operations: (view) => ({
      setReadOnly(flag) {
        readOnly = flag === true;
        view.setProps({ editable: () => !readOnly });
        root.classList.toggle('velt-read-only', readOnly);
        return readOnly;
      },
    }),
  };
}

export function appearanceOperations(view, root) {
  return {
    setTheme(colours) {
      if (!colours || typeof colours !== 'object') return false;
      for (const key of ['text', 'muted', 'accent', 'heading']) {
        const value = colours[key];
        if (typeof value === 'string' && /^#[0-9a-fA-F]{3,8}$/.test(value)) root.style.setProperty(`--velt-${key}`, value);
      }
      return true;
    },

    setPlaceholder(hint, room) {
      const px = Number(room);
      root.style.setProperty('--velt-placeholder-room', `${Number.isFinite(px) && px > 0 ? px : 0}px`);
      view.dispatch(view.state.tr.setMeta(placeholderKey, typeof hint === 'string' ? hint : ''));
      return true;
    },

    setFontScale(factor) {
      let scale = Number(factor);
      if (!Number.isFinite(scale) || scale <= 0) scale = 1;
      scale = Math.min(Math.max(scale, 0.5), 4);
      root.style.setProperty('--velt-font-scale', String(scale));
      return true;
    },
  };
}
