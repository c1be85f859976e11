#include "AI/Panel/MethodologyOfferRules.h"
#include "AI/Panel/RemovedPacks.h"
#include "Platform/Prefs.h"
#include "Storage/LibrarySnapshot.h"
#include "Support/ModelFixture.h"

#include <QtTest>

namespace {
// One notebook "nb" whose meta is `meta`, holding page "p1" of type `pageMode` (none when empty) in section "s1".
LibrarySnapshot snapshotWith(const QString &meta, const QString &pageMode = {})
{
    SectionInfo section{"s1", "Calls", "/lib/Work/Calls", {}, {PageInfo{}}, "nb"};
    section.pages.first().id = "p1";
    section.pages.first().sectionID = "s1";
    if (!pageMode.isEmpty())
        section.pages.first().mode = pageMode;
    NotebookInfo notebook{"nb", "Work", "/lib/Work", FolderMeta::parse(meta), {ContainerChild(section)}};
    LibrarySnapshot snapshot;
    snapshot.notebooks = {notebook};
    snapshot.rebuildLookups();
    return snapshot;
}

const QString kSales = QStringLiteral("Call with Ann\nWe went over Pricing, the proposal and a pilot.");

// Three notebooks whose note types the app no longer offers, around one whose type it still does.
struct RetiredTypes : LibraryFixture {
    RetiredTypes()
    {
        const QList<QPair<QString, QString>> notebooks{{"Hiring", "recruiting"}, {"Clients", "consulting"},
                                                       {"Work", "meeting"}, {"Bench", "recruiting"}};
        for (const auto &[title, mode] : notebooks) {
            const QString folder = notebook(title.toLower(), title);
            section(title.toLower() + "-s", "Notes", folder);
            store->updateFolderMeta(folder, FolderKind::notebook, false,
                                    [&](YAMLMap &meta) { meta.setRaw("mode", YAMLMap::quoteIfNeeded(mode)); });
        }
    }
};
} // namespace

class TestMethodologyOffer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theOfferIsDueOnlyForANotebookWithoutANoteTypeOnASalesPage_data()
    {
        QTest::addColumn<QString>("meta");
        QTest::addColumn<std::optional<NoteMode>>("adviceMode");
        QTest::addColumn<QString>("pageMode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("offered");
        const std::optional<NoteMode> none;
        const std::optional<NoteMode> sales = NoteMode::sales;
        QTest::newRow("three sales words, any case") << "" << none << "" << kSales << true;
        QTest::newRow("two words") << "" << none << "" << "price and pricing" << false;
        QTest::newRow("plurals are not the word") << "" << none << "" << "deals, pricing, proposal" << false;
        QTest::newRow("sales advice, no words") << "" << sales << "" << "hello" << true;
        QTest::newRow("notebook has a mode") << "mode: meeting\n" << none << "" << kSales << false;
        QTest::newRow("even an empty mode") << "mode:\n" << sales << "" << kSales << false;
        QTest::newRow("never sent") << "claude_private: true\n" << sales << "" << kSales << false;
        QTest::newRow("the pass typed a meeting") << "" << std::optional(NoteMode::meeting) << "" << kSales << false;
        QTest::newRow("the pass typed it general") << "" << std::optional(NoteMode::general) << "" << kSales << true;
        QTest::newRow("the page is typed a meeting") << "" << sales << "meeting" << kSales << false;
        QTest::newRow("the page is typed a methodology") << "" << none << "bant" << "hello" << true;
    }
    void theOfferIsDueOnlyForANotebookWithoutANoteTypeOnASalesPage()
    {
        QFETCH(QString, meta);
        QFETCH(std::optional<NoteMode>, adviceMode);
        QFETCH(QString, pageMode);
        QFETCH(QString, text);
        QFETCH(bool, offered);
        QTemporaryDir dir;
        Prefs prefs(dir.filePath("settings.json"));
        const auto offer =
            MethodologyOfferRules::offerFor(snapshotWith(meta, pageMode), "p1", prefs, adviceMode, [&] { return text; });
        QCOMPARE(offer, offered ? std::optional<QString>("nb") : std::nullopt);
    }

    void aPageTheLibraryDoesNotKnowGetsNoOffer()
    {
        QTemporaryDir dir;
        Prefs prefs(dir.filePath("settings.json"));
        QCOMPARE(MethodologyOfferRules::offerFor(snapshotWith(""), "gone", prefs, NoteMode::sales, [] { return kSales; }),
                 std::nullopt);
    }

    void anyAnswerEndsTheOfferForTheWholeNotebook()
    {
        ModelFixture<> m{SmallLibrary(kSales)};
        Prefs &prefs = m.model.prefs();
        const QString nb = QStringLiteral("nb");
        auto offer = [&] {
            return MethodologyOfferRules::offerFor(m.model.library().snapshot(), "p2", prefs, std::nullopt,
                                                   [] { return kSales; });
        };
        QCOMPARE(offer(), std::optional(nb));
        MethodologyOfferRules::decline(prefs, nb);
        QCOMPARE(offer(), std::nullopt);
        QCOMPARE(prefs.boolean("methodology.offer.nb"), true);
    }

    void choosingAMethodologySetsTheModeAndStoresTheAnswerUnlessTheNotebookIsGone()
    {
        ModelFixture<> m{SmallLibrary(kSales)};
        Prefs &prefs = m.model.prefs();
        MethodologyOfferRules::choose(nullptr, prefs, "nb", NoteMode::sales);
        QVERIFY2(!prefs.contains("methodology.offer.nb"), "with the model gone nothing is stored");

        MethodologyOfferRules::choose(&m.model.operations(), prefs, "missing", NoteMode::sales);
        QVERIFY(!prefs.contains("methodology.offer.missing"));

        MethodologyOfferRules::choose(&m.model.operations(), prefs, "nb", NoteMode::spiced);
        QTRY_COMPARE(m.model.library().snapshot().notebooksByID.value("nb").meta.mode(), QString("spiced"));
        QCOMPARE(prefs.boolean("methodology.offer.nb"), true);
    }

    void theRemovedPacksSentenceNamesEveryNotebookAndSortsTheLabels()
    {
        using C = RemovedPacks::Cleared;
        QCOMPARE(RemovedPacks::sentence({C{"A", "Recruiting Interview"}, C{"B", "Recruiting Interview"}}),
                 "Velt no longer offers the Recruiting Interview checklist, so “A” (Recruiting Interview), "
                 "“B” (Recruiting Interview) now have none.");
        QCOMPARE(RemovedPacks::sentence({C{"Hiring", "Recruiting Interview"}, C{"Clients", "Consulting Discovery"}}),
                 "Velt no longer offers the Consulting Discovery and Recruiting Interview checklist, so “Hiring” "
                 "(Recruiting Interview), “Clients” (Consulting Discovery) now have none.");
        QCOMPARE(RemovedPacks::sentence({C{"Solo", "Recruiting Interview"}}),
                 "Velt no longer offers the Recruiting Interview checklist, so “Solo” (Recruiting Interview) now has "
                 "none.");
    }

    void clearingRemovedPacksTakesTheKeyOffWithoutTouchingModifiedAndOnlyOnce()
    {
        ModelFixture<> m;
        const QString metaFile = m.lib.nb + "/.notebook.yml";
        QByteArray text = LibraryFixture::read(metaFile);
        text.append("mode: \"recruiting\"\n");
        LibraryFixture::write(metaFile, text);
        m.model.library().reload();
        QTRY_VERIFY(m.model.library().snapshot().notebooksByID.value("nb").meta.map.contains(u"mode"));
        const auto modified = m.model.library().snapshot().notebooksByID.value("nb").meta.modified();

        const auto said = RemovedPacks::clear(m.model.library().snapshot(), m.model.operations(), m.model.messages());
        QCOMPARE(said, QString("Velt no longer offers the Recruiting Interview checklist, so “Work” (Recruiting "
                               "Interview) now has none."));
        QCOMPARE(m.model.messages().statusMessage(), said);
        QTRY_VERIFY(!m.model.library().snapshot().notebooksByID.value("nb").meta.map.contains(u"mode"));
        QCOMPARE(m.model.library().snapshot().notebooksByID.value("nb").meta.modified(), modified);
        QCOMPARE(RemovedPacks::clear(m.model.library().snapshot(), m.model.operations(), m.model.messages()),
                 std::nullopt);
    }

    void clearingRemovedPacksFromSeveralNotebooksNamesEachAndClearsOnlyThose()
    {
        ModelFixture<RetiredTypes> m;
        const auto said = RemovedPacks::clear(m.model.library().snapshot(), m.model.operations(), m.model.messages());
        QCOMPARE(said, QString("Velt no longer offers the Consulting Discovery and Recruiting Interview checklist, so "
                               "“Bench” (Recruiting Interview), “Clients” (Consulting Discovery), “Hiring” "
                               "(Recruiting Interview) now have none."));
        const LibrarySnapshot &after = m.model.library().snapshot();
        for (const QString id : {"hiring", "clients", "bench"})
            QVERIFY2(!after.notebooksByID.value(id).meta.map.contains(u"mode"), qPrintable(id));
        QCOMPARE(after.notebooksByID.value("work").meta.map.value(u"mode"), std::optional<QString>("meeting"));
    }
};

QTEST_MAIN(TestMethodologyOffer)
#include "tst_methodologyoffer.moc"
