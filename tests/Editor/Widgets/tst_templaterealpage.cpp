// A meeting template chosen over the real editor page: it fills only a page that is still untouched, and one
// undo in the page takes the headings back.
#include "AI/Meetings/MeetingTemplates.h"
#include "AI/Meetings/MeetingsFeature.h"
#include "App/Editing/EditorSession.h"
#include "App/Operations/LibraryOperations.h"
#include "Storage/LibraryStore.h"
#include "Support/RealPageWindow.h"
#include "Support/WebEngineTestMain.h"
#include "UI/Meetings/MeetingTemplateMenu.h"
#include "UI/Meetings/TemplatePicker.h"

#include <QMenu>
#include <QtTest>

using namespace EditorPageAnswer;

class TestTemplateRealPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aTemplateFillsOnlyAnUntouchedPageAndOneUndoTakesItBack_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("typed");
        QTest::newRow("the menu of a new page") << "Untitled" << QString();
        // Typed just before the choice: the page hands the line over before the template is judged.
        QTest::newRow("the picker of a page typed into") << "Acme QBR" << "Budget";
    }

    void aTemplateFillsOnlyAnUntouchedPageAndOneUndoTakesItBack()
    {
        QFETCH(QString, title);
        QFETCH(QString, typed);
        LibraryFixture lib;
        const QString nb = lib.notebook("nb", "Work");
        lib.section("s1", "Calls", nb);
        RealPageWindow real(lib);
        QVERIFY(real.ready());
        AppModel &model = real.model;

        // Shown whole: a new page gives its title the keyboard once its content is in, which would take it
        // back from a page focused before then.
        QSignalSpy shown(&model.editor(), &EditorSession::contentLoaded);
        const std::optional<PageInfo> page = model.operations().createPage(QStringLiteral("s1"), title);
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(model.editor().editorPageID() == page->id && !shown.isEmpty(), kLoad);
        auto *picker = real.built.window.findChild<TemplatePicker *>();
        auto *menu = real.built.window.findChild<MeetingTemplateMenu *>();
        const bool byPicker = !typed.isEmpty();
        QTRY_VERIFY(byPicker ? picker->isVisible() : menu->isVisible());
        QVERIFY(!(byPicker ? menu : static_cast<QWidget *>(picker))->isVisible());

        if (byPicker) {
            QVERIFY(real.focusPage());
            QTest::keyClicks(QApplication::focusWidget(), typed);
            QTRY_COMPARE_WITH_TIMEOUT(real.text(), typed, kAnswer);
            picker->choice(NoteMode::demo)->click();
        } else {
            menu->menu()->actions().at(1)->trigger(); // Demo
        }
        QVERIFY(!picker->isVisible());
        QVERIFY(!menu->isVisible());
        const QString file = page->url;
        QTRY_COMPARE_WITH_TIMEOUT(lib.store->readPage(file).mode(), QStringLiteral("demo"), kAnswer);

        if (byPicker) {
            QTRY_COMPARE_WITH_TIMEOUT(lib.store->readPage(file).body.trimmed(), typed, kAnswer);
            QCOMPARE(real.text(), typed);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(lib.store->readPage(file).body, outline(NoteMode::demo), kAnswer);
        QTRY_VERIFY_WITH_TIMEOUT(real.text().contains(QStringLiteral("What we showed")), kAnswer);
        QVERIFY(real.text().contains(QStringLiteral("Next steps")));

        QVERIFY(real.focusPage());
        QTest::keySequence(QApplication::focusWidget(), QKeySequence(QStringLiteral("Ctrl+Z")));
        QTRY_COMPARE_WITH_TIMEOUT(real.text(), QString(), kAnswer);
        // The page's own save brings the undone text to the file; the note type stays.
        QTRY_COMPARE_WITH_TIMEOUT(lib.store->readPage(file).body.trimmed(), QString(), kAnswer);
        QCOMPARE(lib.store->readPage(file).mode(), QStringLiteral("demo"));
    }
};

VELT_WEBENGINE_TEST_MAIN(TestTemplateRealPage)
#include "tst_templaterealpage.moc"
