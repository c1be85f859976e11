/*
 * Exports small and large libraries in each format and hands the files to outside programs that
 * judge them. Fixtures write a library to disk, Exporter turns a target into a file or folder, and
 * Readers runs the tools and compares what they report with the expected titles, list items and
 * picture count. Markdown has no outside reader: its files are compared byte for byte with the
 * library's. Readers reports through the QtTest macros, which leave only the method they stand in,
 * so the table test asks after each format whether something failed.
 */
#include "App/Operations/Export/Exporter.h"
#include "Editor/WebPDFRenderer.h"
#include "Export/ExportContent.h"
#include "Storage/LibraryScanner.h"
#include "Support/ModelFixture.h"
#include "Support/WebEngineTestMain.h"
#include "Support/ExportTesting.h"

#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <time.h>

// Every export format of every kind of target, judged by the programs people open exports with: archive
// tools, a PDF reader and checker, LibreOffice and python-docx, and a headless chromium for the HTML. A
// reader that is not installed skips its part.
namespace {

// The outcome of one program run. A code of 0 means it ran to its end and reported success; -1
// stands for every run without an exit code of its own.
struct Said {
    int code = -1;
    QString out;
};

Said run(const QString &program, const QStringList &arguments, int timeoutMs = 300000)
{
    QProcess process;
    // Errors and normal output become one text, so a failed check can show whatever the tool said
    // on either channel.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // waitForFinished() also returns false when the program could not be started, so a missing
    // program gives -1 here rather than a code of 0.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {-1, QStringLiteral("timed out")};
    }
    // exitCode() means nothing after a crash, so a crashed tool is reported as -1 too.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

bool have(const QString &program) { return !QStandardPaths::findExecutable(program).isEmpty(); }

// Debian's python-docx sits beside Debian's python, which another python on the PATH may hide.
QString pythonWithDocx()
{
    for (const QString &python : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
        // A python that is missing or lacks the module gives a code other than 0 and the next one
        // is tried. If none fits, the empty result makes docx() skip this reader.
        if (run(python, {"-c", "import docx"}).code == 0)
            return python;
    }
    return {};
}

// Draws a one-colour picture in memory. The buffer writes straight into bytes, so no file is
// needed.
QByteArray png(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A notebook "Travel": the section "Lisbon" with "Plan" (a picture, lists, a task, a table, a page link), its
// subpages "Flights" (with "Check-in") and "Hotel", and "Budget"; the group "Later" with the section "Porto".
struct TravelLibrary : LibraryFixture {
    QStringList listItems{"Book flights", "Pack bags", "Window seat"};
    TravelLibrary()
    {
        const QString nb = notebook("nb", "Travel");
        const QString lisbon = section("s1", "Lisbon", nb);
        const QString later = group("g", "Later", nb);
        const QString porto = section("s2", "Porto", later);
        // When Plan is exported with its subpages only, Hotel is inside the export and Budget is
        // not. A "#page-" link written for Budget would then lack its target, which html() counts.
        const QString plan = page("plan", "Plan", lisbon,
                                  "# Getting there\n\n- Book flights\n- Pack bags\n\n- [ ] Charger\n\n"
                                  "| Thing | Cost |\n|---|---|\n| Hotel | 300 |\n\n![map](Plan.assets/map.png)\n\n"
                                  "See [Budget](velt://page/budget) and [the hotel](velt://page/hotel).\n");
        page("budget", "Budget", lisbon, "Back to [Plan](velt://page/plan).\n");
        const QString flights = subpage("flights", "Flights", lisbon, "plan");
        // The list item is added to what subpage() wrote, so the rest of the file stays as it was.
        LibraryFixture::write(flights, LibraryFixture::read(flights) + "\n- Window seat\n");
        subpage("checkin", "Check-in", lisbon, "flights");
        subpage("hotel", "Hotel", lisbon, "plan");
        // The link is percent-encoded while the file on disk has plain spaces:
        // Day%20one.assets/wide%20view.png stands for "Day one.assets/wide view.png". An exporter
        // that does not decode it finds no picture.
        page("day1", "Day one", porto, "![wide](Day%20one.assets/wide%20view.png)\n");
        const auto putFile = [](const QString &path, const QByteArray &bytes) {
            QDir().mkpath(QFileInfo(path).path());
            LibraryFixture::write(path, bytes);
        };
        putFile(QFileInfo(plan).path() + "/Plan.assets/map.png", png(40, 30, 0xff3366cc));
        // At 96 pixels to the inch, 2400 pixels are 25 inches, far more than the 8.5 inches of a
        // Letter page, so this picture does not fit at its natural size.
        putFile(porto + "/Day one.assets/wide view.png", png(2400, 60, 0xff33aa55));
    }
};

// What an export is expected to hold, with one method for each kind of file. out is a folder the
// methods may write to: the text from LibreOffice, the checked HTML copy and the browser profiles
// go there.
struct Readers {
    QString out;
    QStringList titles;
    QStringList listItems;
    // Compared in html() only, with the number of images in the loaded document.
    int pictures = 0;

    void archiveTools(const QString &file) const
    {
        if (have("unzip")) {
            // Both the code and the sentence are asked for, so the test relies on unzip's English
            // output.
            const Said said = run("unzip", {"-t", file});
            QVERIFY2(said.code == 0 && said.out.contains("No errors detected"), qPrintable(said.out));
        }
        if (have("zipinfo")) {
            const Said said = run("zipinfo", {"-v", file});
            QVERIFY2(said.code == 0 && !said.out.contains("warning"), qPrintable(said.out));
        }
        if (have("python3")) {
            // Python's zipfile is a second, independent implementation that reads through all
            // members of the archive.
            const Said said = run("python3", {"-m", "zipfile", "-t", file});
            QVERIFY2(said.code == 0, qPrintable(said.out));
        }
    }

    void pdf(const QString &file) const
    {
        if (!have("pdfinfo"))
            return;
        const Said info = run("pdfinfo", {file});
        // Letter paper is 8.5 by 11 inches; at 72 points to the inch that makes 612 by 792.
        QVERIFY2(info.out.contains(QRegularExpression("Page size:\\s+612 x 792 pts \\(letter\\)")), qPrintable(info.out));
        if (have("qpdf")) {
            const Said check = run("qpdf", {"--check", file});
            QVERIFY2(check.code == 0, qPrintable(check.out));
        }
        // simplified() turns line and page breaks into single spaces, so a title wrapped over two
        // lines is still found. The titles must have no doubled spaces themselves.
        const QString text = run("pdftotext", {file, "-"}).out.simplified();
        for (const QString &title : titles)
            QVERIFY2(text.contains(title), qPrintable(title));
    }

    void docx(const QString &file) const
    {
        archiveTools(file);
        if (have("soffice")) {
            // A profile of its own keeps the conversion apart from the user's settings and from a
            // LibreOffice that is already open, which would hold the lock on the usual profile.
            QTemporaryDir profile;
            const Said said = run("soffice", {"-env:UserInstallation=" + QUrl::fromLocalFile(profile.path()).toString(),
                                              "--headless", "--convert-to", "txt:Text", "--outdir", out, file});
            // soffice picks the output name itself: the input's name with its last suffix
            // replaced, so Book.docx gives Book.txt in the out folder.
            const QString text =
                QString::fromUtf8(LibraryFixture::read(out + u'/' + QFileInfo(file).completeBaseName() + ".txt"));
            // The converted text decides, not soffice's exit code; the code's output is only shown
            // when there is no text.
            QVERIFY2(!text.isEmpty(), qPrintable(said.out));
            for (const QString &title : titles + listItems)
                QVERIFY2(text.contains(title), qPrintable(title + " is missing from:\n" + text.left(2000)));
        }
        if (const QString python = pythonWithDocx(); !python.isEmpty()) {
            // A file python-docx cannot open raises an exception and ends with a code other than
            // 0. The style names are printed as a Python list, which is why they are looked for
            // with their single quotes.
            const Said said = run(python, {"-c", "import docx, sys; d = docx.Document(sys.argv[1]); "
                                                 "print([s.name for s in d.styles]); print(len(d.paragraphs))",
                                           file});
            QVERIFY2(said.code == 0 && said.out.contains("'Heading 1'") && said.out.contains("'Title'"),
                     qPrintable(said.out));
        }
    }

    // Chromium opens the file with every web request sent to a proxy on this machine that counts them; a script
    // appended to a copy reports pictures that did not decode and "#page-" links without their target.
    void html(const QString &file) const
    {
        const QString chromium = have("chromium") ? "chromium" : have("chromium-browser") ? "chromium-browser" : "";
        if (chromium.isEmpty())
            return;
        QTcpServer proxy;
        // No port is given, so the system picks a free one; the browser is told it through
        // serverPort() below.
        QVERIFY(proxy.listen(QHostAddress::LocalHost));
        QStringList requests;
        QObject::connect(&proxy, &QTcpServer::newConnection, [&] {
            QTcpSocket *socket = proxy.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&requests, socket] {
                // The browser still calls its maker's services (time, updates, accounts) whatever it is
                // told; those are no request of the document.
                static const QRegularExpression own("^\\S+ (https?://)?[^/ ]*\\.(google\\.com|googleapis\\.com|gstatic\\.com)[:/ ]");
                const QString line = QString::fromUtf8(socket->readLine()).trimmed();
                if (!own.match(line).hasMatch())
                    requests << line;
                // The request gets no reply, only a closed connection. deleteLater() is needed
                // because the socket is still inside its own signal here.
                socket->deleteLater();
            });
        });
        // The script goes into a copy, so the export itself stays as it was written.
        const QString checked = out + "/checked.html";
        QByteArray html = LibraryFixture::read(file);
        // The script is placed by this exact ending. If the export closes differently, nothing is
        // added, data-check never appears, and the test fails after its last try.
        html.replace("</body></html>",
                     // The load event waits for every picture, and the dump waits for the load event; an
                     // awaited decode() does not hold the dump back and lost the race on a loaded machine.
                     "<script>window.addEventListener('load', () => { const images = Array.from(document.images); "
                     "const broken = images.filter(i => !(i.complete && i.naturalWidth > 0)).length; "
                     "const missing = Array.from(document.querySelectorAll('a[href^=\"#page-\"]')).filter(a => "
                     "!document.getElementById(a.getAttribute('href').slice(1))).length; "
                     "document.body.setAttribute('data-check', images.length + ' ' + broken + ' ' + missing); "
                     "});</script></body></html>");
        LibraryFixture::write(checked, html);
        // Headless chromium under a loaded machine now and then ends its page before the script ran and dumps
        // nothing: that is the reader failing, not the export, so it gets two more tries.
        QProcess browser;
        QString dom;
        QRegularExpressionMatch check;
        for (int attempt = 0; attempt < 3 && !check.hasMatch(); ++attempt) {
            // Chromium normally goes around a proxy for loopback addresses; <-loopback> takes that
            // exception away, so such requests are counted as well. --dump-dom prints the document
            // as it stands after its scripts, with the attribute they set.
            browser.start(chromium, {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                     "--disable-default-apps", "--disable-domain-reliability", "--no-pings",
                                     "--disable-client-side-phishing-detection", "--metrics-recording-only",
                                     // A fresh profile each time: a browser that died leaves its lock behind.
                                     "--user-data-dir=" + out + "/chromium-profile-" + QString::number(attempt),
                                     "--proxy-server=http://127.0.0.1:" + QString::number(proxy.serverPort()),
                                     "--proxy-bypass-list=<-loopback>", "--virtual-time-budget=10000", "--dump-dom",
                                     QUrl::fromLocalFile(checked).toString()});
            // qWaitFor keeps this thread's event loop turning, and the proxy above lives on that
            // loop. A blocking waitForFinished() would leave the browser's connections unanswered.
            QVERIFY(QTest::qWaitFor([&] { return browser.state() == QProcess::NotRunning; }, 120000));
            dom = QString::fromUtf8(browser.readAllStandardOutput());
            // A notebook with two sound pictures and no dead links gives data-check="2 0 0". The
            // added script is part of the dump too, but it writes the name without an equals sign
            // and digits, so it cannot match.
            check = QRegularExpression("data-check=\"(\\d+) (\\d+) (\\d+)\"").match(dom);
        }
        if (!check.hasMatch()) {
            // The browser's complaints about the missing system bus hide the line that tells.
            QStringList said = QString::fromUtf8(browser.readAllStandardError()).split(u'\n');
            said.removeIf([](const QString &line) { return line.contains("dbus/") || line.trimmed().isEmpty(); });
            QFAIL(qPrintable(said.join(u'\n').left(2000) + "\nDOM: " + dom.left(500)));
        }
        // An exact count also catches pictures that were left out of the document, which the
        // broken count below cannot see.
        QCOMPARE(check.captured(1).toInt(), pictures);
        QCOMPARE(check.captured(2).toInt(), 0);
        QCOMPARE(check.captured(3).toInt(), 0);
        // Connections that are still queued have to reach the proxy's handlers before the list is
        // judged.
        QCoreApplication::processEvents();
        QVERIFY2(requests.isEmpty(), qPrintable(requests.join(", ")));
    }
};

QStringList titlesOf(const QList<PageInfo> &pages)
{
    QStringList titles;
    for (const PageInfo &page : pages)
        titles << page.title;
    return titles;
}

} // namespace

class TestExportReaders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the other slots, so all exports here are made under the same settings.
    void initTestCase() { ExportTesting::pinLocaleAndZone(); }

    void everyFormatOfEveryTargetPassesItsReaders_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("pictures");
        QTest::addColumn<QStringList>("listItems");
        // "Window seat" stands in the subpage Flights, not in Plan, so finding it shows that
        // subpages go along with their page.
        QTest::newRow("a page family") << int(ExportTarget::Kind::page) << "plan" << 1
                                       << QStringList{"Book flights", "Window seat"};
        QTest::newRow("a section") << int(ExportTarget::Kind::section) << "s1" << 1 << QStringList{"Pack bags"};
        // The group reaches only Porto, whose one page has a picture and no list.
        QTest::newRow("a group") << int(ExportTarget::Kind::group) << "g" << 1 << QStringList{};
        // Two pictures: the map in Plan and the wide one in Day one.
        QTest::newRow("a notebook") << int(ExportTarget::Kind::notebook) << "nb" << 2
                                    << QStringList{"Book flights", "Window seat"};
    }
    void everyFormatOfEveryTargetPassesItsReaders()
    {
        QFETCH(int, kind);
        QFETCH(QString, id);
        QFETCH(int, pictures);
        QFETCH(QStringList, listItems);
        ModelFixture<TravelLibrary> f;
        WebPDFRenderer printer(Clock::system());
        Exporter &exporter = f.model.exporter();
        // The exporter gets a bare pointer, so the printer has to live until the last export has
        // been awaited.
        exporter.setPDFRenderer(&printer);
        const ExportTarget target{ExportTarget::Kind(kind), id};
        QTemporaryDir out;
        Readers readers{out.path(), titlesOf(ExportContent::pages(f.model.library().snapshot(), target)), listItems,
                        pictures};
        // Without titles the loops over them would pass and prove nothing.
        QVERIFY(!readers.titles.isEmpty());
        for (const ExportFormat format : ExportFormats::all()) {
            const QString name = exporter.exportName(target);
            // Markdown is exported as a folder and gets no suffix; the other formats are single
            // files.
            const QString destination = out.path() + u'/' + name +
                                        (format == ExportFormat::markdown ? QString()
                                                                          : u'.' + ExportFormats::raw(format));
            QString error;
            QVERIFY2(ExportTesting::await(exporter.exportTo(target, format, destination), &error), qPrintable(error));
            // There is no default branch, so a compiler that checks enum switches can point at a
            // new format that has no reader yet.
            switch (format) {
            case ExportFormat::markdown:
                for (const PageInfo &page : ExportContent::pages(f.model.library().snapshot(), target)) {
                    // The page is looked for by file name at any depth, since the folders above it
                    // depend on the target. The first hit is taken, so file names must be unique
                    // within the target.
                    QDirIterator it(destination, {QFileInfo(page.url).fileName()}, QDir::Files, QDirIterator::Subdirectories);
                    QVERIFY2(it.hasNext(), qPrintable(page.title));
                    QCOMPARE(LibraryFixture::read(it.next()), LibraryFixture::read(page.url));
                }
                break;
            case ExportFormat::html: readers.html(destination); break;
            case ExportFormat::pdf: readers.pdf(destination); break;
            case ExportFormat::docx: readers.docx(destination); break;
            case ExportFormat::zip: readers.archiveTools(destination); break;
            }
            // A failed check has only left the reader's own method. Without this stop the loop
            // would go on, and the message would not say which format failed.
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(ExportFormats::label(format) + " failed its reader"));
        }
    }

    // The book's 112 chapters as one notebook, with a few pictures added.
    void aWholeBookPassesItsReaders()
    {
        const QString corpus = QStringLiteral(VELT_SOURCE_DIR "/../shared/corpora/rust-book");
        if (!QFileInfo::exists(corpus))
            QSKIP("the rust-book corpus is not there");
        ModelFixture<LibraryFixture> f;
        const QString book = f.lib.notebook("book", "The Book");
        const QString chapters = f.lib.section("chapters", "Chapters", book);
        QStringList titles;
        // Sorting by name fixes the order of the files and with it which pages get a picture
        // below.
        const QStringList files = QDir(corpus).entryList({"ch*.md", "appendix*.md", "foreword.md", "title-page.md"},
                                                         QDir::Files, QDir::Name);
        int added = 0;
        for (const QString &file : files) {
            const QString body = QString::fromUtf8(LibraryFixture::read(corpus + u'/' + file));
            // Takes the first heading of any level as the title; a chapter without one falls back
            // to its file name.
            QString title = QRegularExpression("^#+ (.+)$", QRegularExpression::MultilineOption).match(body).captured(1).trimmed();
            if (title.isEmpty())
                title = QFileInfo(file).completeBaseName();
            // Drops Markdown marks, so "Using `Box<T>`" becomes "Using Box<T>". The cleaned title
            // goes to the page and to the list of expected titles alike.
            title.remove(QRegularExpression("[`*_\\[\\]]"));
            const QString page = f.lib.page(QFileInfo(file).completeBaseName(), title, chapters, body);
            // Each thirtieth page gets a picture: with 112 files these are pages 30, 60 and 90.
            if (++added % 30 == 0) {
                const QString stem = QFileInfo(page).completeBaseName();
                QDir().mkpath(QFileInfo(page).path() + u'/' + stem + ".assets");
                LibraryFixture::write(QFileInfo(page).path() + u'/' + stem + ".assets/figure.png", png(64, 48, 0xffcc8833));
                // The stem may hold spaces, which would end a Markdown link target early, so it is
                // percent-encoded in the text while the folder keeps its plain name.
                LibraryFixture::write(page, LibraryFixture::read(page) + "\n\n![figure](" +
                                                QUrl::toPercentEncoding(stem) + ".assets/figure.png)\n");
            }
            titles << title;
        }
        // Guards against a corpus that is there but mostly empty, which would pass easily.
        QVERIFY(files.size() >= 100);
        // The pages were written after the fixture was built, so the model is given a fresh scan
        // before anything is exported.
        f.model.library().setSnapshot(f.lib.store->scanner().scan());
        WebPDFRenderer printer(Clock::system(), std::chrono::minutes(5));
        Exporter &exporter = f.model.exporter();
        exporter.setPDFRenderer(&printer);
        const ExportTarget target{ExportTarget::Kind::notebook, "book"};
        QTemporaryDir out;
        // The integer division gives the number of pictures added above, 112 / 30 = 3. The list
        // items stay empty, so docx() looks for titles alone.
        Readers readers{out.path(), {}, {}, added / 30};
        // pdf() searches text with its white space folded, so the titles are folded the same way.
        for (const QString &title : std::as_const(titles))
            readers.titles << title.simplified();
        QString error;
        QVERIFY2(ExportTesting::await(exporter.exportTo(target, ExportFormat::markdown, out.path() + "/Book"), &error), qPrintable(error));
        const QString exported = out.path() + "/Book/Chapters";
        const QStringList pageFiles = QDir(QFileInfo(f.lib.root + "/The Book/Chapters/x").path()).entryList(QDir::Files);
        // Equal lists mean that no page file is missing and none was added. Folders with pictures
        // are not part of this comparison.
        QCOMPARE(QDir(exported).entryList(QDir::Files), pageFiles);
        for (const QString &file : pageFiles)
            QCOMPARE(LibraryFixture::read(exported + u'/' + file), LibraryFixture::read(f.lib.root + "/The Book/Chapters/" + file));
        QVERIFY2(ExportTesting::await(exporter.exportTo(target, ExportFormat::html, out.path() + "/Book.html"), &error), qPrintable(error));
        readers.html(out.path() + "/Book.html");
        QVERIFY2(ExportTesting::await(exporter.exportTo(target, ExportFormat::pdf, out.path() + "/Book.pdf"), &error), qPrintable(error));
        readers.pdf(out.path() + "/Book.pdf");
        QVERIFY2(ExportTesting::await(exporter.exportTo(target, ExportFormat::docx, out.path() + "/Book.docx"), &error), qPrintable(error));
        readers.docx(out.path() + "/Book.docx");
    }
};

VELT_WEBENGINE_TEST_MAIN(TestExportReaders)
#include "tst_exportreaders.moc"
