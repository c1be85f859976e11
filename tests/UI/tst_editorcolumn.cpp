#include "Storage/LibrarySnapshot.h"
#include "Support/ModelFixture.h"
#include "UI/EditorColumn.h"
#include "UI/FormatBar.h"
#include "UI/LayoutAudit.h"
#include "UI/PageHeader.h"
#include "UI/TagEditor.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>
#include <QPushButton>
#include <QtTest>

class TestEditorColumn : public QObject {
    Q_OBJECT

    struct Lib : LibraryFixture {
        QString nb, s1, kickoff;
        Lib()
        {
            nb = notebook("nb", "Work", QStringLiteral("teal"));
            s1 = section("s1", "Meetings", nb);
            kickoff = page("p1", "Kickoff", s1);
            page("p2", "Other", s1);
        }
    };

    // The column in a window, with a stand-in for the web view.
    struct Column {
        Lib lib;
        FakeEditorPage editor;
        ManualClock clock;
        AppModel model{lib.root, &editor, synchronous(), *lib.prefs, clock};
        QWidget window;
        QWidget *webView = new QWidget;
        QLineEdit *elsewhere = new QLineEdit(&window);
        EditorColumn *column = new EditorColumn(model.library(), model.editor(), model.operations(), model.pageActions(),
                                                model.window(), webView, &window);
        Column()
        {
            auto *layout = new QVBoxLayout(&window);
            layout->addWidget(elsewhere);
            layout->addWidget(column);
            window.resize(1100, 700);
            window.show();
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
        }
        // The page open with the caret in a link to `href`, and the editor asking for the link popover.
        FormatBar *openLinkPopover(const QString &href)
        {
            model.editor().openPageByID(QStringLiteral("p1"));
            EditorFormatState state;
            state.link = true;
            state.linkHref = href;
            editor.postState(state);
            Q_EMIT editor.editLinkRequested();
            return column->formatBar();
        }
        QStringList commands() const
        {
            QStringList names;
            for (const FakeEditorPage::Call &call : editor.calls)
                if (call.script == QLatin1String("window.velt.exec(name)"))
                    names << call.arguments.value("name").toString();
            return names;
        }
    };

private Q_SLOTS:
    // Side by side, the page keeps its minimum width: where the column has no room for both, the clean version
    // gives way, and it comes back once the column widens.
    void sideBySideKeepsThePagesMinimumWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("besideShown");
        QTest::newRow("room for both") << 1100 << true;
        QTest::newRow("room for the page alone") << 600 << false;
    }
    void sideBySideKeepsThePagesMinimumWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, besideShown);
        Column c;
        c.model.editor().openPageByID(QStringLiteral("p1"));
        auto *clean = new QLabel(QStringLiteral("The clean version"));
        c.column->setLayers(new QWidget, clean);
        c.column->showLayer(LayerMode::split);
        c.window.resize(width, 700);
        QTRY_COMPARE(c.window.width(), width);
        QTRY_COMPARE(clean->isVisible(), besideShown);
        QVERIFY(c.webView->width() >= EditorColumn::pageMinimum);
        if (besideShown)
            QVERIFY(clean->width() >= EditorColumn::besideMinimum);
        c.window.resize(1100, 700);
        QTRY_VERIFY(clean->isVisible());
        QVERIFY(c.webView->width() >= EditorColumn::pageMinimum);
    }

    void emptyStateUntilAPageIsOpenAndAfterTheModelClosesIt()
    {
        Column c;
        QVERIFY(!c.column->showsPage());
        QVERIFY(c.column->emptyState()->isVisible());
        QVERIFY(!c.column->header()->isVisible() && !c.column->formatBar()->isVisible());

        c.model.editor().openPageByID(QStringLiteral("p1"));
        QVERIFY(c.column->showsPage());
        QCOMPARE(c.column->header()->titleField()->toPlainText(), QStringLiteral("Kickoff"));
        QVERIFY(c.column->header()->parentWidget()->isAncestorOf(c.webView));

        // Deleted outside: the snapshot no longer lists it while the model still holds it open, handing the
        // editor's typing over. The page keeps the keyboard meanwhile, and leaves once the model closes it.
        c.webView->setFocusPolicy(Qt::StrongFocus);
        c.webView->setFocus();
        QTRY_VERIFY(c.webView->hasFocus());
        LibrarySnapshot without = c.model.library().snapshot();
        for (NotebookInfo &notebook : without.notebooks)
            for (ContainerChild &child : notebook.children)
                if (SectionInfo *section = child.section())
                    section->pages.removeIf([](const PageInfo &p) { return p.id == u"p1"; });
        without.rebuildLookups();
        c.model.library().setSnapshot(without);
        QVERIFY(c.model.editor().openPage());
        QVERIFY(c.column->showsPage());
        QVERIFY(c.webView->hasFocus());
        c.model.editor().closeEditor();
        QVERIFY(!c.column->showsPage());
    }

    void returnInTheTitleThenLeavingRenamesOnce()
    {
        Column c;
        c.model.editor().openPageByID(QStringLiteral("p1"));
        c.editor.calls.clear();
        c.editor.ready = false; // the rename waits for the editor's flush

        TitleField *title = c.column->header()->titleField();
        title->setFocus();
        QTRY_VERIFY(title->hasFocus());
        title->selectAll();
        QTest::keyClicks(title, QStringLiteral("Kickoff with Acme"));
        QTest::keyClick(title, Qt::Key_Return);
        QCOMPARE(title->toPlainText(), QStringLiteral("Kickoff with Acme")); // Return broke no line
        c.elsewhere->setFocus(); // the focus leaves the field (the editor would take it)
        QTRY_VERIFY(!title->hasFocus());

        QCOMPARE(c.editor.count("window.velt.flush()"), 1);
        QCOMPARE(c.editor.count("window.velt.focus()"), 1);
        c.editor.becomeReady();
        QTRY_COMPARE(c.model.library().snapshot().pagesByID.value("p1").title, QStringLiteral("Kickoff with Acme"));
        QTRY_COMPARE(title->toPlainText(), QStringLiteral("Kickoff with Acme"));
        QCOMPARE(QDir(c.lib.s1).entryList({QStringLiteral("*.md")}), (QStringList{"Kickoff with Acme.md", "Other.md"}));
    }

    void formatBarShowsTheStateAndSendsCommands()
    {
        Column c;
        c.model.editor().openPageByID(QStringLiteral("p1"));
        FormatBar *bar = c.column->formatBar();
        QCOMPARE(bar->paragraphMenu()->text(), QStringLiteral("Body"));
        QVERIFY(!bar->tableMenu()->isVisible());
        for (const QString &command : {"undo", "bold", "table", "divider"})
            QVERIFY(!bar->button(command)->isActive());

        EditorFormatState state;
        state.bold = true;
        state.strike = true;
        state.table = true;
        state.heading = 5;
        c.editor.postState(state);
        QVERIFY(bar->button("bold")->isActive());
        QVERIFY(bar->button("strike")->isActive());
        QVERIFY(bar->button("table")->isActive());
        QVERIFY(!bar->button("italic")->isActive());
        QVERIFY(!bar->button("divider")->isActive());
        QCOMPARE(bar->paragraphMenu()->text(), QStringLiteral("Heading 5"));
        QVERIFY(bar->tableMenu()->isVisible());

        // Clicks send the command names exactly; the look waits for the page's next report.
        c.editor.calls.clear();
        for (const QString &command : {"strike", "highlight", "undo", "redo", "divider", "strike"})
            QTest::mouseClick(bar->button(command), Qt::LeftButton);
        QTest::mouseClick(bar->button("bold"), Qt::LeftButton);
        QCOMPARE(c.commands(), (QStringList{"strike", "highlight", "undo", "redo", "divider", "strike", "bold"}));
        QVERIFY(bar->button("bold")->isActive());

        QList<QAction *> levels = bar->paragraphMenu()->menu()->actions();
        levels.at(2)->trigger();
        QList<QAction *> table = bar->tableMenu()->menu()->actions();
        table.last()->trigger();
        QCOMPARE(c.commands().mid(7), (QStringList{"h2", "deleteTable"}));

        c.editor.postState(EditorFormatState());
        QVERIFY(!bar->tableMenu()->isVisible());
        QVERIFY(!bar->button("bold")->isActive());
    }

    void editLinkRequestOpensThePopoverFilledIn()
    {
        Column c;
        FormatBar *bar = c.openLinkPopover(QStringLiteral("https://example.com/a"));
        QTRY_VERIFY(bar->linkPopover()->isVisible());
        QCOMPARE(bar->linkField()->text(), QStringLiteral("https://example.com/a"));
        QVERIFY(bar->removeLinkButton()->isVisible());
        bar->linkField()->setText(QStringLiteral("https://example.com/b"));
        QTest::keyClick(bar->linkField(), Qt::Key_Return);
        QVERIFY(!bar->linkPopover()->isVisible());
        QCOMPARE(c.editor.lastArguments("window.velt.setLink(href)").value("href").toString(),
                 QStringLiteral("https://example.com/b"));
    }

    // Outside a dialog a push button ignores Return; in the link popover it presses the button the keyboard is on.
    void returnPressesTheLinkPopoversFocusedButton_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("linksSet");
        QTest::addColumn<QStringList>("commands");
        QTest::newRow("Set") << QStringLiteral("Set") << 1 << QStringList();
        QTest::newRow("Remove") << QStringLiteral("Remove") << 0 << QStringList{QStringLiteral("unlink")};
    }
    void returnPressesTheLinkPopoversFocusedButton()
    {
        QFETCH(QString, button);
        QFETCH(int, linksSet);
        QFETCH(QStringList, commands);
        Column c;
        FormatBar *bar = c.openLinkPopover(QStringLiteral("https://example.com/a"));
        QTRY_VERIFY(bar->linkPopover()->isVisible());
        c.editor.calls.clear();

        QPushButton *target = nullptr;
        for (QPushButton *candidate : bar->linkPopover()->findChildren<QPushButton *>())
            if (candidate->text() == button)
                target = candidate;
        QVERIFY(target);
        target->setFocus(Qt::TabFocusReason);
        QTest::keyClick(target, Qt::Key_Return);
        QVERIFY(!bar->linkPopover()->isVisible());
        QCOMPARE(c.editor.count(QStringLiteral("window.velt.setLink(href)")), linksSet);
        QCOMPARE(c.commands(), commands);
    }

    void tagEditorAddsAndRemoves()
    {
        Column c;
        c.model.editor().openPageByID(QStringLiteral("p1"));
        TagEditor *tags = c.column->header()->tagEditor();
        QTest::mouseClick(tags->addButton(), Qt::LeftButton);
        QVERIFY(tags->newTagField()->isVisible());
        QTest::keyClicks(tags->newTagField(), QStringLiteral("Work,#Ideas  Plans"));
        QTest::keyClick(tags->newTagField(), Qt::Key_Return);
        QCOMPARE(c.model.library().snapshot().pagesByID.value("p1").tags, (QStringList{"work", "ideas", "plans"}));
        QVERIFY(!tags->newTagField()->isVisible());

        QTRY_VERIFY(tags->removeButton(QStringLiteral("ideas")));
        QTest::mouseClick(tags->removeButton(QStringLiteral("ideas")), Qt::LeftButton);
        QCOMPARE(c.model.library().snapshot().pagesByID.value("p1").tags, (QStringList{"work", "plans"}));

        // Escape closes the field and leaves the tags alone.
        QTest::mouseClick(tags->addButton(), Qt::LeftButton);
        // The field opens after the chips, not over them.
        QTRY_VERIFY(tags->removeButton(QStringLiteral("plans"))->mapTo(tags, QPoint(0, 0)).x()
                    < tags->newTagField()->geometry().left());
        QTest::keyClicks(tags->newTagField(), QStringLiteral("draft"));
        QTest::keyClick(tags->newTagField(), Qt::Key_Escape);
        QVERIFY(!tags->newTagField()->isVisible());
        QCOMPARE(c.model.library().snapshot().pagesByID.value("p1").tags, (QStringList{"work", "plans"}));
    }

    void tagsMoveUnderTheDatesInANarrowColumn()
    {
        Column c;
        c.model.pageActions().setTags({"alpha", "beta", "gamma"}, QStringLiteral("p1"));
        c.model.editor().openPageByID(QStringLiteral("p1"));
        QTRY_VERIFY(!c.column->header()->isNarrow());
        c.window.resize(420, 700);
        QTRY_VERIFY(c.column->header()->isNarrow());
        c.window.resize(1100, 700);
        QTRY_VERIFY(!c.column->header()->isNarrow());
    }

    // The AI's line and the note-type menu at the end of the title's row are never cut short: in a column
    // too narrow for them beside the title they stand under it, and go back once it widens.
    void theControlsAtTheTitlesEndKeepTheirWidthAndGoUnderTheTitleWhenCramped()
    {
        Column c;
        auto *controls = new QToolButton;
        controls->setText(QStringLiteral("Ollama \u00B7 2 minutes ago    Meeting (detected)"));
        c.column->header()->setTrailing(controls);
        c.model.editor().openPageByID(QStringLiteral("p1"));
        const TitleField *title = c.column->header()->titleField();
        const auto beside = [&] {
            return controls->geometry().left() > title->geometry().right() && controls->y() < title->geometry().bottom();
        };
        const auto whole = [&] { return controls->width() >= controls->sizeHint().width(); };
        QTRY_VERIFY(beside());
        QVERIFY(whole());

        c.window.resize(560, 700);
        QTRY_VERIFY(controls->y() >= title->geometry().bottom());
        QVERIFY(whole());
        QVERIFY(title->width() > controls->sizeHint().width());

        c.window.resize(1100, 700);
        QTRY_VERIFY(beside());
        QVERIFY(whole());
    }

    // The header's texts can grow while its width stays: the AI's line gets its words once the AI answers. The
    // arrangement follows at once, as it did only after a page switch, and nothing in the header is cut.
    void theHeaderRearrangesWhenItsTextsGrowWithoutAResize()
    {
        Column c;
        // As the AI's controls are: a row of buttons in a widget of their own.
        auto *controls = new QWidget;
        auto *line = new QToolButton(controls);
        line->setText(QStringLiteral("Meeting"));
        (new QHBoxLayout(controls))->addWidget(line);
        c.column->header()->setTrailing(controls);
        c.model.editor().openPageByID(QStringLiteral("p1"));
        const TitleField *title = c.column->header()->titleField();
        const auto under = [&] { return controls->y() >= title->geometry().bottom(); };
        const auto nothingCut = [&] { return LayoutAudit::findingsIn(&c.window); };
        // Room beside the title for the short line, not for the long one: the window's narrowest, which it
        // keeps as a maximised window keeps the screen's width.
        c.window.resize(560, 700);
        QTRY_VERIFY(!under());
        c.window.setFixedSize(c.window.size());
        QTRY_VERIFY2(nothingCut().isEmpty(), qPrintable(nothingCut().join(u'\n')));

        line->setText(QStringLiteral("Ollama \u00B7 reading the page, 2 minutes ago    Meeting (detected)"));
        QTRY_VERIFY(under());
        QVERIFY(title->width() >= PageHeader::titleRoom);
        QTRY_VERIFY2(nothingCut().isEmpty(), qPrintable(nothingCut().join(u'\n')));
    }

    void exampleLinkOverThePage()
    {
        Column c;
        c.model.editor().openPageByID(QStringLiteral("p1"));
        QVERIFY(!c.column->exampleLink()->isVisible());
        c.model.pageActions().offerExample(QStringLiteral("p1"));
        QVERIFY(c.column->exampleLink()->isVisible());
        const QWidget *host = c.column->exampleLink()->parentWidget();
        QCOMPARE(c.column->exampleLink()->geometry().right(), host->width() - 22 - 1);
        QCOMPARE(c.column->exampleLink()->y(), 16);
        c.editor.postChange(QStringLiteral("typed"));
        QVERIFY(!c.column->exampleLink()->isVisible());
    }
};

QTEST_MAIN(TestEditorColumn)
#include "tst_editorcolumn.moc"
