/*
 * Checks how text becomes vectors, how the index keeps them, and how pages near in meaning join
 * keyword results. A small table of seven words in three dimensions replaces a learned model in
 * many tests, so expected values can be worked out by hand. Where a test goes through DeepIndexer,
 * pages are added to the fixture's index, a snapshot of them is scheduled, and waitUntilIdle must
 * return before any vector is read. SemanticBlend then takes a keyword outcome and adds neighbours
 * found through the stored vectors.
 */
#include "Index/DeepIndexer.h"
#include "Index/Embedder.h"
#include "Index/SemanticBlend.h"
#include "IndexFixture.h"

#include <QTest>

namespace {

using Vector = Embedder::Vector;

// Three directions of meaning: animals, vehicles, weather.
std::shared_ptr<const Embedder> fakeEmbedder()
{
    // The keys are stems, the form contentWords yields, so "horses" is found only because the
    // table says "hors". All rows are three long, since a table of mixed lengths is refused and
    // there would be nothing to dereference below. The table is built once, yet callers get a copy
    // each: two calls return equal contents at different addresses.
    static const std::optional<Embedder> embedder = Embedder::fromTable({
        {"cat", {1.0f, 0.1f, 0.0f}},
        {"dog", {0.9f, 0.2f, 0.0f}},
        {"hors", {0.8f, 0.0f, 0.1f}},
        {"car", {0.1f, 1.0f, 0.0f}},
        {"truck", {0.0f, 0.9f, 0.1f}},
        {"rain", {0.0f, 0.1f, 1.0f}},
        {"snow", {0.1f, 0.0f, 0.9f}},
    });
    return std::make_shared<const Embedder>(*embedder);
}

// Runs over the length of the first vector, so the second must be at least as long. A vector taken
// with itself gives its squared length, which is 1 once normalised.
float dot(const Vector &a, const Vector &b)
{
    float sum = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        sum += a[i] * b[i];
    return sum;
}

} // namespace

class TestPageVectors : public QObject {
    Q_OBJECT

    std::unique_ptr<IndexFixture> m_f;

    // Keeps the order it is given, so comparing with a list of ids checks the ranking as well as
    // the choice of pages.
    QStringList neighbourIDs(const QList<SearchIndex::Neighbour> &neighbours)
    {
        QStringList ids;
        for (const auto &neighbour : neighbours)
            ids << neighbour.id;
        return ids;
    }
    // Three pages about animals among twelve about vehicles and weather, so that the animals stand out;
    // their vectors stored by a pass of the deep indexer.
    QList<PageInfo> addTopics(DeepIndexer &indexer)
    {
        QList<PageInfo> pages{m_f->add("a1", "Cats", "The cat sleeps."), m_f->add("a2", "Dogs", "A dog barks."),
                              m_f->add("a3", "Horses", "Horses run.")};
        // Six rounds of two pages: odd numbers give "Car" and "Rain", even ones "Truck" and
        // "Snow". With the three animals that makes 15 pages. "Parked" and "Outside" are not in
        // the table, so the title alone decides the vector.
        for (int i = 1; i <= 6; ++i) {
            const QString n = QString::number(i);
            pages << m_f->add("v" + n, (i % 2 ? "Car " : "Truck ") + n, "Parked.")
                  << m_f->add("w" + n, (i % 2 ? "Rain " : "Snow ") + n, "Outside.");
        }
        // Scheduling hands the work over; the vectors can be counted on only after the wait
        // returns.
        indexer.schedule(IndexFixture::snapshotOf(pages));
        indexer.waitUntilIdle();
        return pages;
    }

private Q_SLOTS:
    // QtTest calls this before every test function and every data row, so no page or vector
    // carries over from one to the next.
    void init() { m_f = std::make_unique<IndexFixture>(); }
    void cleanup() { m_f.reset(); }

    void contentWordsAreStemsWithoutStopWordsShortWordsOrNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("stop words go, plurals meet their singular")
            << "The cats and the dogs" << 100 << QStringList{"cat", "dog"};
        // "ox" is no stop word; it falls out for having two letters.
        QTest::newRow("short words and stop words only") << "a an ox is on to it" << 100 << QStringList{};
        QTest::newRow("numbers have no letter") << "2024 3.14 1,000" << 100 << QStringList{};
        QTest::newRow("forms of a word share its stem") << "Running runs quickly" << 100
                                                         << QStringList{"run", "run", "quick"};
        // The limit counts words kept, repeats included: "cat", "cat", "dog" make three, and "car"
        // is never reached.
        QTest::newRow("duplicates kept, cut at the limit") << "cat cat dog car" << 3
                                                            << QStringList{"cat", "cat", "dog"};
        QTest::newRow("capitals fold") << "CAT Dog" << 100 << QStringList{"cat", "dog"};
    }
    void contentWordsAreStemsWithoutStopWordsShortWordsOrNumbers()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(QStringList, words);
        QCOMPARE(Embedder::contentWords(text, limit), words);
    }

    void aQueryWithoutKnownContentWordsHasNoVector_data()
    {
        QTest::addColumn<QString>("query");
        // Each row fails at a different step: "the of and with" is all stop words, "ox ax" is too
        // short, and "zeppelin quasar" passes as content but has no entry in the table.
        QTest::newRow("stop words") << "the of and with";
        QTest::newRow("short words") << "ox ax";
        QTest::newRow("unknown words") << "zeppelin quasar";
        QTest::newRow("empty") << "";
    }
    void aQueryWithoutKnownContentWordsHasNoVector()
    {
        QFETCH(QString, query);
        QVERIFY(!fakeEmbedder()->vector(query));
    }

    void aQueryVectorIsTheNormalisedAverageOfItsKnownWords()
    {
        const auto embedder = fakeEmbedder();
        // "cats" is stemmed to "cat". The average of a single vector is that vector, so only the
        // normalising is left to see.
        const Vector one = *embedder->vector(QStringLiteral("cats"));
        QCOMPARE(one, Embedder::normalized({1.0f, 0.1f, 0.0f}));
        // "and" is a stop word and "zeppelin" is unknown, so the sum is cat plus car, (1.1, 1.1,
        // 0), which normalises to about (0.707, 0.707, 0). Counting the unknown word in the
        // divisor would not show here, as normalising undoes any common factor.
        const Vector two = *embedder->vector(QStringLiteral("cat and zeppelin and car"));
        QVERIFY(qAbs(dot(two, two) - 1.0f) < 1e-5f);
        QVERIFY(qAbs(two[0] - two[1]) < 1e-5f); // cat and car weigh the same; the unknown word not at all
    }

    void aPageWithOneKnownTitleWordHasThatWordsVectorAndAnEmptyPageNone()
    {
        const auto embedder = fakeEmbedder();
        QCOMPARE(*embedder->vector(QStringLiteral("Cat"), QString()), Embedder::normalized({1.0f, 0.1f, 0.0f}));
        QVERIFY(!embedder->vector(QString(), QString()));
        // The title counts twice: one title word outweighs one body word.
        const Vector page = *embedder->vector(QStringLiteral("Cat"), QStringLiteral("rain"));
        // With the title doubled the sum is 2 x (1, 0.1, 0) + (0, 0.1, 1) = (2, 0.3, 1). At equal
        // weight the first and last components would both be 1 and this would fail.
        QVERIFY(page[0] > page[2]);
    }

    void normalisingLeavesZeroAndNaNVectorsAlone()
    {
        // A zero vector has length 0, and dividing by it would turn every component into NaN.
        QCOMPARE(Embedder::normalized({0.0f, 0.0f}), (Vector{0.0f, 0.0f}));
        // One NaN makes the whole length NaN. The 1.0 next to it must come back unscaled, which
        // shows that the vector is returned as it was and not divided.
        const Vector nan = Embedder::normalized({std::nanf(""), 1.0f});
        QVERIFY(std::isnan(nan[0]));
        QCOMPARE(nan[1], 1.0f);
        // The length is 5, from 9 + 16 = 25, hence 3/5 and 4/5.
        QCOMPARE(Embedder::normalized({3.0f, 4.0f}), (Vector{0.6f, 0.8f}));
    }

    void aTableOfMixedLengthsIsRefused()
    {
        // The second entry has one component against two in the first. A model needs one dimension
        // for all its words, so nothing is built from such a table, nor from an empty one.
        QVERIFY(!Embedder::fromTable({{"cat", {1.0f, 0.0f}}, {"dog", {1.0f}}}));
        QVERIFY(!Embedder::fromTable({}));
    }

    void aSmallLibraryTeachesNoModel()
    {
        // Ten pages with the same few words stay below what the default options ask for. The tests
        // that do want a model from a handful of pages lower those minimums.
        QStringList pages(10, QStringLiteral("cats and dogs and horses and cars"));
        QVERIFY(!Embedder::learn(pages));
    }

    // Learning reads every page: a few new words leave the learned word vectors as they are, many new
    // words teach them again.
    void theWordVectorsAreLearnedAgainOnlyOnceManyWordsAreNew()
    {
        // The minimums are lowered so that two pages are enough to learn from; otherwise the first
        // pass would give no model to compare with.
        DeepIndexer indexer(*m_f->index);
        indexer.learnOptions.minimumPages = 2;
        indexer.learnOptions.minimumWords = 10;
        indexer.learnOptions.minimumCount = 1;
        // Made-up words of letters only, each on two pages so that it counts as in use.
        const auto words = [](int from, int count) {
            QString text;
            // The number is written as two letters in base 26: 0 gives "zqaax", 60 gives "zqcix".
            // Numbers below 676 therefore never share a word, and ranges that don't overlap bring
            // only new words.
            for (int i = from; i < from + count; ++i)
                text += QStringLiteral("zq") + QChar(u'a' + i / 26 % 26) + QChar(u'a' + i % 26) + QStringLiteral("x ");
            return text;
        };
        QList<PageInfo> pages;
        const auto pass = [&](int from, int count) {
            // Taken from the size before the two pages are added, so the passes use 0, 2 and 4 and
            // the ids stay distinct. Pages pile up: each snapshot holds those of the earlier
            // passes too.
            const QString n = QString::number(pages.size());
            pages << m_f->add("p" + n, "Pair " + n, words(from, count)) << m_f->add("q" + n, "Twin " + n, words(from, count));
            indexer.schedule(IndexFixture::snapshotOf(pages));
            indexer.waitUntilIdle();
            return indexer.embedder();
        };
        // Holding this pointer to the end matters: the first model stays alive, so a later one
        // cannot reuse its address and pass for the same object.
        const std::shared_ptr<const Embedder> first = pass(0, 60);
        QVERIFY(first);
        // Ten new words against sixty learned. The pointers are compared, so an equal model
        // learned afresh would fail too.
        QCOMPARE(pass(60, 10), first);
        // By now 70 words have come since the model was learned, more than it knew from the first
        // pass, and another object must be in place.
        const std::shared_ptr<const Embedder> again = pass(70, 60);
        QVERIFY(again && again != first);
    }

    void learningGivesUpWhenAskedToStop()
    {
        QStringList pages;
        // The letter repeats after 20 pages, so each of the 100 made-up words stands on two pages
        // and there are plenty for the lowered minimums.
        for (int i = 0; i < 40; ++i)
            pages << QStringLiteral("zqa%1x zqb%1x zqc%1x zqd%1x zqe%1x").arg(QChar(u'a' + i % 20));
        Embedder::LearnOptions options;
        options.minimumPages = 2;
        options.minimumWords = 10;
        options.minimumCount = 1;
        // The same pages and options do give a model when nobody asks to stop. Without this line
        // the refusal below could have another cause.
        QVERIFY(Embedder::learn(pages.size(), [&](qsizetype i) { return pages[i]; }, options));
        int asked = 0;
        // The callback says no five times and yes from the sixth call on. A stop in the middle
        // must give no model at all, not a half-trained one.
        QVERIFY(!Embedder::learn(pages.size(), [&](qsizetype i) { return pages[i]; }, options, [&] { return ++asked > 5; }));
    }

    void keptWordVectorsReadBackAsTheyWereAndTornOnesNotAtAll()
    {
        const std::shared_ptr<const Embedder> model = fakeEmbedder();
        m_f->index->storeWordVectors(model.get());
        // The stamp can be read by itself, without loading the words and vectors; it must name the
        // same model that the full read gives.
        QCOMPARE(m_f->index->storedWordVectorsStamp(), model->stamp());
        const std::shared_ptr<const Embedder> kept = m_f->index->storedWordVectors();
        QVERIFY(kept);
        QCOMPARE(kept->stamp(), model->stamp());
        QCOMPARE(kept->words(), model->words());
        QCOMPARE(kept->vectors(), model->vectors());

        // Two bytes are too few for a vector of three floats. One bad row makes the whole model
        // unreadable, since a model with a word missing would give other vectors under the same
        // stamp.
        m_f->index->write([](SQLiteDB &db) { db.run("UPDATE word_vectors SET vec = x'0000' WHERE row = 1"); });
        QVERIFY(!m_f->index->storedWordVectors());
        // Storing null clears what was kept. The empty stamp is what proves it, as the damaged
        // model could not be read before this either.
        m_f->index->storeWordVectors(nullptr);
        QVERIFY(m_f->index->storedWordVectorsStamp().isEmpty());
        QVERIFY(!m_f->index->storedWordVectors());
    }

    // A run over a library nothing changed in since the word vectors were learned learns nothing (here it
    // could not: it may not learn from so few pages) and makes no vector; it reads the kept word vectors when
    // a page saved after all needs its vector.
    void theNextRunReadsTheKeptWordVectorsInsteadOfLearningThemAgain()
    {
        QList<PageInfo> pages;
        for (int i = 0; i < 12; ++i) {
            const QString n = QString::number(i);
            // Six words ending in x, four ending in y and "zqtopic" give eleven made-up words,
            // enough for the minimum of five set below.
            const QString words = QStringLiteral("zq%1x zqtopic zq%2y ").arg(QChar(u'a' + i % 6)).arg(QChar(u'a' + i % 4));
            pages << m_f->add("p" + n, "Note " + n, words.repeated(3));
        }
        std::shared_ptr<const Embedder> learned;
        {
            // The block ends the first indexer before the next one starts, so the model can reach
            // the second run only through the index.
            DeepIndexer first(*m_f->index);
            first.learnOptions.minimumPages = 2;
            first.learnOptions.minimumWords = 5;
            first.learnOptions.minimumCount = 1;
            first.schedule(IndexFixture::snapshotOf(pages));
            first.waitUntilIdle();
            learned = first.embedder();
        }
        QVERIFY(learned);
        DeepIndexer next(*m_f->index);
        // Twelve pages are far below this minimum, so any model the second run has must be the
        // kept one.
        next.learnOptions.minimumPages = 1000;
        QList<DeepIndexer::Stats> finished;
        // The callback is delivered through the event loop, so processEvents has to run after the
        // wait before the list is looked at.
        next.setOnFinished(this, [&finished](const DeepIndexer::Stats &stats) { finished.append(stats); });
        next.schedule(IndexFixture::snapshotOf(pages));
        next.waitUntilIdle();
        QCoreApplication::processEvents();
        QCOMPARE(finished.size(), 0); // nothing done, nothing told

        // The new text uses only words the model learned from the other pages: b is among a to f,
        // c among a to d. A vector can be made without learning, and this page alone needs one.
        pages[0] = m_f->add("p0", "Note 0", QStringLiteral("zqbx zqtopic zqcy"));
        next.schedule(IndexFixture::snapshotOf(pages));
        next.waitUntilIdle();
        QCoreApplication::processEvents();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().vectors, 1);
        const std::shared_ptr<const Embedder> kept = next.embedder();
        QVERIFY(kept);
        QCOMPARE(kept->stamp(), learned->stamp());
        QCOMPARE(kept->vectors(), learned->vectors());
    }

    void neighboursComeBestFirstWithZScoresOverEveryPage()
    {
        DeepIndexer indexer(*m_f->index);
        // Sets the model directly, so the pass has vectors to make although the library is too
        // small to learn from.
        indexer.setEmbedder(fakeEmbedder());
        addTopics(indexer);
        QCOMPARE(m_f->index->vectorCount(), 15);

        // "kitten" is not in the table, so this is the vector of "cat" alone. By cosine, a1 scores
        // 1, a2 about 0.993 and a3 about 0.987, while the best of the others, the "Car" pages,
        // reach about 0.2. The z-score of a1 comes out near 2.
        const Vector query = *fakeEmbedder()->vector(QStringLiteral("kitten cat"));
        const auto all = m_f->index->semanticNeighbours(query, 3);
        QCOMPARE(neighbourIDs(all), (QStringList{"a1", "a2", "a3"}));
        QVERIFY(all[0].score > all[1].score);
        QVERIFY(all[0].z > 1.0f);

        // Narrowed to a few pages, a page keeps the z-score it has among all of them.
        const auto narrowed = m_f->index->semanticNeighbours(query, 12, QSet<QString>{"a2", "w1"});
        QCOMPARE(neighbourIDs(narrowed), (QStringList{"a2", "w1"}));
        // Taken over the two allowed pages alone, the mean would lie halfway between them and z
        // would be another number. The filter must therefore come after the mean and deviation.
        QCOMPARE(narrowed[0].z, all[1].z);

        // An empty set allows no page; it does not mean the same as leaving the argument out.
        QVERIFY(m_f->index->semanticNeighbours(query, 12, QSet<QString>{}).isEmpty());
        QVERIFY(m_f->index->semanticNeighbours({1.0f, 0.0f}, 12).isEmpty()); // another embedding's length
    }

    void withOnePageVectorEveryQueryScoresItWithZeroZ()
    {
        DeepIndexer indexer(*m_f->index);
        indexer.setEmbedder(fakeEmbedder());
        const PageInfo page = m_f->add("a1", "Cats", "The cat sleeps.");
        indexer.schedule(IndexFixture::snapshotOf({page}));
        indexer.waitUntilIdle();
        // A single score is its own mean with deviation 0, so the usual division would be 0 by 0.
        // The page is still listed, however far "rain" is from it.
        const auto neighbours = m_f->index->semanticNeighbours(*fakeEmbedder()->vector(QStringLiteral("rain")), 5);
        QCOMPARE(neighbours.size(), 1);
        QCOMPARE(neighbours[0].z, 0.0f);
    }

    void equalScoresKeepTheOrderOfTheStoredRows()
    {
        // Stored in an order that is not alphabetical, so that sorting ties by id would be
        // noticed.
        for (const char *id : {"p3", "p1", "p2"}) {
            m_f->add(id, id, "text");
            m_f->index->storeVector(id, "h", {0.0f, 1.0f});
        }
        m_f->add("p4", "p4", "text");
        // Scores 0 against the query where the others score 1. It takes the fourth place, which
        // the limit of 3 cuts off.
        m_f->index->storeVector("p4", "h", {1.0f, 0.0f});
        QCOMPARE(neighbourIDs(m_f->index->semanticNeighbours({0.0f, 1.0f}, 3)), (QStringList{"p3", "p1", "p2"}));
    }

    void vectorsBelongOnlyToIndexedPagesAndBrokenRowsAreLeftOut()
    {
        // No page has this id, so the vector is not kept.
        m_f->index->storeVector("ghost", "h", {1.0f, 0.0f});
        QCOMPARE(m_f->index->vectorCount(), 0);

        m_f->add("p1", "One", "text");
        m_f->add("p2", "Two", "text");
        m_f->index->storeVector("p1", "h", {1.0f, 0.0f});
        // Written straight into the table because the row has to contradict itself: it claims two
        // dimensions but holds two bytes.
        m_f->index->write([](SQLiteDB &db) {
            db.run("INSERT INTO vectors(page_id, hash, dim, vec) VALUES('p2', 'h', 2, x'0000')");
        });
        QCOMPARE(neighbourIDs(m_f->index->semanticNeighbours({1.0f, 0.0f}, 5)), QStringList{"p1"});

        // An empty snapshot removes both pages, and their vectors must go with them, the broken
        // row included.
        m_f->index->reconcile(IndexFixture::snapshotOf({}));
        QCOMPARE(m_f->index->vectorCount(), 0);
    }

    void aPagesVectorIsComputedAgainOnlyWhenItsTitleOrTextChanges()
    {
        DeepIndexer indexer(*m_f->index);
        indexer.setEmbedder(fakeEmbedder());
        QList<DeepIndexer::Stats> finished;
        indexer.setOnFinished(this, [&finished](const DeepIndexer::Stats &stats) { finished.append(stats); });
        const auto pass = [&](const QList<PageInfo> &pages) {
            // A pass that finds nothing to do doesn't call back. Without comparing the sizes, the
            // figures of an earlier pass would be taken for this one's.
            const qsizetype before = finished.size();
            indexer.schedule(IndexFixture::snapshotOf(pages));
            indexer.waitUntilIdle();
            QCoreApplication::processEvents();
            return finished.size() > before ? finished.last().vectors : 0;
        };
        PageInfo page = m_f->add("a1", "Cats", "The cat sleeps.");
        QCOMPARE(pass({page}), 1);
        QCOMPARE(pass({page}), 0);
        // The tag changes the page but neither its title nor its text, so the stored vector still
        // holds.
        page = m_f->add("a1", "Cats", "The cat sleeps.", {"pets"});
        QCOMPARE(pass({page}), 0);
        page = m_f->add("a1", "Dogs", "The cat sleeps.");
        QCOMPARE(pass({page}), 1);
        // Nothing known to the embedding: no vector.
        const PageInfo unknown = m_f->add("u1", "Zeppelins", "Quasars hum.");
        QCOMPARE(pass({page, unknown}), 0);
        QCOMPARE(m_f->index->vectorCount(), 1);
        // A rebuild empties the vectors of pages whose files did not change: the next pass makes them again.
        m_f->index->rebuild(IndexFixture::snapshotOf({page, unknown}));
        // The page's text is the same as before, so a check on the text alone would miss that its
        // vector is gone. The next pass makes one vector, as u1 still has no known word.
        QCOMPARE(m_f->index->vectorCount(), 0);
        QCOMPARE(pass({page, unknown}), 1);
    }

    void aNeighbourNeedsAHigherScoreInASparseIndex_data()
    {
        QTest::addColumn<float>("score");
        QTest::addColumn<float>("z");
        QTest::addColumn<qint64>("vectors");
        QTest::addColumn<bool>("accepted");
        // The rows go in pairs around a boundary. With 4 vectors the score decides and z is
        // ignored, even at 0; with 5 the same 0.29 passes because it stands out, while 0.9 with a
        // z of 1.6 does not. A very weak score fails whatever its z.
        QTest::newRow("sparse, under 0.3") << 0.29f << 2.0f << qint64(4) << false;
        QTest::newRow("sparse, 0.3") << 0.3f << 0.0f << qint64(4) << true;
        QTest::newRow("large, 0.29 standing out") << 0.29f << 2.0f << qint64(5) << true;
        QTest::newRow("large, not standing out") << 0.9f << 1.6f << qint64(5) << false;
        QTest::newRow("large, too weak") << 0.14f << 3.0f << qint64(500) << false;
        QTest::newRow("unreadable count counts as sparse") << 0.2f << 3.0f << qint64(0) << false;
    }
    void aNeighbourNeedsAHigherScoreInASparseIndex()
    {
        QFETCH(float, score);
        QFETCH(float, z);
        QFETCH(qint64, vectors);
        QFETCH(bool, accepted);
        QCOMPARE(SemanticBlend::accepts({"p", score, z}, vectors), accepted);
    }

    void neighboursFollowTheKeywordResultsOnceEach()
    {
        DeepIndexer indexer(*m_f->index);
        indexer.setEmbedder(fakeEmbedder());
        addTopics(indexer);
        SearchQuery query;
        query.text = QStringLiteral("cat");
        const SearchOutcome keyword = m_f->index->search(query);
        // Only a1 contains the word itself, so whatever follows it in the blend came from the
        // vectors.
        QCOMPARE(keyword.results.size(), 1);
        const SearchOutcome blended = SemanticBlend::blend(*m_f->index, fakeEmbedder().get(), query, keyword);
        QCOMPARE(blended.results.first(), keyword.results.first());
        QStringList semantic;
        for (const SearchResult &result : blended.results.mid(1)) {
            QVERIFY(result.semantic);
            // A blended page carries a negative rank, unlike the 0 of a page listed by filters
            // alone.
            QVERIFY(result.rank < 0);
            semantic << result.id;
        }
        QVERIFY(!semantic.contains("a1"));
        QVERIFY(semantic.size() <= SemanticBlend::mostBlended);
        QVERIFY(semantic.contains("a2")); // "dog" is near "cat" without sharing a word with it
        QVERIFY(!semantic.contains("w1"));
    }

    // The topics indexed with their vectors, then `text` searched by its words alone.
    std::pair<SearchQuery, SearchOutcome> searchTopics(const QString &text)
    {
        // The indexer ends with this function, but the vectors stay in the fixture's index for the
        // caller to blend from. Although it stands among the slots, QtTest doesn't run it as a
        // test, because it takes a parameter and returns a value.
        DeepIndexer indexer(*m_f->index);
        indexer.setEmbedder(fakeEmbedder());
        addTopics(indexer);
        SearchQuery query;
        query.text = text;
        return {query, m_f->index->search(query)};
    }

    void shortOrTagOnlyTextsAndMissingModelsLeaveTheOutcomeAlone_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("withModel");
        // "ca" does begin "Cats" and "Car", so there may be keyword results; they must come back
        // without additions.
        QTest::newRow("two letters") << "ca" << true;
        QTest::newRow("a tag filter alone") << "tag:pets" << true;
        QTest::newRow("no model") << "cat" << false;
    }
    void shortOrTagOnlyTextsAndMissingModelsLeaveTheOutcomeAlone()
    {
        QFETCH(QString, text);
        QFETCH(bool, withModel);
        const auto [query, keyword] = searchTopics(text);
        QCOMPARE(SemanticBlend::blend(*m_f->index, withModel ? fakeEmbedder().get() : nullptr, query, keyword),
                 keyword);
    }

    void aPageTheTextExcludesIsNeverBlendedIn_data()
    {
        QTest::addColumn<QString>("text");
        // Each exclusion hits a2 by a different route: a word, two words in a row, a word in the
        // title. The vectors know nothing of exclusions, so the blend has to apply them to the
        // neighbours itself.
        QTest::newRow("a word") << "cat -dog";
        QTest::newRow("a phrase") << "cat -\"dog barks\"";
        QTest::newRow("a title word") << "cat -title:dogs";
    }
    void aPageTheTextExcludesIsNeverBlendedIn()
    {
        QFETCH(QString, text);
        const auto [query, keyword] = searchTopics(text);
        QStringList ids;
        for (const SearchResult &result : SemanticBlend::blend(*m_f->index, fakeEmbedder().get(), query, keyword).results)
            ids << result.id;
        QVERIFY(ids.contains("a1"));
        QVERIFY(!ids.contains("a2")); // near "cat" in meaning, as the plain "cat" shows
    }

    void aFilteredQueryBlendsOnlyPagesItsFiltersLetThrough()
    {
        DeepIndexer indexer(*m_f->index);
        indexer.setEmbedder(fakeEmbedder());
        addTopics(indexer);
        // Added again after the vectors were made, now with a tag. The vectors still serve, since
        // tags play no part in them.
        m_f->add("a2", "Dogs", "A dog barks.", {"pets"});
        m_f->add("a3", "Horses", "Horses run.", {"pets"});
        SearchQuery query;
        query.text = QStringLiteral("cat tag:pets");
        // An empty keyword outcome is passed, so every result comes from the vectors. The best
        // neighbour, a1, has no tag and must be missing.
        const SearchOutcome blended = SemanticBlend::blend(*m_f->index, fakeEmbedder().get(), query, {});
        QStringList ids;
        for (const SearchResult &result : blended.results)
            ids << result.id;
        ids.sort();
        QCOMPARE(ids, (QStringList{"a2", "a3"}));
    }
};

// Without a GUI, but with the application object whose event loop delivers the indexer's
// callbacks.
QTEST_GUILESS_MAIN(TestPageVectors)
#include "tst_pagevectors.moc"
