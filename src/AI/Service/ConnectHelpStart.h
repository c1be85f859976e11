#pragma once

class HTTPTransport;
class Lifecycle;
class Messages;
class Prefs;
class QObject;

// Once per launch, after the library is first read: the published connect help becomes the catalog in use
// (or the built-in one stays, with the reason as its source), then the active connection's saved models are
// brought in line with it and the notice, when there is one, goes to the status line.
// Thread: main; the fetch runs on the transport's thread and its result is taken on `context`'s. Failure:
// none reaches the user; a catalog that cannot be had leaves the built-in one, its reason logged by the loader.
namespace ConnectHelpStart {
void add(Lifecycle &lifecycle, HTTPTransport &transport, Prefs &prefs, Messages &messages, QObject *context);
} // namespace ConnectHelpStart
