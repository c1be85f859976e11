/*
 * Tests how a search query becomes a stored smart folder and back, how a folder is described in
 * words, and how the store reads and writes its JSON file. Conversions take the current time as an
 * argument, and the tests pass a fixed one, so relative dates give the same result on any day. The
 * store tests share one temporary directory; its data folder is removed before each test, so each
 * starts without a file.
 */
#include "App/Organize/SmartFolders.h"
#include "Support/LibraryFiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <QTemporaryDir>

// Lets a whole SmartFolder be used as a test data column in the description test.
Q_DECLARE_METATYPE(SmartFolder)

using namespace LibraryFiles;

namespace {
// Fixed, so that "within the last days" does not depend on when the tests run.
const QDateTime kNow(QDate(2026, 6, 15), QTime(14, 30), Qt::LocalTime);
}

class TestSmartFolders : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString url() const { return m_dir.filePath(QStringLiteral("data/saved-searches.json")); }

private Q_SLOTS:
    // QtTest calls this before each test function and each data row. Since the folder itself goes,
    // saving also has to work when the directory does not exist yet.
    void init() { QDir(m_dir.filePath(QStringLiteral("data"))).removeRecursively(); }

    void theModificationStartIsKeptAsWholeDays_data()
    {
        QTest::addColumn<double>("daysAgo");
        QTest::addColumn<qint64>("stored");
        // Part days are cut off, so 10.9 becomes 10. The result is at least 1: 0.2 would be cut to
        // 0, and a start in the future would be negative.
        QTest::newRow("ten point nine days ago") << 10.9 << qint64(10);
        QTest::newRow("a few hours ago") << 0.2 << qint64(1);
        QTest::newRow("in the future") << -3.0 << qint64(1);
    }
    void theModificationStartIsKeptAsWholeDays()
    {
        QFETCH(double, daysAgo);
        QFETCH(qint64, stored);
        SearchQuery query;
        // A day counts as 86400 seconds. The sign is turned so that a positive value lies in the
        // past and -3 lies three days ahead.
        query.modifiedFrom = kNow.addSecs(qint64(-daysAgo * 86400));
        QCOMPARE(SmartFolder::fromQuery("n", query, kNow).modifiedWithinDays, stored);
    }

    void aFolderGivesBackTheQueryItWasMadeFrom()
    {
        SearchQuery query;
        query.text = QStringLiteral("budget");
        query.tags = {"q3"};
        query.notebookIDs = {"NB"};
        query.hasOpenTodos = true;
        query.createdFrom = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
        query.scope = SearchQuery::Scope::section;
        query.sort = SearchQuery::Sort::title;
        query.limit = 12;
        // Whole days are chosen on purpose: a start with a part day would be shortened when
        // stored, and the query would not come back equal.
        query.modifiedFrom = kNow.addDays(-7);
        const SmartFolder folder = SmartFolder::fromQuery("Budget", query, kNow);
        // The id is a UUID in upper case: 36 characters with its hyphens and without braces.
        QCOMPARE(folder.id.size(), 36);
        QCOMPARE(folder.id, folder.id.toUpper());
        QCOMPARE(folder.scope, std::optional<QString>("section"));
        QCOMPARE(folder.scopeID, std::optional<QString>());
        QCOMPARE(folder.icon, QStringLiteral("folder.badge.gearshape"));

        SearchQuery back = folder.query(kNow);
        // The limit is not kept: 12 goes in and 300 comes back. It is set to 300 in the original
        // too, so the comparison covers everything else.
        QCOMPARE(back.limit, 300);
        query.limit = 300;
        QCOMPARE(back, query);
    }

    void aScopeOfTheWholeLibraryDropsALeftoverScopeID()
    {
        SearchQuery query;
        // The scope is left at its default, the whole library, where an id has no meaning; keeping
        // it would store a scope that names nothing.
        query.scopeID = QStringLiteral("left over");
        const SmartFolder folder = SmartFolder::fromQuery("n", query, kNow);
        QVERIFY(!folder.scope && !folder.scopeID);
    }

    void unknownScopesAndSortsFallBack_data()
    {
        QTest::addColumn<QString>("sort");
        QTest::addColumn<int>("expected");
        QTest::newRow("relevance stays relevance") << "relevance" << int(SearchQuery::Sort::relevance);
        QTest::newRow("empty sorts by modification") << "" << int(SearchQuery::Sort::modified);
        QTest::newRow("misspelt sorts by modification") << "titel" << int(SearchQuery::Sort::modified);
    }
    void unknownScopesAndSortsFallBack()
    {
        QFETCH(QString, sort);
        QFETCH(int, expected);
        SmartFolder folder;
        folder.sort = sort;
        // Set in every row, so the scope has to fall back to the whole library whatever the sort
        // is.
        folder.scope = QStringLiteral("galaxy");
        QCOMPARE(int(folder.query(kNow).sort), expected);
        QCOMPARE(folder.query(kNow).scope, SearchQuery::Scope::all);
    }

    void describeSaysWhatTheFolderLooksFor_data()
    {
        QTest::addColumn<SmartFolder>("folder");
        QTest::addColumn<QString>("expected");
        SmartFolder full;
        full.text = QStringLiteral("budget");
        full.tags = {"q3", "finance"};
        full.hasOpenTodos = true;
        full.modifiedWithinDays = 7;
        // The parts come in a fixed order, joined by a middle dot: text in curly quotes, tags with
        // "#", open to-dos, then the day count.
        QTest::newRow("every part") << full
                                    << QStringLiteral("\u201Cbudget\u201D \u00B7 #q3 \u00B7 #finance \u00B7 open to-dos \u00B7 changed in the last 7 days");
        SmartFolder one;
        one.hasAttachments = true;
        one.modifiedWithinDays = 1;
        QTest::newRow("one day stays plural") << one << QStringLiteral("attachments \u00B7 changed in the last 1 days");
        SmartFolder none;
        none.notebookIDs = {"NB"};
        none.createdTo = kNow;
        QTest::newRow("notebooks and dates are not described") << none << QString();
    }
    void describeSaysWhatTheFolderLooksFor()
    {
        QFETCH(SmartFolder, folder);
        QFETCH(QString, expected);
        QCOMPARE(folder.describe(), expected);
    }

    void theFileHoldsTheKnownKeysAndNothingElse()
    {
        SearchQuery query;
        query.text = QStringLiteral("x");
        query.modifiedTo = QDateTime(QDate(2001, 1, 2), QTime(0, 0, 0, 500), Qt::UTC);
        // Both folders have the same name and must both survive, so the store may not treat the
        // name as a key.
        const QList<SmartFolder> folders{SmartFolder::fromQuery("A", query, kNow), SmartFolder::fromQuery("A", {}, kNow)};
        SmartFolderStore store(url());
        QCOMPARE(store.save(folders), std::optional<QString>());

        const QJsonArray array = QJsonDocument::fromJson(contentOf(url())).array();
        QCOMPARE(array.size(), 2);
        // QJsonObject gives its keys in alphabetical order. Values that are not set, such as the
        // scope and the creation dates, leave no key behind.
        QCOMPARE(array[0].toObject().keys(), (QStringList{"hasAttachments", "hasOpenTodos", "icon", "id", "modifiedTo", "name",
                                                          "notebookIDs", "sort", "tags", "text"}));
        // Dates are stored as seconds since the start of 2001 in UTC: one day is 86400, and the
        // 500 milliseconds add 0.5.
        QCOMPARE(array[0].toObject().value("modifiedTo").toDouble(), 86400.5);
        QCOMPARE(store.load().folders, folders);
    }

    void aFileThatDoesNotReadGivesNoFolders_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("unreadable");
        // The closing brace is left off so that rows can append keys. Cutting at the last comma
        // removes "icon", which makes the row with a missing key.
        const QByteArray good = R"({"id":"I","name":"n","text":"","tags":[],"notebookIDs":[],"hasOpenTodos":false,)"
                                R"("hasAttachments":false,"sort":"modified","icon":"i")";
        QTest::newRow("extra keys read normally") << QByteArray("[" + good + R"(,"extra":1}])") << false;
        QTest::newRow("a missing required key") << QByteArray("[" + good.left(good.lastIndexOf(',')) + "}]") << true;
        QTest::newRow("a date written as text") << QByteArray("[" + good + R"(,"createdTo":"2020-01-01"}])") << true;
        QTest::newRow("not JSON") << QByteArray("{nope") << true;
        QTest::newRow("an object, not a list") << QByteArray("{}") << true;
    }
    void aFileThatDoesNotReadGivesNoFolders()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, unreadable);
        put(url(), file);
        const auto loaded = SmartFolderStore(url()).load();
        QCOMPARE(loaded.unreadable, unreadable);
        // The one readable row must give a folder, while the others give an empty list together
        // with the flag.
        QCOMPARE(loaded.folders.isEmpty(), unreadable);
    }

    void anUnreadableFileIsSetAsideNotOverwritten()
    {
        put(url(), "{broken");
        SmartFolderStore store(url());
        // save() returns the path the unreadable file was moved to, or nothing when there was none
        // to set aside. The old bytes stay intact there, and the new list takes the usual path.
        const auto aside = store.save({SmartFolder::fromQuery("A", {}, kNow)});
        QVERIFY(aside);
        QCOMPARE(QFileInfo(*aside).fileName(), QStringLiteral("saved-searches (unreadable).json"));
        QCOMPARE(contentOf(*aside), QByteArray("{broken"));
        QCOMPARE(store.load().folders.size(), 1);
        // The file reads normally by now, so a second save, even of an empty list, sets nothing
        // aside.
        QCOMPARE(store.save({}), std::optional<QString>());
    }

    void noFileIsAnEmptyListAndNotAProblem()
    {
        // init() has removed the file. A first start must look different from a damaged file, so
        // the unreadable flag stays off.
        const auto loaded = SmartFolderStore(url()).load();
        QVERIFY(loaded.folders.isEmpty() && !loaded.unreadable);
    }
};

QTEST_GUILESS_MAIN(TestSmartFolders)
#include "tst_smartfolders.moc"
