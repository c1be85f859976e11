/*
 * Checks the "Export" submenu that a context menu gets for a library item, and that cancelling an
 * export's dialog leaves no message and no job in the model. Each test builds a Window and an
 * empty QMenu, has MenuExtensions::extend fill the menu, then reads the submenu's titles or
 * triggers one of its actions. The dialog test must set its timer before the trigger, since the
 * timer is what finds the dialog and rejects it.
 */
#include "App/Operations/Export/Exporter.h"
#include "Support/ModelFixture.h"
#include "Support/WindowFixture.h"
#include "UI/Export/ExportMenu.h"
#include "UI/MenuExtensions.h"
#include "Platform/JobRegistry.h"

#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QtTest>

namespace {
QStringList titlesOf(const QMenu &menu)
{
    QStringList titles;
    for (const QAction *action : menu.actions())
        titles << action->text();
    return titles;
}

// The base is built before `built`, so `model` is ready when the window takes it, and the window
// is destroyed before the model.
struct Window : ModelFixture<SmallLibrary> {
    BuiltWindow built{model, nullptr};
};

// The "Export" submenu that the window's menus of `kind` add for `id`, or none.
QMenu *exportMenuOf(Window &w, MenuExtensions::Menu kind, const QString &id, QMenu &menu)
{
    MenuExtensions::extend(&w.built.window, kind, &menu, id);
    for (QAction *action : menu.actions()) {
        if (action->menu() && action->menu()->title() == QLatin1String("Export"))
            return action->menu();
    }
    return nullptr;
}
} // namespace

class TestExportMenu : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every kind of target gets all five formats, in their order, none disabled.
    void theMenuListsTheFiveFormatsForEveryTarget_data()
    {
        // The menu kind travels as an int and is cast back where the menu is built. Both rows use
        // the folder kind, so only the id tells section from notebook.
        QTest::addColumn<int>("menu");
        QTest::addColumn<QString>("id");
        QTest::newRow("a section") << int(MenuExtensions::Menu::folder) << "s1";
        QTest::newRow("a notebook") << int(MenuExtensions::Menu::folder) << "nb";
    }
    void theMenuListsTheFiveFormatsForEveryTarget()
    {
        QFETCH(int, menu);
        QFETCH(QString, id);
        Window w;
        QMenu context;
        QMenu *exportMenu = exportMenuOf(w, MenuExtensions::Menu(menu), id, context);
        QVERIFY(exportMenu);
        QCOMPARE(titlesOf(*exportMenu), QStringList({QString::fromUtf8("Markdown\u2026"), QString::fromUtf8("HTML\u2026"),
                                                     QString::fromUtf8("PDF\u2026"), QString::fromUtf8("Word (DOCX)\u2026"),
                                                     QString::fromUtf8("Everything (ZIP)\u2026")}));
        for (const QAction *action : exportMenu->actions())
            QVERIFY(action->isEnabled());
    }

    // Choosing a format shows Qt's own dialog with the export's words; cancelling it leaves everything as it was.
    void choosingAFormatAndCancellingChangesNothing_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("markdown") << "markdown" << "exportFolderDialog";
        QTest::newRow("pdf") << "pdf" << "exportFileDialog";
    }
    void choosingAFormatAndCancellingChangesNothing()
    {
        QFETCH(QString, format);
        QFETCH(QString, dialog);
        Window w;
        QMenu context;
        QMenu *exportMenu = exportMenuOf(w, MenuExtensions::Menu::folder, "s1", context);
        QVERIFY(exportMenu);
        QStringList seen;
        // `seen` is compared right after trigger() returns, so this has to run inside trigger(),
        // from the event loop that the open dialog spins. Set any later, it would come too late to
        // reject the dialog.
        QTimer::singleShot(0, [&] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                auto *shown = qobject_cast<QFileDialog *>(top);
                if (!shown || !shown->isVisible())
                    continue;
                // The order matters to the checks below: the dialog's name comes first, then its
                // accept label, then the message if it has one.
                seen << shown->objectName() << shown->labelText(QFileDialog::Accept);
                if (auto *message = shown->findChild<QLabel *>("exportMessage"))
                    seen << message->text();
                shown->reject();
            }
        });
        exportMenu->findChild<QAction *>(format)->trigger();
        // value(0) gives an empty string when no dialog was seen, so that case fails the
        // comparison instead of reading past the end.
        QCOMPARE(seen.value(0), dialog);
        if (format == "markdown")
            QCOMPARE(seen.mid(1), QStringList({"Export Here", QString::fromUtf8("Choose a folder; \u201CMeetings\u201D "
                                                                                "will be written inside it.")}));
        // Lets events posted by the rejection run first, so that a late message or job would be
        // caught below.
        QCoreApplication::processEvents();
        QVERIFY(!w.model.messages().statusMessage());
        QVERIFY(!w.model.messages().errorMessage());
        QVERIFY(!w.model.jobs().foremost());
    }
};

QTEST_MAIN(TestExportMenu)
#include "tst_exportmenu.moc"
