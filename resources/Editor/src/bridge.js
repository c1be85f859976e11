// The seam between the editor page and the application.
//
// protocol.json is the one list of what crosses it: under "messages" every message the page posts, with
// its payload keys; under "operations" every window.velt.<operation> the application calls, with the
// names its arguments travel under, in the order the operation takes them. Both sides read it:
//   - the page installs exactly those operations (installOperations throws otherwise, so the page never
//     says "ready") and posts nothing else (veltPost throws outside the application, where the tests run;
//     inside it, an unlisted message is logged and still sent);
//   - CMake generates the application's Editor/Core/EditorProtocol.h from it, one constant per operation
//     (its script and argument names) and per message (its type and keys): a C++ call of an operation,
//     or a read of a message or key, that the file lacks does not compile, and scripts/check-editor-protocol
//     (ctest) finds any script written by hand instead.
// A change to the file is a change to both sides: rebuild the page (scripts/build-editor) and the application.
//
// Page -> application: window.veltPost(message)
//   `message` is a plain JSON-able object with a string "type" and exactly that type's payload keys.
//   - Inside the application, where Qt's `qt.webChannelTransport` exists, the page opens a QWebChannel
//     (using window.QWebChannel when the host page already included qwebchannel.js, otherwise loading
//     "qrc:///qtwebchannel/qwebchannel.js") and calls `post(message)` on the channel object "velt".
//     Messages posted before the channel is open are queued and delivered in order.
//   - Anywhere else (tests, a plain browser) messages are pushed onto window.__veltMessages.
//
// Application -> page: the host evaluates "window.velt.<operation>(<argument names>)" with the arguments
//   bound as variables of those names. Every operation returns a JSON-able value (or undefined); none
//   needs awaiting, but a host that awaits a Promise may do so. "ready" is posted once window.velt is in
//   place, after every load of the page.
//
// Versions (versions.js): the page counts one for every change of its text, whoever made it, from 0 at
//   each load. "change" carries the version of the text it posts and setContent answers with the version
//   of the text it set, so the host can tell a change made on top of its set (a higher version) from
//   typing posted before the set took effect (a lower one). An operation about text the host saw passes
//   the version it last heard (replaceCurrent(r, v)); the page acts on that text only while it is still
//   there untouched, carried through the edits since, and otherwise does nothing.
import PROTOCOL from './protocol.json' with { type: 'json' };

const has = (object, key) => Object.prototype.hasOwnProperty.call(object, key);

// Why the protocol has no such message, or null when it lists it with exactly these keys.
export function protocolProblem(message) {
  const type = message ? message.type : undefined;
  if (typeof type !== 'string' || !has(PROTOCOL.messages, type)) return `protocol.json has no message type ${JSON.stringify(type)}`;
  const keys = PROTOCOL.messages[type];
  const given = Object.keys(message).filter((k) => k !== 'type');
  const odd = given.filter((k) => !keys.includes(k)).concat(keys.filter((k) => !given.includes(k)));
  return odd.length ? `"${type}" carries other keys than protocol.json lists (${odd.join(', ')})` : null;
}

// Installs `api` as window.velt when it offers exactly the protocol's operations.
export function installOperations(win, api) {
  const names = Object.keys(PROTOCOL.operations);
  const missing = names.filter((n) => typeof api[n] !== 'function');
  const unlisted = Object.keys(api).filter((n) => !has(PROTOCOL.operations, n));
  if (missing.length || unlisted.length) {
    throw new Error(`Velt editor: window.velt differs from protocol.json (missing: ${missing.join(', ') || 'none'}; `
      + `not listed: ${unlisted.join(', ') || 'none'}).`);
  }
  win.velt = api;
}

export function installPost(win) {
  const queue = [];
  let handler = null;
  let connecting = false;

  function deliver(message) {
    try {
      handler.post(message);
    } catch (e) {
      if (win.console) win.console.error('Velt editor could not post a message:', e);
    }
  }

  function open() {
    connecting = true;
    // eslint-disable-next-line no-new
    new win.QWebChannel(win.qt.webChannelTransport, (channel) => {
      handler = channel.objects.velt || null;
      if (!handler) {
        if (win.console) win.console.error('Velt editor: the application offers no "velt" channel object.');
        return;
      }
      while (queue.length) deliver(queue.shift());
    });
  }

  function connect() {
    if (connecting) return;
    if (typeof win.QWebChannel === 'function') {
      open();
      return;
    }
    connecting = true;
    const script = win.document.createElement('script');
    script.src = 'qrc:///qtwebchannel/qwebchannel.js';
    script.onload = () => {
      connecting = false;
      if (typeof win.QWebChannel === 'function') open();
    };
    script.onerror = () => {
      if (win.console) win.console.error('Velt editor could not load qwebchannel.js.');
    };
    win.document.head.appendChild(script);
  }

  function veltPost(message) {
    const copy = JSON.parse(JSON.stringify(message));
    const inApplication = !!(win.qt && win.qt.webChannelTransport);
    const problem = protocolProblem(copy);
    if (problem && !inApplication) throw new Error(`Velt editor: ${problem}.`);
    if (problem && win.console) win.console.error(`Velt editor: ${problem}.`);
    if (inApplication) {
      if (handler) deliver(copy);
      else {
        queue.push(copy);
        connect();
      }
      return;
    }
    if (!Array.isArray(win.__veltMessages)) win.__veltMessages = [];
    win.__veltMessages.push(copy);
  }

  win.veltPost = veltPost;
  return veltPost;
}
