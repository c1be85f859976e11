/*
 * Runs DeepIndexer over the attachments in the pages' assets folders and checks the counts it
 * reports, the rows in the attachments table and what a search then finds. For each test init()
 * makes a new index with the page p1 and an indexer over it; the test writes files into m_assets
 * and calls runPass(), which returns once the pass is over and its report has arrived. The last
 * tests call TextExtractor directly for its limits and its choice of kind. Attachments are made on
 * the spot by writePdf() and writeImage().
 */
#include "Index/DeepIndexer.h"
#include "Index/TextExtractor.h"
#include "IndexFixture.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTest>

#include <future>

namespace {

// Each string gets a page of its own. The painter is declared after the writer and so is destroyed
// first, which ends the painting and completes the PDF.
void writePdf(const QString &path, const QStringList &pages)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QPdfWriter writer(path);
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 14));
    for (qsizetype i = 0; i < pages.size(); ++i) {
        // The painter starts on a first page already, so three strings need only two new pages.
        if (i > 0)
            writer.newPage();
        painter.drawText(QRect(200, 200, 8000, 2000), Qt::AlignLeft | Qt::TextWordWrap, pages[i]);
    }
}

void writeImage(const QString &path, const QString &text, QSize size = QSize(900, 200))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 40, QFont::Bold));
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    // Painting has to end before the image is saved.
    painter.end();
    image.save(path);
}

} // namespace

class TestDeepIndex : public QObject {
    Q_OBJECT

    std::unique_ptr<IndexFixture> m_f;
    // Built over the index inside m_f, so it must not outlive the fixture.
    std::unique_ptr<DeepIndexer> m_indexer;
    // One entry for each pass that reported, in order; a pass with nothing to tell adds none.
    QList<DeepIndexer::Stats> m_finished;
    bool m_ocr = true;
    PageInfo m_page;
    QString m_assets;

    // An empty Stats means that the pass reported nothing. Comparing the list's size before and
    // after keeps an earlier pass's report from being taken for this one's.
    DeepIndexer::Stats runPass(const LibrarySnapshot &snapshot)
    {
        const qsizetype before = m_finished.size();
        m_indexer->schedule(snapshot);
        m_indexer->waitUntilIdle();
        QCoreApplication::processEvents(); // the counts arrive on this thread
        return m_finished.size() > before ? m_finished.last() : DeepIndexer::Stats{};
    }
    // The indexer of the application's next run over the same index.
    void nextRun()
    {
        // The new indexer is built before the assignment destroys the old one. Its callbacks are
        // set afresh, so a test's own ocrEnabled does not carry over into the next run.
        m_indexer = std::make_unique<DeepIndexer>(*m_f->index);
        // Reads m_ocr when it is called, so a test can turn recognition on or off between passes
        // without a new indexer.
        m_indexer->ocrEnabled = [this] { return m_ocr; };
        m_indexer->setOnFinished(this, [this](const DeepIndexer::Stats &stats) { m_finished.append(stats); });
    }
    QStringList kinds()
    {
        QStringList out;
        for (const auto &row : m_f->rows("SELECT kind FROM attachments ORDER BY path"))
            out.append(row.first());
        return out;
    }

private Q_SLOTS:
    void init()
    {
        m_f = std::make_unique<IndexFixture>();
        m_finished.clear();
        m_ocr = true;
        nextRun();
        m_page = m_f->add("p1", "Plan", "Plain words.\n");
        // Only the path is set here; the folder appears with the first file a test writes into it.
        m_assets = m_f->root + "/Work/Ideas/Plan.assets";
    }
    void cleanup()
    {
        // The indexer goes first, while the index it was given still exists.
        m_indexer.reset();
        m_f.reset();
    }

    void attachmentTextBecomesSearchable()
    {
        writePdf(m_assets + "/Report.PDF", {"Quarterly revenue grew", "Second page mentions zeppelins"});
        writeImage(m_assets + "/scan.png", "INVOICE TOTAL");
        IndexFixture::write(m_assets + "/notes.txt", "kayak trip");
        IndexFixture::write(m_assets + "/draft.markdown", "hidden from text reading");
        IndexFixture::write(m_assets + "/.advice.json", "{\"secret\": 1}");
        // The first three counts are PDFs, images and text files read. The .markdown file is of
        // kind other and adds to none of them.
        QCOMPARE(runPass(IndexFixture::snapshotOf({m_page})), (DeepIndexer::Stats{1, 1, 1, 0, 0}));
        // Sorted by path with capitals first: Report.PDF, draft.markdown, notes.txt, scan.png. The
        // hidden .advice.json has no row at all.
        QCOMPARE(kinds(), QStringList({"pdf", "other", "text", "image"}));
        for (const char *word : {"revenue", "zeppelins", "invoice", "kayak"})
            QVERIFY2(m_f->ids(QString::fromLatin1(word)) == QStringList({"p1"}), word);
        QCOMPARE(m_f->ids("hidden"), QStringList());
        QCOMPARE(m_f->ids("secret"), QStringList());
        QCOMPARE(m_f->ids("draft"), QStringList({"p1"})); // by its file name

        // Nothing changed: nothing is read again and nobody hears of the pass.
        QCOMPARE(runPass(IndexFixture::snapshotOf({m_page})), DeepIndexer::Stats{});
        // runPass() gives an empty Stats for a silent pass and for an empty report alike, so the
        // size of the list shows that no second report came.
        QCOMPARE(m_finished.size(), 1);
    }

    void imagesWaitForRecognitionToBeTurnedOn()
    {
        writeImage(m_assets + "/scan.png", "INVOICE TOTAL");
        m_ocr = false;
        QCOMPARE(runPass(IndexFixture::snapshotOf({m_page})), DeepIndexer::Stats{});
        // The image gets a row although nothing was read, and the silent pass did not report it.
        // With recognition on, the same untouched file is then read.
        QCOMPARE(kinds(), QStringList({"image-skipped"}));
        m_ocr = true;
        QCOMPARE(runPass(IndexFixture::snapshotOf({m_page})), (DeepIndexer::Stats{0, 1, 0, 0, 0}));
        QCOMPARE(m_f->ids("invoice"), QStringList({"p1"}));
        m_ocr = false;
        // Turning recognition off again does not take away text that was already read.
        QCOMPARE(runPass(IndexFixture::snapshotOf({m_page})), DeepIndexer::Stats{});
        QCOMPARE(m_f->ids("invoice"), QStringList({"p1"}));
    }

    // A pass looks again only at pages whose rows were written since the last one; an attachment rewritten
    // in place leaves its page's rows alone, and is read again all the same.
    void anAttachmentRewrittenInPlaceIsReadAgain()
    {
        IndexFixture::write(m_assets + "/notes.txt", "kayak trip");
        // A second page without attachments, so the count of one in both passes comes from p1's
        // file alone.
        const PageInfo other = m_f->add("p2", "Other", "More words.\n");
        QCOMPARE(runPass(IndexFixture::snapshotOf({m_page, other})), (DeepIndexer::Stats{0, 0, 1, 0, 0}));
        // The file's size changes along with its words, from 10 bytes to 22.
        IndexFixture::write(m_assets + "/notes.txt", "canoe trip on the lake");
        QCOMPARE(runPass(IndexFixture::snapshotOf({m_page, other})), (DeepIndexer::Stats{0, 0, 1, 0, 0}));
        QCOMPARE(m_f->ids("canoe"), QStringList({"p1"}));
        QCOMPARE(m_f->ids("kayak"), QStringList());
    }

    void deletedAttachmentsTakeTheirTextAlong()
    {
        IndexFixture::write(m_assets + "/a.txt", "alpha");
        IndexFixture::write(m_assets + "/b.txt", "bravo");
        IndexFixture::write(m_assets + "/c.txt", "charlie");
        runPass(IndexFixture::snapshotOf({m_page}));
        QVERIFY(QFile::remove(m_assets + "/a.txt"));
        // The last count is for removals. It is 1 here for one file and 1 again below for two
        // files of the same page, so it does not count files.
        QCOMPARE(runPass(IndexFixture::snapshotOf({m_page})), (DeepIndexer::Stats{0, 0, 0, 0, 1}));
        QCOMPARE(kinds(), QStringList({"text", "text"}));
        QCOMPARE(m_f->ids("alpha"), QStringList());
        QCOMPARE(m_f->ids("bravo"), QStringList({"p1"}));
        QVERIFY(QFile::remove(m_assets + "/b.txt") && QFile::remove(m_assets + "/c.txt"));
        QCOMPARE(runPass(IndexFixture::snapshotOf({m_page})), (DeepIndexer::Stats{0, 0, 0, 0, 1}));
        QCOMPARE(kinds(), QStringList());
        // The page's own row stays in the full-text table; only the attachment text in it is
        // emptied.
        QCOMPARE(m_f->rows("SELECT extra FROM fts"), QList<QStringList>({{""}}));
    }

    // What a run's pass did not reach (the quit stopped it) is done by the next run's first pass; a run over an
    // index nothing wrote to since looks at no page but those with attachments, until the index writes one.
    void theNextRunGoesOnWhereTheQuitStoppedAPassAndLooksAtNothingElse()
    {
        IndexFixture::write(m_assets + "/notes.txt", "kayak trip");
        PageInfo other = m_f->add("p2", "Other", "More words.\n");
        const LibrarySnapshot snapshot = IndexFixture::snapshotOf({m_page, other});
        m_indexer->ocrEnabled = [this] {
            m_indexer->stop(); // the quit, as the pass starts
            return true;
        };
        // The stopped pass neither reported nor read anything, which leaves notes.txt for the next
        // run.
        QCOMPARE(runPass(snapshot), DeepIndexer::Stats{});
        QCOMPARE(m_f->ids("kayak"), QStringList());

        nextRun();
        QCOMPARE(runPass(snapshot), (DeepIndexer::Stats{0, 0, 1, 0, 0}));
        QCOMPARE(m_f->ids("kayak"), QStringList({"p1"}));

        // Written past the index, so no row of p2 changes and the next pass has no reason to look
        // at that page.
        IndexFixture::write(m_f->root + "/Work/Ideas/Other.assets/late.txt", "latecomer");
        nextRun();
        QCOMPARE(runPass(snapshot), DeepIndexer::Stats{});
        QCOMPARE(m_f->ids("latecomer"), QStringList());
        other = m_f->add("p2", "Other", "More words.\n"); // as the reconcile does for its new folder
        // Only late.txt is counted; notes.txt was read in an earlier pass and has not changed.
        QCOMPARE(runPass(IndexFixture::snapshotOf({m_page, other})), (DeepIndexer::Stats{0, 0, 1, 0, 0}));
        QCOMPARE(m_f->ids("latecomer"), QStringList({"p2"}));
    }

    void snapshotsHandedInDuringAPassCollapseIntoOneMorePass()
    {
        std::promise<void> release;
        std::shared_future<void> gate = release.get_future().share();
        std::atomic<int> passes = 0;
        // Called once in each pass, so it serves as the pass counter. The first call blocks on the
        // gate and holds that pass open while more snapshots are handed in. It refers to locals of
        // this test, so the passes must be over before the test returns.
        m_indexer->ocrEnabled = [&] {
            if (passes++ == 0)
                gate.wait();
            return true;
        };
        IndexFixture::write(m_assets + "/late.txt", "latecomer");
        m_indexer->schedule(IndexFixture::snapshotOf({}));
        // Waits until the first pass has really begun; a snapshot handed in earlier would not
        // arrive during a pass.
        QTRY_COMPARE(passes.load(), 1);
        m_indexer->schedule(IndexFixture::snapshotOf({}));
        m_indexer->schedule(IndexFixture::snapshotOf({}));
        // Only the last of the three snapshots holds a page, so finding its text shows that the
        // newest one was used.
        m_indexer->schedule(IndexFixture::snapshotOf({m_page}));
        release.set_value();
        m_indexer->waitUntilIdle();
        QCOMPARE(passes.load(), 2);
        QCOMPARE(m_f->ids("latecomer"), QStringList({"p1"}));
    }

    void extractionLimitsHold()
    {
        QTemporaryDir dir;
        const QString narrow = dir.filePath("narrow.png");
        // Only 31 pixels wide, and no text is expected from it despite its height of 500.
        writeImage(narrow, "X", QSize(31, 500));
        QCOMPARE(TextExtractor::ocrText(narrow), QString());
        QCOMPARE(TextExtractor::ocrText(dir.filePath("missing.png")), QString());
        // The limit itself is already too much: 2000000 bytes give no text, while one byte less is
        // read in full.
        IndexFixture::write(dir.filePath("big.txt"), QByteArray(2000000, 'a'));
        IndexFixture::write(dir.filePath("fits.txt"), QByteArray(1999999, 'a'));
        QCOMPARE(TextExtractor::plainText(dir.filePath("big.txt")), QString());
        QCOMPARE(TextExtractor::plainText(dir.filePath("fits.txt")).size(), 1999999);
        IndexFixture::write(dir.filePath("broken.pdf"), "not a pdf");
        QCOMPARE(TextExtractor::pdfText(dir.filePath("broken.pdf"), 100), QString());
        // The first two pages hold 60 times 6 characters each, about 360. A limit of 400 therefore
        // ends within the second page, after some berries and before any cherry.
        writePdf(dir.filePath("long.pdf"), {QStringLiteral("apple ").repeated(60),
                                            QStringLiteral("berry ").repeated(60),
                                            QStringLiteral("cherry ").repeated(60)});
        const QString cut = TextExtractor::pdfText(dir.filePath("long.pdf"), 400);
        QCOMPARE(cut.size(), 400);
        QVERIFY(cut.contains(QStringLiteral("berry")));
        QVERIFY(!cut.contains(QStringLiteral("cherry")));
    }

    void anAttachmentsKindComesFromItsExtension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        QTest::newRow("PDF in capitals") << "a.PDF" << int(TextExtractor::Kind::pdf);
        QTest::newRow("jpeg") << "a.jpeg" << int(TextExtractor::Kind::image);
        // The long spelling counts as other and only .md as text, which is why draft.markdown
        // above is found by its name but not by its content.
        QTest::newRow("markdown") << "a.markdown" << int(TextExtractor::Kind::other);
        QTest::newRow("md") << "a.md" << int(TextExtractor::Kind::text);
        QTest::newRow("no extension") << "README" << int(TextExtractor::Kind::other);
        // The extension has to come from the file name alone; cutting the whole path at its last
        // dot would give pdf/README.
        QTest::newRow("dot in the folder") << "/x.pdf/README" << int(TextExtractor::Kind::other);
    }
    void anAttachmentsKindComesFromItsExtension()
    {
        QFETCH(QString, name);
        QFETCH(int, kind);
        QCOMPARE(int(TextExtractor::kind(name)), kind);
    }
};

// Drawing text with QPainter needs a GUI application object, which the guiless main would not
// provide.
QTEST_MAIN(TestDeepIndex)
#include "tst_deepindex.moc"
