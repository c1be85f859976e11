// Alt chords in the real editor page: a menu's letter opens its menu, and one no menu or command takes
// types nothing into the note.
#include "App/Editing/EditorSession.h"
#include "Editor/EditorController.h"
#include "Editor/EditorWebView.h"
#include "Support/RealPageWindow.h"
#include "Support/WebEngineTestMain.h"

#include <QMenu>
#include <QtTest>

using namespace EditorPageAnswer;

// The table tries the rule isStrayAltChord alone, without a page; the second test sends key events
// to a loaded page and looks at the note's text.
class TestAltChords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void strayAltChord_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("held");
        // A chord is held back when Alt, alone or with Shift, comes with a printable character.
        QTest::newRow("Alt+x") << int(Qt::AltModifier) << QStringLiteral("x") << true;
        QTest::newRow("Alt+Shift+Q") << int(Qt::AltModifier | Qt::ShiftModifier) << QStringLiteral("Q") << true;
        QTest::newRow("x") << int(Qt::NoModifier) << QStringLiteral("x") << false;
        QTest::newRow("Shift+Q") << int(Qt::ShiftModifier) << QStringLiteral("Q") << false;
        // AltGr on Windows layouts arrives as Ctrl+Alt; it types the layout's character.
        QTest::newRow("Ctrl+Alt+q") << int(Qt::ControlModifier | Qt::AltModifier) << QStringLiteral("@") << false;
        QTest::newRow("Meta+Alt+x") << int(Qt::MetaModifier | Qt::AltModifier) << QStringLiteral("x") << false;
        // An arrow key carries no text and Backspace a control character, so neither counts as a
        // stray letter although Alt is down.
        QTest::newRow("Alt+Left") << int(Qt::AltModifier) << QString() << false;
        QTest::newRow("Alt+Backspace") << int(Qt::AltModifier) << QStringLiteral("\b") << false;
    }

    void strayAltChord()
    {
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(bool, held);
        QCOMPARE(EditorWebView::isStrayAltChord(Qt::KeyboardModifiers(modifiers), text), held);
    }

    void altChordsInThePageOpenMenusAndTypeNothing()
    {
        LibraryFixture lib;
        RealPageWindow::putKickoff(lib);
        RealPageWindow real(lib);
        QVERIFY(real.ready());
        QVERIFY(real.openWithKeyboard(QStringLiteral("p1"), QStringLiteral("alpha")));

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_X, Qt::AltModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::AltModifier | Qt::ShiftModifier);
        // The plain y is a marker sent after the two chords. The caret stands before alpha, so
        // chords that typed their letters would leave xQyalpha and the comparison would never
        // match.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Y);
        QTRY_COMPARE_WITH_TIMEOUT(real.text(), QStringLiteral("yalpha"), kAnswer);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::AltModifier);
        // Polled, because the menu need not be open yet when keyClick returns.
        QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
        // A menu title marks its shortcut letter with an ampersand, which is taken out before
        // comparing.
        QCOMPARE(qobject_cast<QMenu *>(QApplication::activePopupWidget())->title().remove(u'&'), QStringLiteral("File"));
        QApplication::activePopupWidget()->close();
        // The f that opened the menu must not have reached the note as well.
        QCOMPARE(real.text(), QStringLiteral("yalpha"));
    }
};

VELT_WEBENGINE_TEST_MAIN(TestAltChords)
#include "tst_altchords.moc"
