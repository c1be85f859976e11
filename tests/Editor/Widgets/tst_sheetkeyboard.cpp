// The keyboard after a sheet over the real editor page: however the sheet went, the window's shortcuts work
// at once and nothing typed next lands in the page.
#include "App/Core/SheetHost.h"
#include "Editor/EditorController.h"
#include "Editor/EditorWebView.h"
#include "Support/RealPageWindow.h"
#include "Support/WebEngineTestMain.h"
#include "UI/CommandPalette.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>
#include <QtTest>

using namespace EditorPageAnswer;

namespace {

QDialog *standingSheet(QWidget &window)
{
    for (QDialog *sheet : window.findChildren<QDialog *>())
        if (sheet->isVisible())
            return sheet;
    return nullptr;
}

QPushButton *buttonOf(QDialog &sheet, const QString &text)
{
    for (QPushButton *button : sheet.findChildren<QPushButton *>())
        if (button->text() == text && button->isVisible())
            return button;
    return nullptr;
}

} // namespace

class TestSheetKeyboard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Keys go through the window as the desktop delivers them, not to a widget picked by the test: that is
    // where the shortcuts are matched and where the keyboard's owner is found.
    void afterASheetCtrlKOpensThePaletteAndTheNextLettersGoThere_data()
    {
        QTest::addColumn<QStringList>("sheets");
        QTest::addColumn<QString>("closing");
        QTest::newRow("the feedback sheet's Cancel") << QStringList{"feedback"} << "Cancel";
        QTest::newRow("the feature withdraws it, as Open in Mail does") << QStringList{"followUp"} << "withdraw";
        QTest::newRow("Escape") << QStringList{"markdownImport"} << "Escape";
        QTest::newRow("one sheet in another's place, then Close")
            << QStringList{"markdownImport", "claudeSetup"} << "Close";
    }
    void afterASheetCtrlKOpensThePaletteAndTheNextLettersGoThere()
    {
        QFETCH(QStringList, sheets);
        QFETCH(QString, closing);
        LibraryFixture lib;
        RealPageWindow::putKickoff(lib);
        RealPageWindow real(lib);
        QVERIFY(real.ready());
        QVERIFY(real.openWithKeyboard(QStringLiteral("p1"), QStringLiteral("alpha")));
        MainWindow &window = real.built.window;
        QWindow *desktop = window.windowHandle();

        SheetHost &host = real.model.sheets();
        for (const QString &id : sheets) {
            host.request(id);
            QTRY_VERIFY(standingSheet(window));
        }
        QDialog *sheet = standingSheet(window);
        QVERIFY(sheet);
        QTRY_COMPARE(QApplication::activeWindow(), sheet);
        if (closing == u"withdraw")
            host.withdraw(sheets.last());
        else if (closing == u"Escape")
            QTest::keyClick(sheet->windowHandle(), Qt::Key_Escape);
        else if (QPushButton *button = buttonOf(*sheet, closing))
            button->click();
        else
            QFAIL("the sheet shows no such button");
        QTRY_VERIFY(!standingSheet(window));
        // The window is the active one again, as it was before the sheet: shortcuts match only there.
        QTRY_VERIFY(window.isActiveWindow());

        QTest::keyClick(desktop, Qt::Key_K, Qt::ControlModifier);
        auto *palette = window.findChild<CommandPalette *>();
        QTRY_VERIFY(palette && palette->isVisible());
        for (const char letter : {'z', 'z', 'q', 'q'})
            QTest::keyClick(desktop, letter);
        QTRY_COMPARE(palette->field()->text(), QStringLiteral("zzqq"));
        QTest::keyClick(desktop, Qt::Key_Escape);
        QTRY_VERIFY(!palette->isVisible());
        // The page has the keyboard again, and the letters went to the palette alone.
        QTRY_COMPARE(QApplication::focusWidget(), real.editor.webView()->focusProxy());
        QCOMPARE(real.text(), QStringLiteral("alpha"));
    }
};

VELT_WEBENGINE_TEST_MAIN(TestSheetKeyboard)
#include "tst_sheetkeyboard.moc"
