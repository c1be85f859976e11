// The editor column's layers around the real editor page: switching between the page, the page beside its
// clean version and the clean version alone never reloads the page, so its undo history survives.
#include "AI/Proactive/CleanVersionFeature.h"
#include "AI/Proactive/SideFiles.h"
#include "App/Core/CommandRegistry.h"
#include "App/Editing/EditorSession.h"
#include "App/Shell/AppModel.h"
#include "Editor/EditorController.h"
#include "Editor/EditorWebView.h"
#include "Support/RealPageWindow.h"
#include "Support/WebEngineTestMain.h"
#include "UI/CleanView/CleanView.h"
#include "UI/CleanView/EditorLayers.h"
#include "UI/EditorColumn.h"

#include <QFutureWatcher>
#include <QtTest>

using namespace EditorPageAnswer;

class TestLayerUndo : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void typingIsUndoneAfterTheLayersWentRoundAndBack()
    {
        LibraryFixture lib;
        RealPageWindow::putKickoff(lib);
        RealPageWindow real(lib);
        QVERIFY(real.ready());
        EditorController &editor = real.editor;
        AppModel &model = real.model;
        BuiltWindow &built = real.built;

        PolishedLayer layer;
        PolishedSection section;
        section.heading = QStringLiteral("Kickoff");
        section.markdown = QStringLiteral("Alpha.");
        section.source = {QStringLiteral("alpha")};
        layer.sections = {section};
        built.ai.cleanVersion().files().savePolished(QStringLiteral("p1"), layer);
        model.editor().openPageByID(QStringLiteral("p1"));
        const auto text = [&] { return real.text(); };
        QTRY_VERIFY_WITH_TIMEOUT(text() == QStringLiteral("alpha"), kAnswer);
        CleanView *view = built.window.editorColumn()->findChild<EditorLayers *>()->cleanView();
        QTRY_VERIFY(view->isVisible()); // side by side, as a new user sees it

        QVERIFY(real.focusPage());
        // One key: the page groups typing into undo steps by the time between keys, and on a busy machine
        // several keys may arrive far enough apart to make steps of their own.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_X);
        QTRY_VERIFY_WITH_TIMEOUT(text() == QStringLiteral("xalpha"), kAnswer);

        for (const char *id : {"layer.raw", "layer.polished", "layer.split", "layer.raw"}) {
            QVERIFY(model.commands().run(QString::fromLatin1(id)));
            QCoreApplication::processEvents();
            QCOMPARE(editor.webView()->isVisible(), qstrcmp(id, "layer.polished") != 0);
        }
        QVERIFY(!view->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() == editor.webView()->focusProxy(), kAnswer);
        QTest::keySequence(QApplication::focusWidget(), QKeySequence(QStringLiteral("Ctrl+Z")));
        QTRY_COMPARE_WITH_TIMEOUT(text(), QStringLiteral("alpha"), kAnswer);
    }
};

VELT_WEBENGINE_TEST_MAIN(TestLayerUndo)
#include "tst_layerundo.moc"
