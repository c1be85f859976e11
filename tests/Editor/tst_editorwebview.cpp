#include "Editor/EditorController.h"
#include "Support/WebEngineTestMain.h"
#include "Editor/EditorSchemeHandler.h"
#include "Editor/EditorWebView.h"

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QtTest>

#include <csignal>

namespace {

// Generous: a 2-core machine starting the web engine's processes can be slow.
constexpr int kLoad = 60000;
// Bounds one exchange with a page that is already loaded, in milliseconds.
constexpr int kAnswer = 20000;

// After a time-out, or a future that ended without a result, this gives a default T such as 0 or
// an empty string. The failure is recorded, but the calling test carries on with that value.
template <typename T>
T waitFor(const QFuture<T> &future)
{
    // The macro leaves by a plain "return;" on failure, which does not compile in a function that
    // returns T. The lambda, called on the spot, gives it a void function to return from.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(future.isFinished(), kAnswer); }();
    return future.isFinished() && future.resultCount() > 0 ? future.result() : T();
}

void waitFor(const QFuture<void> &future)
{
    QTRY_VERIFY_WITH_TIMEOUT(future.isFinished(), kAnswer);
}

} // namespace

class TestEditorWebView : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<EditorController> m_editor;
    // The handlers connected in initTestCase append to these lists across tests, so a test that
    // compares one clears it first.
    QStringList m_changes;
    QStringList m_links;
    // Not reset between tests, so the final comparison with 1 also fails if the page had to
    // recover earlier.
    int m_recovered = 0;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The width of 7 is the number the image tests look for when a picture has loaded.
        QImage picture(7, 5, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        QVERIFY(QDir().mkpath(m_dir.path() + "/Library/Notes"));
        QVERIFY(picture.save(m_dir.path() + "/Library/Notes/pic one.png"));
        QVERIFY(picture.save(m_dir.path() + "/outside.png"));
        QVERIFY(QFile::link(m_dir.path() + "/outside.png", m_dir.path() + "/Library/Notes/leak.png"));

        EditorController::Seams seams;
        seams.editorResources = QStringLiteral(VELT_SOURCE_DIR "/tests/Editor/fakepage");
        m_editor = std::make_unique<EditorController>(m_dir.path() + "/Library", false, std::move(seams));
        connect(m_editor.get(), &EditorBridge::changed, this, [this](const QString &md) { m_changes << md; });
        connect(m_editor.get(), &EditorBridge::linkActivated, this, [this](const QString &href) { m_links << href; });
        connect(m_editor.get(), &EditorBridge::recovered, this, [this] { ++m_recovered; });
        QVERIFY(m_editor->webView());
        // A visible page runs its timers at full speed.
        m_editor->webView()->show();
        // The later tests call the page without waiting for it to load. If this fails, Qt Test
        // does not run them.
        QTRY_VERIFY_WITH_TIMEOUT(m_editor->isReady(), kLoad);
    }

    // Left to the destructor, m_editor would go after m_changes and m_links, which are declared
    // later, while its signal handlers still refer to them.
    void cleanupTestCase() { m_editor.reset(); }

    void changeMessagesArrive()
    {
        m_changes.clear();
        // The map's keys are the names the script text uses for its arguments.
        waitFor(m_editor->call("window.velt.setContent(md, base, fresh, undoable)",
                               {{"md", "# Plan\n"}, {"base", "velt://lib/"}, {"fresh", true}, {"undoable", true}}));
        waitFor(m_editor->insertMarkdown("- ship it\n"));
        // The whole list is compared, so the insertion must report exactly one change and
        // setContent none. The signal is polled for because the call's answer does not imply that
        // it has arrived.
        QTRY_COMPARE_WITH_TIMEOUT(m_changes, QStringList{"# Plan\n- ship it\n"}, kAnswer);
    }

    void resultsComeBack()
    {
        QCOMPARE(waitFor(m_editor->selectionText()), QString("selected words"));
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        QCOMPARE(waitFor(m_editor->findStatus()), (EditorController::FindStatus{2, 0}));
    }

    void promiseResultsComeBack()
    {
        waitFor(m_editor->call("window.velt.setContent(md, base, fresh, undoable)",
                               {{"md", "Alpha beta ALPHA"}, {"base", "velt://lib/"}, {"fresh", true}, {"undoable", false}}));
        // Two searches in flight at once each get their own answer.
        QFuture<int> folded = m_editor->find("alpha", false);
        // The text holds "Alpha" and "ALPHA": ignoring case gives 2, matching it exactly gives 0.
        // As the counts differ, swapped answers would show.
        QFuture<int> exact = m_editor->find("alpha", true);
        QCOMPARE(waitFor(folded), 2);
        QCOMPARE(waitFor(exact), 0);
    }

    void argumentsArriveUnchanged()
    {
        // Holds characters that could end or alter a script string if pasted in raw: quotes, a
        // backslash, a template placeholder, a line break and U+2028. The emoji takes two UTF-16
        // units.
        const QString tricky = QString::fromUtf8("quote \" back\\slash </script> ${x} `tick`\nline \u2028 sep é 🙂");
        QCOMPARE(waitFor(m_editor->call("window.velt.echo(v)", {{"v", tricky}})), QVariant(tricky));
        const QVariantMap map{{"list", QVariantList{1.0, "two", true}}, {"nested", QVariantMap{{"k", "v"}}}};
        QCOMPARE(waitFor(m_editor->call("window.velt.echo(v)", {{"v", map}})), QVariant(map));
        QCOMPARE(waitFor(m_editor->call("window.velt.echo(undefined)")), QVariant());
    }

    void failuresAreLoggedAndGiveNothing()
    {
        // The expected warning has to be registered before the call, and Qt Test fails the test if
        // it never comes. That is what proves the failure was logged, since an undefined result
        // also gives an empty QVariant.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Velt editor call failed: window\\.velt\\.fail\\(\\) — .*the page refused"));
        QCOMPARE(waitFor(m_editor->call("window.velt.fail()")), QVariant());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Velt editor call failed: window\\.velt\\.failLater\\(\\) — .*refused later"));
        QCOMPARE(waitFor(m_editor->call("window.velt.failLater()")), QVariant());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Velt editor call failed: nosuchthing\\.at\\(all\\) — "));
        QCOMPARE(waitFor(m_editor->call("nosuchthing.at(all)")), QVariant());
        // The page is still usable afterwards.
        QCOMPARE(waitFor(m_editor->selectionText()), QString("selected words"));
    }

    // A caret held still by the application (a flash time of 0) still blinked in the page, which takes its pace
    // once: the page is told it lost the focus while the caret rests, and gets it back when it may blink again.
    void aRestingCaretTakesThePagesFocusAwayAndGivesItBack()
    {
        QWidget *view = m_editor->webView();
        view->activateWindow();
        view->setFocus();
        // Each poll is a full round trip to the page, with its own wait inside the outer one.
        const auto pageHasFocus = [this] { return waitFor(m_editor->call("document.hasFocus()")).toBool(); };
        QTRY_VERIFY_WITH_TIMEOUT(pageHasFocus(), kAnswer);
        QStyleHints *hints = QGuiApplication::styleHints();
        const int flashTime = hints->cursorFlashTime();
        hints->setCursorFlashTime(0);
        QTRY_VERIFY_WITH_TIMEOUT(!pageHasFocus(), kAnswer);
        // Restoring a saved time of 0 would leave the caret at rest and the wait below would run
        // out, so 1000 stands in for it.
        hints->setCursorFlashTime(flashTime > 0 ? flashTime : 1000);
        QTRY_VERIFY_WITH_TIMEOUT(pageHasFocus(), kAnswer);
    }

    void libraryFilesLoadThroughTheScheme()
    {
        // Passing true for a folder gives a base that relative names resolve against, so
        // pic%20one.png is looked up inside Notes.
        const QString base = EditorSchemeHandler::libraryURL(m_dir.path() + "/Library/Notes", m_dir.path() + "/Library", true);
        waitFor(m_editor->call("window.velt.setContent(md, base, fresh, undoable)",
                               {{"md", ""}, {"base", base}, {"fresh", true}, {"undoable", false}}));
        QCOMPARE(waitFor(m_editor->call("window.velt.loadImage(s)", {{"s", "pic%20one.png"}})).toInt(), 7);
        // A link that leads out of the library is not served.
        QCOMPARE(waitFor(m_editor->call("window.velt.loadImage(s)", {{"s", "leak.png"}})).toInt(), -1);
        QCOMPARE(waitFor(m_editor->call("window.velt.loadImage(s)", {{"s", "velt://lib/..%2F..%2Foutside.png"}})).toInt(), -1);
        // Nor are the user's files reached directly.
        const QString file = QUrl::fromLocalFile(m_dir.path() + "/outside.png").toString();
        QCOMPARE(waitFor(m_editor->call("window.velt.loadImage(s)", {{"s", file}})).toInt(), -1);
    }

    void webLinksOpenOutsideTheEditor()
    {
        m_links.clear();
        waitFor(m_editor->call("window.velt.clickLink(h)", {{"h", "https://example.com/a b"}}));
        // The space in the clicked address arrives encoded as %20.
        QTRY_COMPARE_WITH_TIMEOUT(m_links, QStringList{"https://example.com/a%20b"}, kAnswer);
        // The click must not have navigated the view away from the editor page.
        QCOMPARE(m_editor->webView()->url(), QUrl("velt://app/editor.html"));
        QCOMPARE(waitFor(m_editor->selectionText()), QString("selected words"));
    }

    void contextMenu()
    {
        EditorWebView *view = m_editor->webView();
        // The actions belong to the page and QMenu::addAction(QAction *) takes no ownership, so
        // the same ones can go into one menu after another.
        auto menuOf = [view](bool onLink) {
            auto *menu = new QMenu;
            menu->addAction(view->pageAction(QWebEnginePage::Back));
            menu->addAction(view->pageAction(QWebEnginePage::OpenLinkInThisWindow));
            menu->addAction(view->pageAction(QWebEnginePage::CopyLinkToClipboard));
            view->decorateContextMenu(menu, onLink);
            return std::unique_ptr<QMenu>(menu);
        };
        auto titles = [](QMenu *menu) {
            QStringList list;
            for (QAction *a : menu->actions())
                list << (a->isSeparator() ? QString("-") : a->text());
            return list;
        };
        // Read from the engine, so the expectations do not depend on its wording.
        const QString back = view->pageAction(QWebEnginePage::Back)->text();
        const QString open = view->pageAction(QWebEnginePage::OpenLinkInThisWindow)->text();
        const QString copy = view->pageAction(QWebEnginePage::CopyLinkToClipboard)->text();

        // Nobody to research for: the engine's menu stays as it is.
        QCOMPARE(titles(menuOf(true).get()), (QStringList{back, open, copy}));

        QList<std::optional<ResearchKind>> asked;
        int edits = 0;
        // The context object for the two connections below. It is declared after asked and edits,
        // so even on an early return it is destroyed, and the connections cut, before the
        // variables they write to.
        auto listener = std::make_unique<QObject>();
        connect(m_editor.get(), &EditorBridge::researchRequested, listener.get(),
                [&](std::optional<ResearchKind> kind) { asked << kind; });
        connect(m_editor.get(), &EditorBridge::editLinkRequested, listener.get(), [&] { ++edits; });

        // Built only now, because the entries appear once something listens to researchRequested.
        auto onLink = menuOf(true);
        QCOMPARE(titles(onLink.get()),
                 (QStringList{"Research This", "Research As", "-", back, open, "Edit Link…", copy}));
        QMenu *kinds = onLink->actions().at(1)->menu();
        QVERIFY(kinds);
        QCOMPARE(titles(kinds), (QStringList{"Company", "Person", "Topic or term", "Competitor", "Claim check",
                                             "Place or logistics"}));
        // Position 0 is "Research This", which asks without a kind. Position 1 of the submenu is
        // "Person", and position 5 of the menu is "Edit Link…", counting the separator at 2.
        onLink->actions().at(0)->trigger();
        kinds->actions().at(1)->trigger();
        onLink->actions().at(5)->trigger();
        QCOMPARE(asked, (QList<std::optional<ResearchKind>>{std::nullopt, ResearchKind::person}));
        QCOMPARE(edits, 1);

        QVERIFY(!titles(menuOf(false).get()).contains("Edit Link…")); // plain text
        waitFor(m_editor->setReadOnly(true));
        QVERIFY(!titles(menuOf(true).get()).contains("Edit Link…"));
        // Puts the shared editor back to writable for the next test.
        waitFor(m_editor->setReadOnly(false));
        listener.reset();
    }

    void recoversWhenTheContentProcessEnds()
    {
        QWebEnginePage *page = m_editor->webView()->page();
        const qint64 pid = page->renderProcessPid();
        // Must hold before the kill below: a pid of 0 would send the signal to the test's own
        // process group.
        QVERIFY(pid > 0);
        // Still unanswered when the process dies, so it shows that a pending call is finished with
        // an empty result and does not hang.
        QFuture<QVariant> inFlight = m_editor->call("window.velt.never()");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Velt editor call failed: window\\.velt\\.never\\(\\) — .*process ended"));
        QVERIFY(::kill(pid_t(pid), SIGKILL) == 0);

        QTRY_VERIFY_WITH_TIMEOUT(inFlight.isFinished(), kAnswer);
        QCOMPARE(inFlight.result(), QVariant());
        QTRY_COMPARE_WITH_TIMEOUT(m_recovered, 1, kLoad);
        // Checked without a further wait: once recovered has been counted, the controller must
        // already be ready.
        QVERIFY(m_editor->isReady());
        QVERIFY(!m_editor->isRecovering());
        QCOMPARE(waitFor(m_editor->selectionText()), QString("selected words"));
    }
};

VELT_WEBENGINE_TEST_MAIN(TestEditorWebView)

#include "tst_editorwebview.moc"
