#pragma once

// The application's feature objects over a real library, for model and widget tests: the options that
// load synchronously or in the background, the editor page's script names, and a model on a library
// fixture with the fake editor page and a manual clock.

#include "App/Shell/AppModel.h"
#include "App/Core/CommandRegistry.h"
#include "App/Editing/EditorSession.h"
#include "App/Editing/FindBar.h"
#include "App/Operations/LibraryOperations.h"
#include "App/Library/LibrarySession.h"
#include "App/Editing/LibraryUndo.h"
#include "App/Core/Messages.h"
#include "App/Operations/PageActions.h"
#include "App/Library/Selection.h"
#include "App/Core/WindowState.h"
#include "Platform/Clock.h"
#include "Platform/JobRegistry.h"
#include "Storage/LibraryStore.h"
#include "Support/FakeEditorPage.h"
#include "Support/LibraryFixture.h"

#include <QFileInfo>
#include <QFuture>
#include <QTest>

#include <chrono>

// Scans before the model's constructor returns, without watching.
inline AppModelOptions synchronous() { return {false, true}; }
// The first scan runs on the thread pool and lands later, without watching.
inline AppModelOptions background() { return {false, false}; }

inline const QString kSetContent = QStringLiteral("window.velt.setContent(md, base, fresh, undoable)");
inline const QString kFlush = QStringLiteral("window.velt.flush()");
inline const QString kFollowText = QStringLiteral("window.velt.followText(md, over)");

// The page's body as it is on disk now.
inline QString bodyOf(const QString &path) { return LibraryStore(QFileInfo(path).absolutePath()).readPage(path).body; }

// A model loaded synchronously over `Library`, with the fake editor page and a manual clock.
template <class Library = SmallLibrary>
struct ModelFixture {
    Library lib;
    FakeEditorPage page;
    ManualClock clock;
    AppModel model{lib.root, &page, synchronous(), *lib.prefs, clock};

    // What the editor shows.
    QString contentShown() const { return page.shown(); }
    // Ends every job and waits until their work has returned: a cancelled job ends at once while its work
    // winds down on the pool, and that work must not outlive what the test lent it (a reader, a gate, a folder).
    void endJobs()
    {
        model.jobs().cancelAll();
        const QFuture<void> ended = model.jobs().whenAllEnded(std::chrono::seconds(30));
        if (!QTest::qWaitFor([&] { return ended.isFinished(); }, 35000))
            qWarning("A job's work was still running when its test ended.");
    }
};
