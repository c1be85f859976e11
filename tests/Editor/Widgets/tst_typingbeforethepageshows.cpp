// Typing the moment a page opens for it, over the real editor page: keys that arrive before the page's
// content is in land where the road put the keyboard, every one of them, in order, and never in the page
// that was open before.
#include "App/Commands/PaletteModel.h"
#include "App/Import/BringNotesController.h"
#include "App/Editing/EditorSession.h"
#include "App/Library/LibrarySession.h"
#include "App/Operations/PageActions.h"
#include "App/Operations/SampleNotebooks.h"
#include "Storage/LibraryStore.h"
#include "UI/CommandPalette.h"
#include "Support/RealPageWindow.h"
#include "Support/WebEngineTestMain.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

using namespace EditorPageAnswer;

namespace {

// As the keyboard sends them: to the window, which hands them to whatever has the keyboard in it.
void typeIntoWindow(QWidget &window, const QString &text)
{
    for (const QChar c : text) {
        if (c == u'\n')
            QTest::keyClick(window.windowHandle(), Qt::Key_Return);
        else
            QTest::keyClick(window.windowHandle(), c.toLatin1());
    }
}

} // namespace

class TestTypingBeforeThePageShows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyKeyTypedAsThePageOpensLandsInIt_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::newRow("Start fresh") << "start fresh" << "hello there" << "My first page" << "hello there";
        QTest::newRow("a link to the page") << "link" << "hello " << "Budget" << "hello figures";
        // The keys after the click reach the page the link is in before the page's report of the click.
        QTest::newRow("a Ctrl+click on the link in the page") << "click" << "hello " << "Budget" << "hello figures";
        QTest::newRow("the palette's row of the page") << "palette" << "hello " << "Budget" << "hello figures";
        // Chosen with Return in the palette, whose window the keys after it still reach until the window
        // system has learnt that it closed.
        QTest::newRow("the palette's Return, then keys its window still gets")
            << "palette's window" << "hello " << "Budget" << "hello figures";
        QTest::newRow("a menu's item, then keys its window still gets")
            << "menu's window" << "hello " << "Budget" << "hello figures";
        // "Bring Your Notes" closes itself on Start fresh; the keys after the click may still reach it.
        QTest::newRow("Bring Your Notes' Start fresh, then keys its window still gets")
            << "bring notes' window" << "hello there" << "My first page" << "hello there";
        // A new page's title has the keyboard: what is typed names the page, and after Return fills it.
        QTest::newRow("a new page by its shortcut") << "new page" << "Plan\nhello" << "Plan" << "hello";
    }

    void everyKeyTypedAsThePageOpensLandsInIt()
    {
        QFETCH(QString, road);
        QFETCH(QString, typed);
        QFETCH(QString, title);
        QFETCH(QString, body);
        LibraryFixture lib;
        const QString nb = lib.notebook("nb", "Work");
        const QString s1 = lib.section("s1", "Meetings", nb);
        const QString kickoff = lib.page("p1", "Kickoff", s1, "alpha [Budget](velt://page/p2)\n");
        lib.page("p2", "Budget", s1, "figures\n");
        RealPageWindow real(lib);
        QVERIFY(real.ready());
        EditorSession &session = real.model.editor();
        session.openPageByID(QStringLiteral("p1"));
        QTRY_COMPARE_WITH_TIMEOUT(real.text(), QStringLiteral("alpha Budget"), kAnswer);
        // The user was typing into the open page when they asked for another.
        QVERIFY(real.focusPage());

        QSignalSpy loaded(&session, &EditorSession::contentLoaded);
        QWidget *keysTo = &real.built.window;
        if (road == u"start fresh") {
            QVERIFY(real.model.startFresh(FreshStart::blank));
        } else if (road == u"link") {
            real.model.pageActions().openLink(QStringLiteral("velt://page/p2"));
        } else if (road == u"click") {
            const QVariantList centre = answerOf(real.editor.call(QStringLiteral(
                "(() => { const r = document.querySelector('.velt-doc a[href]').getBoundingClientRect();"
                " return [r.left + r.width / 2, r.top + r.height / 2]; })()"))).toList();
            QCOMPARE(centre.size(), 2);
            const qreal zoom = real.editor.webView()->zoomFactor();
            QTest::mouseClick(real.editor.webView()->focusProxy(), Qt::LeftButton, Qt::ControlModifier,
                              QPoint(qRound(centre.at(0).toDouble() * zoom), qRound(centre.at(1).toDouble() * zoom)));
        } else if (road == u"palette") {
            const QList<PaletteItem> rows = real.model.palette().paletteResults(QStringLiteral("Budget"), 10);
            const auto row = std::find_if(rows.cbegin(), rows.cend(), [](const PaletteItem &item) {
                return item.kind == PaletteItem::Kind::page && item.title == u"Budget";
            });
            QVERIFY(row != rows.cend());
            row->run();
        } else if (road == u"palette's window") {
            auto *palette = real.built.window.findChild<CommandPalette *>();
            QVERIFY(palette);
            real.model.palette().setShown(true);
            QTest::keyClicks(palette->field(), QStringLiteral("Budget"));
            QTest::keyClick(palette->field(), Qt::Key_Return);
            QVERIFY(!real.model.palette().isShown());
            keysTo = palette->field()->window();
        } else if (road == u"menu's window") {
            auto *menu = new QMenu(&real.built.window);
            PageActions &actions = real.model.pageActions();
            QAction *open = menu->addAction(QStringLiteral("Budget"), &actions,
                                            [&actions] { actions.openLink(QStringLiteral("velt://page/p2")); });
            menu->popup(real.built.window.mapToGlobal(QPoint(20, 20)));
            QVERIFY(QTest::qWaitForWindowExposed(menu));
            menu->setActiveAction(open);
            QTest::keyClick(menu, Qt::Key_Return);
            QVERIFY(!menu->isVisible());
            keysTo = menu;
        } else if (road == u"bring notes' window") {
            QWidget *bring = real.built.host.openWindow(QStringLiteral("bring-notes"));
            QVERIFY(bring && QTest::qWaitForWindowExposed(bring));
            real.model.bringNotes().setShowFresh(true);
            auto *blank = bring->findChild<QAbstractButton *>(QStringLiteral("blankNotebook"));
            QVERIFY(blank);
            QTRY_VERIFY_WITH_TIMEOUT(blank->isVisible(), kAnswer);
            QTest::mouseClick(blank, Qt::LeftButton);
            QVERIFY(!bring->isVisible());
            keysTo = bring;
        } else {
            QTest::keyClick(real.built.window.windowHandle(), Qt::Key_N, Qt::ControlModifier);
        }
        typeIntoWindow(*keysTo, typed);
        QCOMPARE(loaded.count(), 0); // every key went before the page's content was in

        QTRY_VERIFY_WITH_TIMEOUT(loaded.count() > 0, kLoad);
        QTRY_COMPARE_WITH_TIMEOUT(real.text(), body, kAnswer);
        QTRY_COMPARE_WITH_TIMEOUT(real.model.library().snapshot().pagesByID.value(session.openPage()->id).title,
                                  title, kAnswer);
        waitForPageHandover(real);
        session.flushPendingSave();
        QCOMPARE(lib.store->readPage(session.openPage()->url).body.trimmed(), body);
        QCOMPARE(lib.store->readPage(kickoff).body, QStringLiteral("alpha [Budget](velt://page/p2)\n"));
    }

private:
    // The page hands over what it holds, so that the file can be read.
    static void waitForPageHandover(RealPageWindow &real)
    {
        QFutureWatcher<void> flushed;
        flushed.setFuture(real.editor.flush());
        QTRY_VERIFY_WITH_TIMEOUT(flushed.isFinished(), kAnswer);
    }
};

VELT_WEBENGINE_TEST_MAIN(TestTypingBeforeThePageShows)
#include "tst_typingbeforethepageshows.moc"
