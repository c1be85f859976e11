#pragma once

// The main window as the application builds it, for widget tests: the AI features, the frame, and every
// feature's views installed through its host by the UI composition root.

#include "AI/AIFeatures.h"
#include "App/Shell/AppModel.h"
#include "UI/AppWindows.h"
#include "UI/MainWindow.h"
#include "UI/UIFeatures.h"
#include "UI/ViewHost.h"
#include "Platform/WorkPool.h"

#include <QThreadPool>

struct BuiltWindow {
    AIFeatures ai;
    AppWindows windows;
    MainWindow window;
    ViewHost host;

    // `sessions`: the AI's conversations as the test scripts them; none gives the build's own back ends.
    BuiltWindow(AppModel &model, QWidget *editorView, ClaudeService::SessionFactory sessions = {})
        : ai(model, model.services(), std::move(sessions)), windows(model.scenes()), window(model, editorView),
          host(window, windows)
    {
        UIFeatures::install(host, model, ai);
    }
    // The AI column checks the AI when it shows, and the check reads the settings and the keyring on the
    // pool: it ends before the test's settings and keyring go.
    ~BuiltWindow() { workPool().waitForDone(); }
};
