#pragma once

// The main window as the application builds it over the real editor page, on a library fixture, for the
// widget tests that type into the page and undo in it.

#include "App/Editing/EditorSession.h"
#include "App/Shell/AppModel.h"
#include "Editor/EditorController.h"
#include "Editor/EditorWebView.h"
#include "Platform/Clock.h"
#include "Support/EditorPageAnswer.h"
#include "Support/LibraryFixture.h"
#include "Support/WindowFixture.h"

#include <QApplication>
#include <QFutureWatcher>
#include <QTest>

struct RealPageWindow {
    EditorController editor;
    AppModel model;
    BuiltWindow built;

    explicit RealPageWindow(LibraryFixture &lib)
        : editor(lib.root, false),
          model(lib.root, &editor, AppModelOptions{.watch = false, .loadSynchronously = true}, *lib.prefs,
                Clock::system()),
          built(model, editor.webView())
    {
        built.window.resize(1500, 900);
        built.window.show();
        built.window.activateWindow();
    }

    // One notebook "Work", one section "Meetings" and one page "Kickoff" ("p1") reading "alpha".
    static void putKickoff(LibraryFixture &lib)
    {
        const QString nb = lib.notebook("nb", "Work");
        const QString s1 = lib.section("s1", "Meetings", nb);
        lib.page("p1", "Kickoff", s1, "alpha\n");
    }

    // The window is active and its editor page has loaded.
    bool ready()
    {
        return QTest::qWaitForWindowActive(&built.window) &&
               QTest::qWaitFor([this] { return editor.isReady(); }, EditorPageAnswer::kLoad);
    }
    // The text the page shows, its blocks run together.
    QString text()
    {
        return EditorPageAnswer::answerOf(editor.call(QStringLiteral("window.__veltView.state.doc.textContent")))
            .toString();
    }
    // The page is open, shows `shown` and has the keyboard.
    bool openWithKeyboard(const QString &pageID, const QString &shown)
    {
        model.editor().openPageByID(pageID);
        return QTest::qWaitFor([&] { return text() == shown; }, EditorPageAnswer::kAnswer) && focusPage();
    }
    // The keyboard is in the page.
    bool focusPage()
    {
        QFutureWatcher<void> focused;
        focused.setFuture(editor.focus());
        return QTest::qWaitFor([&] { return focused.isFinished(); }, EditorPageAnswer::kAnswer) &&
               QTest::qWaitFor([this] { return QApplication::focusWidget() == editor.webView()->focusProxy(); },
                               EditorPageAnswer::kAnswer);
    }
};
