/*
 * Drives the format bar in a real window next to the loaded page and checks where the next keys
 * go. initTestCase builds editor, model and window once, and the rows share them. Each row resets
 * the note to one line plus an empty one, uses a control, waits for the page to have the focus
 * again, then types and reads the text back from the page. Because the window is shared, a row
 * depends on startOnAFreshLine() to clear what the row before it left behind.
 */
#include "App/Shell/AppModel.h"
#include "App/Editing/EditorSession.h"
#include "Editor/EditorController.h"
#include "Editor/EditorWebView.h"
#include "Support/EditorPageAnswer.h"
#include "Support/LibraryFixture.h"
#include "Support/WebEngineTestMain.h"
#include "UI/EditorColumn.h"
#include "UI/FormatBar.h"

#include <QAction>
#include <QFutureWatcher>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

// The format bar beside the real editor page: after any of its controls, what the user types lands in
// the page, never in the control.
namespace {

using namespace EditorPageAnswer;

// Keys as the keyboard sends them: to whichever widget has the focus.
void typeIntoFocus(const QString &text)
{
    QWidget *focus = QApplication::focusWidget();
    QVERIFY2(focus, "something has the keyboard focus");
    QTest::keyClicks(focus, text);
}

} // namespace

class TestFormatBarFocus : public QObject {
    Q_OBJECT

    LibraryFixture m_lib;
    // The model keeps working with the editor it is given, and the window's column is built from
    // both. cleanupTestCase therefore takes them down in the opposite order.
    std::unique_ptr<EditorController> m_editor;
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window as its child, so it is gone once the window is reset.
    EditorColumn *m_column = nullptr;

    // Reads the note from the page's own document, with a bar between blocks: a line "Start."
    // followed by a line "typed98" gives "Start.|typed98".
    QString pageText()
    {
        return answerOf(m_editor->call(QStringLiteral("window.__veltView.state.doc.textBetween(0, "
                                                      "window.__veltView.state.doc.content.size, '|')")))
            .toString();
    }

    void startOnAFreshLine()
    {
        QFutureWatcher<int> loaded;
        // The page's answer arrives through this thread's event loop. Polling the watcher keeps
        // the loop running; blocking on the future would wait for good.
        loaded.setFuture(m_editor->setContent(QStringLiteral("Start.\n"), QStringLiteral("velt://lib/"), true, false));
        QTRY_VERIFY_WITH_TIMEOUT(loaded.isFinished(), kAnswer);
        // Puts the caret at the end of the note. The selection class is reached through the
        // constructor of the current selection, and atEnd comes with it.
        QVERIFY(answerOf(m_editor->call(QStringLiteral(
                             "(() => { const v = window.__veltView; const S = v.state.selection.constructor; "
                             "v.dispatch(v.state.tr.setSelection(S.atEnd(v.state.doc))); return true; })()")))
                    .toBool());
        QFutureWatcher<void> focused;
        focused.setFuture(m_editor->focus());
        QTRY_VERIFY_WITH_TIMEOUT(focused.isFinished(), kAnswer);
        // A web view passes its focus on to an inner widget, so that widget is the one to compare
        // with and to send keys to.
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() == m_editor->webView()->focusProxy(), kAnswer);
        // Counting the bars shows when the page has handled Return: "Start." has none, and the new
        // empty line adds one. Going on earlier could apply the control to the old line.
        const int blocks = pageText().count(u'|');
        QTest::keyClick(m_editor->webView()->focusProxy(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(pageText().count(u'|') > blocks, kAnswer);
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString nb = m_lib.notebook("nb", "Work");
        const QString s1 = m_lib.section("s1", "Meetings", nb);
        m_lib.page("p1", "Kickoff", s1, "Start.\n");
        m_editor = std::make_unique<EditorController>(m_lib.root, false);
        m_model = std::make_unique<AppModel>(m_lib.root, m_editor.get(), AppModelOptions{.watch = false, .loadSynchronously = true}, *m_lib.prefs,
                                             Clock::system());
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        m_column = new EditorColumn(m_model->library(), m_model->editor(), m_model->operations(), m_model->pageActions(),
                                    m_model->window(), m_editor->webView(), m_window.get());
        layout->addWidget(m_column);
        m_window->resize(1000, 700);
        m_window->show();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        // The page has to be loaded before a note is opened in it and its text is asked for.
        QTRY_VERIFY_WITH_TIMEOUT(m_editor->isReady(), kLoad);
        m_model->editor().openPageByID(QStringLiteral("p1"));
        QTRY_VERIFY_WITH_TIMEOUT(pageText().startsWith(QStringLiteral("Start.")), kAnswer);
    }

    void cleanupTestCase()
    {
        m_window.reset();
        m_model.reset();
        m_editor.reset();
    }

    void typingAfterAControlLandsInThePage_data()
    {
        QTest::addColumn<QString>("control");
        // The first three are names that button() looks up; the others have branches of their own
        // in the test.
        for (const char *name : {"bold", "italic", "bulletList", "style menu", "table menu", "link popover"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void typingAfterAControlLandsInThePage()
    {
        QFETCH(QString, control);
        startOnAFreshLine();
        // The number is the character code of the row's first letter, so "bold" types typed98 and
        // "italic" typed105.
        const QString word = QStringLiteral("typed") + QString::number(QTest::currentDataTag()[0]);
        FormatBar *bar = m_column->formatBar();
        if (control == u"style menu") {
            bar->paragraphMenu()->menu()->actions().at(1)->trigger();
        } else if (control == u"table menu") {
            // The table menu shows only once the caret is in a table, so one is put in first and
            // the bar is given time to follow.
            QVERIFY(answerOf(m_editor->call(QStringLiteral("window.velt.exec('table')"))).toBool());
            QTRY_VERIFY_WITH_TIMEOUT(bar->tableMenu()->isVisible(), kAnswer);
            bar->tableMenu()->menu()->actions().first()->trigger();
        } else if (control == u"link popover") {
            QTest::mouseClick(bar->linkButton(), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(bar->linkPopover()->isVisible(), kAnswer);
            QTest::keyClicks(bar->linkField(), QStringLiteral("https://example.org"));
            const auto buttons = bar->linkPopover()->findChildren<QPushButton *>();
            // The button is found by its label; a changed label fails the check that follows.
            auto set = std::find_if(buttons.begin(), buttons.end(), [](QPushButton *b) { return b->text() == u"Set"; });
            QVERIFY(set != buttons.end());
            QTest::mouseClick(*set, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!bar->linkPopover()->isVisible(), kAnswer);
            // The link reaches the page through a script call: keys typed before it lands would be split by it.
            QTRY_VERIFY_WITH_TIMEOUT(pageText().contains(QStringLiteral("example.org")), kAnswer);
            // A window system gives the window back its activation when its popup closes; this one doesn't.
            m_window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        } else {
            QTest::mouseClick(bar->button(control), Qt::LeftButton);
        }
        // Nothing here sets the focus by hand. A control that keeps it makes this wait run out,
        // before any key is sent.
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() == m_editor->webView()->focusProxy(), kAnswer);
        typeIntoFocus(word);
        QTRY_VERIFY2_WITH_TIMEOUT(pageText().contains(word), qPrintable(pageText()), kAnswer);
        // Enter, too, goes to the page, not to the control once more.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY2(QApplication::focusWidget() == m_editor->webView()->focusProxy(), QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
        // This second word shows that the page still takes keys after Return, not just right after
        // the control was used.
        typeIntoFocus(QStringLiteral("after"));
        QTRY_VERIFY2_WITH_TIMEOUT(pageText().contains(QStringLiteral("after")), qPrintable(pageText()), kAnswer);
    }
};

VELT_WEBENGINE_TEST_MAIN(TestFormatBarFocus)

#include "tst_formatbarfocus.moc"
