/*
 * Measures whether the word vectors that Embedder learns from a text carry its meaning, using a
 * book whose chapters serve as the known grouping. readChapters() loads the sections,
 * Embedder::learn() is trained on all of them, and each section then gets a vector from the same
 * embedder. The test counts how often a section's nearest neighbour belongs to the same chapter
 * and compares that with blind choice. Without the book's folder the test is skipped.
 */
#include "Index/Embedder.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {

// One section of the book, read from one file; several of these make up a chapter.
struct Chapter {
    QString topic; // "ch08": the book's chapter, whose sections share a subject
    QString title;
    QString text;
};

QString corpusFolder()
{
    // The corpora sit beside the main checkout, one level further up from a work tree.
    for (const char *place : {VELT_SOURCE_DIR "/../shared/corpora/rust-book", VELT_SOURCE_DIR "/../../shared/corpora/rust-book"})
        if (QDir(QString::fromUtf8(place)).exists())
            return QString::fromUtf8(place);
    // An empty path tells the test to skip.
    return {};
}

QList<Chapter> readChapters(const QString &folder)
{
    // A name such as ch08-02-strings.md matches and gives ch08 as its topic. Files without the two
    // numbers are passed over.
    static const QRegularExpression name(QStringLiteral("^(ch\\d\\d)-\\d\\d-.*\\.md$"));
    QList<Chapter> chapters;
    for (const QString &file : QDir(folder).entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name)) {
        const QRegularExpressionMatch match = name.match(file);
        if (!match.hasMatch())
            continue;
        QFile in(folder + u'/' + file);
        if (!in.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(in.readAll());
        // The title is the first line without its # signs, so "# Slices" becomes "Slices". The
        // line also stays in the text.
        const QString title = text.section(u'\n', 0, 0).remove(u'#').trimmed();
        chapters.append({match.captured(1), title, text});
    }
    return chapters;
}

} // namespace

class TestLearnedVectors : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each section's nearest other section by meaning (cosine of mean-centred page vectors) is compared with
    // its chapter; chance is the share of same-chapter sections among the others, averaged over sections.
    void aSectionsNearestNeighbourIsInItsOwnChapterFarMoreOftenThanChance()
    {
        const QString folder = corpusFolder();
        if (folder.isEmpty())
            QSKIP("The shared corpora are not here.");
        const QList<Chapter> chapters = readChapters(folder);
        QVERIFY(chapters.size() > 50);
        QStringList pages;
        for (const Chapter &chapter : chapters)
            pages << chapter.title + u'\n' + chapter.text;
        const std::optional<Embedder> embedder = Embedder::learn(pages);
        QVERIFY(embedder);

        QList<Embedder::Vector> vectors;
        // A section for which the embedder has no vector gets a blank one of the same length, so
        // that vectors[i] goes on belonging to chapters[i].
        for (const Chapter &chapter : chapters)
            vectors << embedder->vector(chapter.title, chapter.text).value_or(Embedder::Vector(embedder->dimension()));
        Embedder::Vector mean(embedder->dimension(), 0.0f);
        for (const Embedder::Vector &vector : std::as_const(vectors))
            for (int d = 0; d < embedder->dimension(); ++d)
                mean[d] += vector[d] / float(vectors.size());
        // Taking away the mean removes what all sections have in common, which would otherwise
        // make every pair look alike. It also changes the lengths, so normalizing comes after it;
        // from then on a plain dot product is the cosine.
        for (Embedder::Vector &vector : vectors) {
            for (int d = 0; d < embedder->dimension(); ++d)
                vector[d] -= mean[d];
            vector = Embedder::normalized(vector);
        }

        int hits = 0;
        int asked = 0;
        double chance = 0;
        for (qsizetype i = 0; i < chapters.size(); ++i) {
            const qsizetype siblings = std::count_if(chapters.cbegin(), chapters.cend(), [&](const Chapter &c) {
                return c.topic == chapters[i].topic;
            }) - 1;
            // A section alone in its chapter can never score a hit, so it counts neither for the
            // precision nor for chance.
            if (siblings == 0)
                continue;
            qsizetype nearest = -1;
            // A cosine is never below -1, so the first candidate always beats this start value and
            // nearest gets a valid index.
            float best = -2;
            for (qsizetype j = 0; j < chapters.size(); ++j) {
                if (j == i)
                    continue;
                float score = 0;
                for (int d = 0; d < embedder->dimension(); ++d)
                    score += vectors[i][d] * vectors[j][d];
                if (score > best) {
                    best = score;
                    nearest = j;
                }
            }
            ++asked;
            hits += chapters[nearest].topic == chapters[i].topic ? 1 : 0;
            // In a book of 101 sections, one with four siblings adds 4 / 100, the odds that a
            // random other section shares its chapter.
            chance += double(siblings) / double(chapters.size() - 1);
        }
        const double precision = double(hits) / asked;
        chance /= asked;
        qInfo("%d sections, %d learned words of %d dimensions: the nearest section shares the chapter for %d "
              "(%.0f %%), against %.1f %% by chance",
              asked, embedder->vocabularySize(), embedder->dimension(), hits, precision * 100, chance * 100);
        // If chance comes to 5 %, more than 15 % of the sections asked have to find their own
        // chapter.
        QVERIFY2(precision > 3 * chance, qPrintable(QString::number(precision)));
    }
};

QTEST_GUILESS_MAIN(TestLearnedVectors)
#include "tst_learnedvectors.moc"
