// Handing the page's text to the application: the whole page as "change", once typing pauses, at least
// every so often during a long burst, and at once when asked (flush, blur, before new content).
import { LOADED, BY_API } from './meta.js';

// A change is posted once typing pauses this long, and during a long burst at least this often: what
// the application has not been handed is lost when the web process ends before the application does.
const CHANGE_DELAY = 250;
const CHANGE_MAX_WAIT = 1500;

// `textOf(doc)` is the page's Markdown for a document; each change carries the version of the text it is.
export function changePoster(win, post, textOf, versions) {
  let posted = '';
  let timer = null;
  let unpostedSince = null;

  // Posts the page's text when it differs from what was last handed over; whether it did.
  function postNow(view) {
    if (timer !== null) {
      win.clearTimeout(timer);
      timer = null;
    }
    unpostedSince = null;
    const markdown = textOf(view.state.doc);
    if (markdown === posted) return false;
    posted = markdown;
    post({ type: 'change', markdown, version: versions.current() });
    return true;
  }

  function schedule(view) {
    const now = win.Date.now();
    if (unpostedSince === null) unpostedSince = now;
    const delay = Math.max(0, Math.min(CHANGE_DELAY, unpostedSince + CHANGE_MAX_WAIT - now));
    if (timer !== null) win.clearTimeout(timer);
    timer = win.setTimeout(() => { timer = null; postNow(view); }, delay);
  }

  return {
    postNow,
    // What was loaded is what the application holds: nothing to post until the user edits.
    settle(view) {
      posted = textOf(view.state.doc);
    },
    // After a transaction: an edit is posted later; one the user made is "typing" at once.
    edited(view, tr) {
      if (!tr.docChanged || tr.getMeta(LOADED)) return;
      schedule(view);
      if (!tr.getMeta(BY_API)) post({ type: 'typing' });
    },
  };
}
