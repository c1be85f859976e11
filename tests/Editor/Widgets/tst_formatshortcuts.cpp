/*
 * Loads small markdown texts into a live editor page, sends key chords to the widget that has the
 * keyboard, and compares the page's document before and after. Editor, model and window are built
 * once and shared, so each test first sets its own text, then waits until the page has the
 * keyboard. The chords come from the command registry, so a new Format command with a shortcut
 * gets its own row. Answers from the page arrive through the event loop, hence the polling waits.
 */
#include "App/Shell/AppModel.h"
#include "App/Core/CommandRegistry.h"
#include "App/Editing/EditorSession.h"
#include "Editor/EditorController.h"
#include "Editor/EditorWebView.h"
#include "Support/EditorPageAnswer.h"
#include "Support/LibraryFixture.h"
#include "Support/WebEngineTestMain.h"
#include "App/Commands/PaletteModel.h"
#include "UI/ShortcutKeeper.h"
#include "UI/MenuBar.h"

#include <QFutureWatcher>
#include <QMainWindow>
#include <QtTest>

// The Format menu's shortcuts pressed in the real editor page: each one formats the selection, whatever the
// page's own keys or the web view's shortcut handling would do with the chord.
using namespace EditorPageAnswer;

class TestFormatShortcuts : public QObject {
    Q_OBJECT

    LibraryFixture m_lib;
    std::unique_ptr<EditorController> m_editor;
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<QMainWindow> m_window;

    QString document()
    {
        return answerOf(m_editor->call(QStringLiteral("JSON.stringify(window.__veltView.state.doc.toJSON())"))).toString();
    }
    // Carries neither marks nor block types, so formatting leaves it unchanged; document() is the
    // one that shows formatting.
    QString text()
    {
        return answerOf(m_editor->call(QStringLiteral("window.__veltView.state.doc.textContent"))).toString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString nb = m_lib.notebook("nb", "Work");
        const QString s1 = m_lib.section("s1", "Meetings", nb);
        m_lib.page("p1", "Kickoff", s1, "alpha beta\n");
        m_editor = std::make_unique<EditorController>(m_lib.root, false);
        m_model = std::make_unique<AppModel>(m_lib.root, m_editor.get(),
                                             AppModelOptions{.watch = false, .loadSynchronously = true}, *m_lib.prefs,
                                             Clock::system());
        m_window = std::make_unique<QMainWindow>();
        m_window->setCentralWidget(m_editor->webView());
        MenuBar::install(m_window.get(), m_model->commands());
        new ShortcutKeeper(m_model->commands(), m_editor->webView(), m_window.get());
        m_window->resize(900, 600);
        m_window->show();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QTRY_VERIFY_WITH_TIMEOUT(m_editor->isReady(), kLoad);
        m_model->editor().openPageByID(QStringLiteral("p1"));
        QTRY_VERIFY_WITH_TIMEOUT(text() == QStringLiteral("alpha beta"), kAnswer);
    }

    void cleanupTestCase()
    {
        // The window goes first because it owns the web view as its central widget. The model
        // follows, since it was given a plain pointer to the editor.
        m_window.reset();
        m_model.reset();
        m_editor.reset();
    }

    void everyFormatShortcutFormatsTheSelection_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("shortcut");
        // Only the command list of this model is read, so it gets no editor. The strings are
        // copied into the rows and outlive it.
        AppModel probe(m_lib.root, nullptr, AppModelOptions{.watch = false, .loadSynchronously = true}, *m_lib.prefs,
                       Clock::system());
        for (const CommandRegistry::Command &command : probe.commands().commands())
            if (command.place.menu == u"Format" && !command.shortcut.isEmpty())
                QTest::newRow(qPrintable(command.id)) << command.id << command.shortcut;
    }
    void everyFormatShortcutFormatsTheSelection()
    {
        QFETCH(QString, id);
        QFETCH(QString, shortcut);
        // A paragraph made a paragraph changes nothing: that chord starts from a heading.
        const QString markdown = id == u"format.paragraph" ? QStringLiteral("# alpha beta\n") : QStringLiteral("alpha beta\n");
        QFutureWatcher<int> loaded;
        loaded.setFuture(m_editor->setContent(markdown, QStringLiteral("velt://lib/"), true, false));
        QTRY_VERIFY_WITH_TIMEOUT(loaded.isFinished(), kAnswer);
        // Positions count the block's opening as one: "alpha " fills 1 to 7 and "beta" 7 to 11, in
        // a paragraph and in a heading alike. The returned text proves that the range is right
        // before any key is pressed.
        QVERIFY(answerOf(m_editor->call(QStringLiteral(
                             "(() => { const v = window.__veltView; const S = v.state.selection.constructor; "
                             "v.dispatch(v.state.tr.setSelection(S.create(v.state.doc, 7, 11))); "
                             "return v.state.doc.textBetween(7, 11); })()")))
                    == QVariant(QStringLiteral("beta")));
        QFutureWatcher<void> focused;
        focused.setFuture(m_editor->focus());
        QTRY_VERIFY_WITH_TIMEOUT(focused.isFinished(), kAnswer);
        // A web engine view takes its keys through an inner widget, its focus proxy, so focus on
        // the view itself would not be enough.
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() == m_editor->webView()->focusProxy(), kAnswer);
        // Taken after the selection is set; the document's JSON does not hold the selection, so
        // what differs later comes from the chord.
        const QString before = document();

        QTest::keySequence(QApplication::focusWidget(), QKeySequence(shortcut));
        QTRY_VERIFY2_WITH_TIMEOUT(document() != before, qPrintable(shortcut + QStringLiteral(" left ") + before), kAnswer);
        // A chord that typed a letter or replaced the selected word would also change the JSON,
        // but it would fail here.
        QCOMPARE(text(), QStringLiteral("alpha beta"));
    }

    // The web engine would take Ctrl+K as "delete to the end of the line".
    void ctrlKInThePageOpensThePaletteAndDeletesNothing()
    {
        QFutureWatcher<int> loaded;
        loaded.setFuture(m_editor->setContent(QStringLiteral("alpha beta\n"), QStringLiteral("velt://lib/"), true, false));
        QTRY_VERIFY_WITH_TIMEOUT(loaded.isFinished(), kAnswer);
        QFutureWatcher<void> focused;
        focused.setFuture(m_editor->focus());
        QTRY_VERIFY_WITH_TIMEOUT(focused.isFinished(), kAnswer);
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() == m_editor->webView()->focusProxy(), kAnswer);
        // Makes sure that the wait below sees the palette open because of the chord.
        QVERIFY(!m_model->palette().isShown());
        QTest::keySequence(QApplication::focusWidget(), QKeySequence(QStringLiteral("Ctrl+K")));
        QTRY_VERIFY_WITH_TIMEOUT(m_model->palette().isShown(), kAnswer);
        QCOMPARE(text(), QStringLiteral("alpha beta"));
    }
};

VELT_WEBENGINE_TEST_MAIN(TestFormatShortcuts)

#include "tst_formatshortcuts.moc"
