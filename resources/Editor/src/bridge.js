// The seam between the editor page and the application.
//
// Page -> application: window.veltPost(message)
//   `message` is a plain JSON-able object with a string "type" and that type's payload keys
//   ("ready", "change" {markdown}, "typing", "paragraphEnd", "blur", "state" {format keys},
//   "openLink" {href}, "calendar" {id}, "pasteImage" / "dropFile" {data (Base64), mime, name}).
//   - Inside the application, where Qt's `qt.webChannelTransport` exists, the page opens a QWebChannel
//     (using window.QWebChannel when the host page already included qwebchannel.js, otherwise loading
//     "qrc:///qtwebchannel/qwebchannel.js") and calls `post(message)` on the channel object "velt".
//     Messages posted before the channel is open are queued and delivered in order.
//   - Anywhere else (tests, a plain browser) messages are pushed onto window.__veltMessages.
//
// Application -> page: the host evaluates "window.velt.<operation>(...)". Every operation returns a
//   JSON-able value (or undefined); none needs awaiting, but a host that awaits a Promise may do so.
//   "ready" is posted once window.velt is in place, after every load of the page.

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
    if (win.qt && win.qt.webChannelTransport) {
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
