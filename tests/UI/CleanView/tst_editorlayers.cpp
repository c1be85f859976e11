// The editor column's layers and the page header's AI controls in the built window: which layer shows for
// which page, the choice kept across a relaunch, the clean view's buttons, and the note-type menu's writes.
#include "AI/CleanView/LayerChoice.h"
#include "AI/Proactive/CleanVersionFeature.h"
#include "AI/Proactive/SideFiles.h"
#include "App/Core/LayerMode.h"
#include "Storage/PageDocument.h"
#include "Support/ModelFixture.h"
#include "Support/WindowFixture.h"
#include "UI/CleanView/CleanView.h"
#include "UI/CleanView/EditorLayers.h"
#include "UI/CleanView/PassControls.h"
#include "UI/EditorColumn.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QtTest>

namespace {

const QString kBody = QStringLiteral("# Plan\nanna to send deck friday\nbudget tbd\n");

PolishedLayer cleanVersion(int sections = 2)
{
    PolishedLayer layer;
    layer.model = QStringLiteral("small model");
    layer.generated = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
    layer.basisHash = SideFiles::hash(kBody);
    for (int i = 0; i < sections; ++i) {
        PolishedSection s;
        s.heading = i == 0 ? QStringLiteral("Plan") : QStringLiteral("Part %1").arg(i);
        s.markdown = i == 0 ? QStringLiteral("- Anna sends the deck on Friday.") : QStringLiteral("- Budget to be confirmed.");
        s.source = {i == 0 ? QStringLiteral("anna to send deck friday") : QStringLiteral("budget tbd")};
        layer.sections.append(s);
    }
    return layer;
}

bool settled(QFuture<bool> future)
{
    QTest::qWaitFor([&] { return future.isFinished(); }, 5000);
    return future.isFinished() && future.result();
}

struct Lib : SmallLibrary {
    Lib() : SmallLibrary(kBody, QStringLiteral("Tuesday notes\n")) {}
};

// The window as the application builds it, with a line edit standing in for the editor's web view.
struct Window {
    ModelFixture<Lib> &f;
    QLineEdit *page = new QLineEdit;
    BuiltWindow built{f.model, page};
    EditorColumn &column = *built.window.editorColumn();
    EditorLayers &layers = *column.findChild<EditorLayers *>();
    CleanView &view = *layers.cleanView();

    explicit Window(ModelFixture<Lib> &fixture) : f(fixture)
    {
        built.window.resize(1500, 900);
        built.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&built.window));
    }
    void open(const QString &id)
    {
        f.model.editor().openPageByID(id);
        QCoreApplication::processEvents();
    }
    void giveCleanVersion(const QString &id, const PolishedLayer &layer = cleanVersion())
    {
        built.ai.cleanVersion().files().savePolished(id, layer);
        QCoreApplication::processEvents();
    }
    bool editorShows() const { return column.editorSurface()->currentWidget()->isAncestorOf(page); }
    QString checkedLayer() const
    {
        for (int i = 0; i < 3; ++i)
            if (layers.pickerButton(i)->isChecked())
                return layers.pickerButton(i)->text();
        return {};
    }
};

QAction *action(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions()) {
        if (a->text() == text)
            return a;
        if (a->menu())
            if (QAction *inner = action(a->menu(), text))
                return inner;
    }
    return nullptr;
}

} // namespace

class TestEditorLayers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aPageWithoutACleanVersionShowsOnlyItsTextWhateverTheChoice()
    {
        ModelFixture<Lib> f;
        f.lib.prefs->set("layerMode", "polished");
        Window w(f);
        QVERIFY(!w.layers.bar()->isVisible()); // no page open
        w.open("p2");
        QVERIFY(w.editorShows() && w.page->isVisible());
        QVERIFY(!w.layers.bar()->isVisible() && !w.view.isVisible());

        w.giveCleanVersion("p1");
        w.open("p1");
        QVERIFY(w.layers.bar()->isVisible());
        QCOMPARE(w.checkedLayer(), "Clean");
        QVERIFY(!w.editorShows() && w.view.isVisible());
        QVERIFY(!w.page->isVisible());
        QCOMPARE(w.page->parentWidget()->parentWidget(), w.column.editorSurface()); // the editor never moved
        QVERIFY(!w.layers.staleNotice()->isVisible());

        w.open("p2");
        QVERIFY(w.editorShows() && w.page->isVisible());
        QCOMPARE(f.lib.prefs->string("layerMode"), QStringLiteral("polished")); // the choice is left alone
    }

    void theChosenLayerIsKeptForEveryPageAndAcrossARelaunch()
    {
        ModelFixture<Lib> f;
        {
            Window w(f);
            w.giveCleanVersion("p1");
            w.open("p1");
            QCOMPARE(w.checkedLayer(), "Side by Side"); // a new user's first clean version
            QVERIFY(w.editorShows() && w.page->isVisible() && w.view.isVisible());
            QVERIFY(w.f.model.prefs().boolean("start.clean").value_or(false));
            w.layers.pickerButton(0)->click();
            QVERIFY(w.page->isVisible() && !w.view.isVisible());
            QVERIFY(f.model.commands().run("layer.polished"));
            QVERIFY(!w.page->isVisible() && w.view.isVisible());
            QCOMPARE(w.checkedLayer(), "Clean");
        }
        ModelFixture<Lib> again;
        again.lib.prefs->set("layerMode", f.lib.prefs->string("layerMode").value());
        Window w(again);
        w.giveCleanVersion("p1");
        w.open("p1");
        QCOMPARE(w.checkedLayer(), "Clean");
        QVERIFY(!w.editorShows());
    }

    void theCleanViewsButtonsActAsThePageAllows()
    {
        ModelFixture<Lib> f;
        Window w(f);
        w.giveCleanVersion("p1");
        w.open("p1");
        QVERIFY(!w.view.undoButton()->isEnabled());
        QVERIFY(w.view.acceptAllButton()->isEnabled());
        QCOMPARE(w.view.cards().size(), 2);
        CleanCard *first = w.view.cards().first();
        QVERIFY(first->acceptButton()->isVisible());
        first->acceptButton()->click();
        QTRY_VERIFY(!w.view.cards().first()->acceptButton()->isVisible());
        QVERIFY(bodyOf(f.lib.p1).contains("Anna sends the deck on Friday."));
        QTRY_VERIFY(w.view.undoButton()->isEnabled());
        QVERIFY(w.view.acceptAllButton()->isEnabled()); // one section left

        w.view.acceptAllButton()->click();
        QTRY_VERIFY(!w.view.acceptAllButton()->isEnabled());
        QTRY_VERIFY(w.view.undoButton()->isEnabled());
        w.view.undoButton()->click();
        QTRY_COMPARE(bodyOf(f.lib.p1).contains("Budget to be confirmed."), false);
    }

    void aNarrowColumnPutsTheButtonsUnderTheTitleThenInTwoRows()
    {
        ModelFixture<Lib> f;
        f.lib.prefs->set("layerMode", "polished");
        Window w(f);
        w.giveCleanVersion("p1");
        w.open("p1");
        w.view.resize(900, 600);
        QVERIFY(w.view.headerInOneRow() && w.view.buttonsInOneRow());
        const int buttons = w.view.undoButton()->sizeHint().width() + w.view.refreshButton()->sizeHint().width() +
                            w.view.acceptAllButton()->sizeHint().width();
        w.view.resize(buttons + 60, 600);
        QVERIFY(!w.view.headerInOneRow() && w.view.buttonsInOneRow());
        w.view.resize(buttons - 20, 600);
        QVERIFY(!w.view.headerInOneRow() && !w.view.buttonsInOneRow());
    }

    void aLongCleanVersionMakesItsCardsAsTheyComeIntoView()
    {
        ModelFixture<Lib> f;
        f.lib.prefs->set("layerMode", "polished");
        Window w(f);
        w.giveCleanVersion("p1", cleanVersion(300));
        w.open("p1");
        const qsizetype first = w.view.cards().size();
        QVERIFY2(first > 0 && first < 100, QByteArray::number(first));
        QScrollBar *bar = w.view.scrollArea()->verticalScrollBar();
        // A card a turn: the reader scrolls on until the column ends.
        for (int i = 0; i < 3000 && w.view.cards().size() < 300; ++i) {
            bar->setValue(bar->maximum());
            QCoreApplication::processEvents();
        }
        QCOMPARE(w.view.cards().size(), 300);
    }

    void theNoteTypeMenuWritesThePageAndTheNotebook()
    {
        ModelFixture<Lib> f;
        Window w(f);
        w.open("p1");
        PassControls *controls = w.built.window.findChild<PassControls *>();
        QVERIFY(!controls->badge()->isVisible()); // no AI ready: no line at all
        QCOMPARE(controls->modeButton()->text(), "Mode: Auto");
        QMenu *menu = controls->modeMenu();
        Q_EMIT menu->aboutToShow();
        QVERIFY(action(menu, "Detect Automatically")->isChecked());
        action(menu, "Meeting")->trigger();
        QTRY_COMPARE(f.model.library().snapshot().pagesByID.value("p1").mode, QStringLiteral("meeting"));
        QCOMPARE(controls->modeButton()->text(), "Meeting");

        Q_EMIT menu->aboutToShow();
        QVERIFY(action(menu, "Meeting")->isChecked() && !action(menu, "Detect Automatically")->isChecked());
        QVERIFY(action(menu, "Methodology (All Notes in This Notebook)"));
        action(menu, "Detect Automatically")->trigger();
        QTRY_COMPARE(f.model.library().snapshot().pagesByID.value("p1").mode, std::nullopt);

        Q_EMIT menu->aboutToShow();
        const int steps = f.model.undo().manager().undoCount();
        QMenu *notebook = action(menu, "Methodology (All Notes in This Notebook)")->menu();
        action(notebook, "BANT")->trigger();
        QTRY_COMPARE(controls->modeButton()->text(), "BANT (notebook) · BANT");
        QCOMPARE(f.model.undo().manager().undoCount(), steps + 1);
        f.model.undo().manager().undo();
        QTRY_COMPARE(controls->modeButton()->text(), "Mode: Auto");
    }
};

QTEST_MAIN(TestEditorLayers)
#include "tst_editorlayers.moc"
