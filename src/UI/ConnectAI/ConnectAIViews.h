#pragma once

#include "Platform/KeyFormats.h"

#include <QString>

#include <optional>

class AIConnection;
class AIFeatures;
class AppModel;
class ClaudeService;
class ViewHost;
class YourAIs;

// The Connect-AI window's registration and the doors into it. Every door records its start request before it
// opens the window, so an open window follows at once and a new one takes the request as it starts; none of
// them opens Settings.
// Thread: main thread only. Failure: none; a door of a build without the window logs a line (the host's).
namespace ConnectAIViews {

inline const QString sceneID = QStringLiteral("connect-ai");

// The window for the scene "connect-ai", each opening with a controller of its own over the live services.
void install(ViewHost &host, AppModel &model, AIFeatures &ai);

// "Connect Another AI…" (the AI column, Settings ▸ AI, the picker): the choice of options.
void openAtChoices(ViewHost &host);
// An option's steps (or a switch to it when it is already set up): "Connect Web Search…" among others.
void openAt(ViewHost &host, SetupOptionID option);
// "Reconnect": the window as it is, or a new one that looks for a working AI first; no start request.
void reopen(ViewHost &host);
// Makes `connection` the AI in use when it is set up; otherwise opens the window at its option (or at the
// choice of options). "Make Active" and the picker's rows go through here. True when it switched.
bool pick(ViewHost &host, const AIConnection &connection, const YourAIs &yours, ClaudeService &claude);

} // namespace ConnectAIViews
