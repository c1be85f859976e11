// The note-type menu of the page header: its title from the page's own type, its notebook's or the detected
// one, with the notebook's methodology after it; its icon; which row carries the checkmark; and the groups.
#include "AI/CleanView/PageModeMenuModel.h"

#include <QtTest>

Q_DECLARE_METATYPE(PageModeSources)

namespace {
PageModeSources sources(std::optional<NoteMode> own, std::optional<NoteMode> notebook, std::optional<NoteMode> detected,
                        std::optional<NoteMode> methodology = std::nullopt)
{
    return {own, notebook, detected, methodology};
}
} // namespace

class TestPageModeMenu : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theTitleNamesTheTypeAndWhereItComesFrom_data()
    {
        QTest::addColumn<PageModeSources>("in");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("detectIcon");

        QTest::newRow("nothing known") << sources({}, {}, {}) << "Mode: Auto" << "doc.text" << "checkmark";
        QTest::newRow("the page's own type wins")
            << sources(NoteMode::research, NoteMode::meeting, NoteMode::sales) << "Research" << "books.vertical" << "";
        QTest::newRow("the notebook's type") << sources({}, NoteMode::meeting, NoteMode::sales) << "Meeting (notebook)"
                                             << "person.3" << "checkmark";
        QTest::newRow("detected") << sources({}, {}, NoteMode::build) << "Build / Tech (detected)" << "hammer"
                                  << "checkmark";
        QTest::newRow("a notebook set to BANT, with BANT as the page's methodology")
            << sources({}, NoteMode::bant, {}, NoteMode::bant) << "BANT (notebook) · BANT" << "dollarsign.circle"
            << "checkmark";
        QTest::newRow("the sales methodology goes by its own name")
            << sources(NoteMode::oneOnOne, NoteMode::sales, {}, NoteMode::sales) << "1:1 · MEDDPICC" << "person.2" << "";
        QTest::newRow("another type's checklist") << sources({}, {}, NoteMode::general, NoteMode::kickoff)
                                                  << "General (detected) · Project Kickoff checklist" << "doc.text"
                                                  << "checkmark";
    }
    void theTitleNamesTheTypeAndWhereItComesFrom()
    {
        QFETCH(PageModeSources, in);
        QFETCH(QString, title);
        QFETCH(QString, icon);
        QFETCH(QString, detectIcon);
        const PageModeMenuModel menu = pageModeMenu(in, std::nullopt);
        QCOMPARE(menu.title, title);
        QCOMPARE(menu.icon, icon);
        QCOMPARE(menu.detect.icon, detectIcon);
        QCOMPARE(menu.detect.title, "Detect Automatically");
    }

    void onlyThePagesOwnTypeIsCheckedAndTheGroupsKeepTheirOrder()
    {
        const PageModeMenuModel menu = pageModeMenu(sources(NoteMode::qbr, NoteMode::meeting, NoteMode::sales), "nb1");
        const auto titles = [](const QList<PageModeMenuModel::Row> &rows) {
            QStringList out;
            for (const auto &row : rows)
                out << row.title + u'/' + row.icon;
            return out;
        };
        QCOMPARE(titles(menu.detectable),
                 QStringList({"General/doc.text", "Meeting/person.3", "Sales Call/chart.line.uptrend.xyaxis",
                              "Research/books.vertical", "Build / Tech/hammer"}));
        QCOMPARE(titles(menu.meetingTemplates), QStringList({"Discovery Call/magnifyingglass.circle",
                                                             "Demo/play.rectangle", "QBR/checkmark", "1:1/person.2"}));
        QCOMPARE(titles(menu.packs),
                 QStringList({"BANT/dollarsign.circle", "SPICED/flame", "Project Kickoff/flag.checkered"}));
        QCOMPARE(menu.notebookID, QStringLiteral("nb1"));
        QCOMPARE(pageModeMenu(sources({}, {}, {}), std::nullopt).notebookID, std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestPageModeMenu)
#include "tst_pagemodemenu.moc"
