#pragma once

class Clock;
class CommandRegistry;
class HTTPTransport;
class JobRegistry;
class Lifecycle;
class Messages;
class Prefs;
class SceneRegistry;
class SecretStore;
class SheetHost;

// What every feature is handed besides its peers: the infrastructure, as one bundle of references. A
// feature takes its peers (the library session, the selection, …) as explicit references in its
// constructor and this bundle alongside, and registers what it brings (commands, sheets, windows, settings,
// start and quit steps) in one call, `registerWith(AppServices &)`. The model owns the bundle and what it
// holds apart from the settings, the clock, the secret store and the transport, which come from outside.
// Thread: main thread only, as the objects it names. Failure: none of its own.
struct AppServices {
    Messages &messages;
    Prefs &prefs;
    Clock &clock;
    CommandRegistry &commands;
    SheetHost &sheets;
    SceneRegistry &scenes;
    Lifecycle &lifecycle;
    // Where API keys and tokens live (the desktop's keyring in the application, memory in tests); features
    // reach it through a KeychainStore of their own service name.
    SecretStore &secrets;
    // The one HTTP transport every web client sends through (a stub in tests).
    HTTPTransport &transport;
    // Every live background job: a feature makes its jobs with it, and the quit ends them.
    JobRegistry &jobs;
};
