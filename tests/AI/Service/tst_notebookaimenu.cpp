#include "AI/Service/NotebookAIMenu.h"

#include <QtTest>

namespace {
// The titles of the checked choices, over all the menu's lists.
QStringList checkedTitles(const NotebookAIMenuModel &menu)
{
    QStringList checked;
    for (const NotebookAIMenuModel::Choice &choice : menu.proactivity)
        if (choice.checked)
            checked << choice.title;
    for (const NotebookAIMenuModel::ModeChoice &choice : QList{menu.perPage} + menu.methodologies + menu.otherTypes)
        if (choice.checked)
            checked << choice.title;
    return checked;
}
} // namespace

class TestNotebookAIMenuModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theMenuChecksWhatTheNotebooksMetaSays_data()
    {
        QTest::addColumn<QString>("meta");
        QTest::addColumn<QStringList>("checked");
        QTest::addColumn<bool>("isPrivate");
        QTest::newRow("nothing set") << "" << QStringList{"Use Global Setting", "Per Page (Detect Automatically)"} << false;
        QTest::newRow("quoted quiet, BANT") << "proactivity: \"quiet\"\nmode: bant\n"
                                            << QStringList{"Quiet", "BANT"} << false;
        QTest::newRow("spaces after the word") << "proactivity: active   \nmode: sales\n"
                                               << QStringList{"Active", "MEDDPICC"} << false;
        QTest::newRow("unknown words") << "proactivity: loud\nmode: Sales\n"
                                       << QStringList{"Use Global Setting", "Per Page (Detect Automatically)"} << false;
        QTest::newRow("another note type") << "mode: one-on-one\n" << QStringList{"Use Global Setting", "1:1"} << false;
        QTest::newRow("general is in neither list") << "mode: general\n" << QStringList{"Use Global Setting"} << false;
        QTest::newRow("never sent, in any case") << "claude_private: YES\nproactivity: off\n"
                                                 << QStringList{"Off", "Per Page (Detect Automatically)"} << true;
    }
    void theMenuChecksWhatTheNotebooksMetaSays()
    {
        QFETCH(QString, meta);
        QFETCH(QStringList, checked);
        QFETCH(bool, isPrivate);
        const NotebookAIMenuModel menu = notebookMenuModel(FolderMeta::parse(meta));
        QCOMPARE(checkedTitles(menu), checked);
        QCOMPARE(menu.isPrivate, isPrivate);
        QCOMPARE(menu.proactivityEnabled, !isPrivate);
        QCOMPARE(menu.privateTitle, isPrivate ? "Allow AI for This Notebook" : "Never Send This Notebook to AI");
    }

    void theNoteTypesComeInTheirOrderWithTheMethodologiesApart()
    {
        const NotebookAIMenuModel menu = notebookMenuModel({});
        QStringList methodologies, others;
        for (const auto &choice : menu.methodologies)
            methodologies << choice.title;
        for (const auto &choice : menu.otherTypes)
            others << choice.title;
        QCOMPARE(methodologies, QStringList({"MEDDPICC", "BANT", "SPICED"}));
        QCOMPARE(others.size(), 8);
        QCOMPARE(others.first(), label(NoteMode::meeting));
        QCOMPARE(others.last(), label(NoteMode::oneOnOne));
        QVERIFY(!others.contains(label(NoteMode::general)));
        QCOMPARE(menu.otherTypes.first().icon, icon(NoteMode::meeting));
    }
};

QTEST_GUILESS_MAIN(TestNotebookAIMenuModel)
#include "tst_notebookaimenu.moc"
