// A stand-in for the editor page: a handful of window.velt operations and the page's side of the
// message channel, enough to drive the controller through a real web view.
(function () {
  "use strict";
  var bridge = null;
  var queue = [];
  var doc = "";

  window.veltPost = function (message) {
    if (bridge) bridge.post(message);
    else queue.push(message);
  };

  function connect() {
    new QWebChannel(qt.webChannelTransport, function (channel) {
      bridge = channel.objects.velt;
      queue.splice(0).forEach(function (m) { bridge.post(m); });
    });
  }

  if (window.qt && qt.webChannelTransport) {
    var script = document.createElement("script");
    script.src = "qrc:///qtwebchannel/qwebchannel.js";
    script.onload = connect;
    document.head.appendChild(script);
  }

  function changed() { window.veltPost({ type: "change", markdown: doc }); }

  window.velt = {
    setContent: function (md, base, fresh, undoable) {
      doc = md;
      document.querySelector("base").href = base;
      document.getElementById("doc").textContent = md;
    },
    insertMarkdown: function (md) { doc += md; changed(); },
    flush: function () { changed(); },
    setReadOnly: function (flag) { document.getElementById("doc").contentEditable = String(!flag); },
    selectionText: function () { return "selected words"; },
    findStatus: function () { return { count: 2, current: 0 }; },
    // Answers later, as a real search over a long page might.
    find: function (q, cs) {
      return new Promise(function (resolve) {
        setTimeout(function () {
          var hay = cs ? doc : doc.toLowerCase(), needle = cs ? q : q.toLowerCase();
          resolve(needle ? hay.split(needle).length - 1 : 0);
        }, 30);
      });
    },
    echo: function (v) { return v; },
    fail: function () { throw new Error("the page refused"); },
    failLater: function () { return Promise.reject(new Error("the page refused later")); },
    never: function () { return new Promise(function () {}); },
    // Width of a picture loaded relative to the base address, -1 when it does not load.
    loadImage: function (src) {
      return new Promise(function (resolve) {
        var img = new Image();
        img.onload = function () { resolve(img.naturalWidth); };
        img.onerror = function () { resolve(-1); };
        img.src = src;
      });
    },
    clickLink: function (href) {
      var a = document.createElement("a");
      a.href = href;
      a.textContent = "link";
      document.body.appendChild(a);
      a.click();
    }
  };

  window.veltPost({ type: "ready" });
})();
