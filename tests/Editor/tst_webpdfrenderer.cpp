#include "Editor/Core/ChildPDFRenderer.h"
#include "Editor/WebPDFRenderer.h"
#include "Platform/Clock.h"
#include "Support/WebEngineTestMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {
// A tiny picture, shown 1,600 pixels wide: wider than the printable width, so it must be scaled, not cut.
QByteArray widePicture()
{
    return QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==");
}

QByteArray documentOf(int paragraphs, const QByteArray &extra = {})
{
    QByteArray html = "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>T</title><style>img { max-width: "
                      "100%; height: auto; }</style></head><body>\n<h1>Printed Title</h1>\n";
    html += "<img src=\"data:image/png;base64," + widePicture().toBase64() + "\" width=\"1600\" height=\"40\">\n";
    html += extra;
    for (int i = 0; i < paragraphs; ++i)
        html += "<p>Paragraph " + QByteArray::number(i) + " of a long page that flows over several sheets.</p>\n";
    return html + "</body></html>\n";
}

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList stagingFolders()
{
    return QDir::temp().entryList({"velt-pdf-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
}

QByteArray await(QFuture<QByteArray> future, QString *error = nullptr)
{
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, 60000))
        return "<timed out>";
    try {
        return future.result();
    } catch (const VeltError &e) {
        if (error)
            *error = e.sentence();
        return {};
    }
}

// Whether any process has `pid` as its parent.
bool hasChildren(qint64 pid)
{
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray stat = contentsOf(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        // After the command's name: state, then the parent.
        if (!stat.isEmpty() && stat.mid(stat.lastIndexOf(')') + 2).split(' ').value(1).toLongLong() == pid)
            return true;
    }
    return false;
}

// The processor time, in clock ticks, of the processes under this one: the web engine's (its page processes
// are forked from a zygote, so they are told by their ancestry, not their command line).
qint64 engineProcessTicks()
{
    const qint64 self = QCoreApplication::applicationPid();
    const auto fieldsOf = [](qint64 pid) {
        const QByteArray stat = contentsOf(QStringLiteral("/proc/%1/stat").arg(pid));
        // After the command's name: state, parent, …, user and system time.
        return stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    };
    qint64 ticks = 0;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QList<QByteArray> fields = fieldsOf(entry.toLongLong());
        for (qint64 parent = fields.value(1).toLongLong(); parent > 1; parent = fieldsOf(parent).value(1).toLongLong())
            if (parent == self) {
                ticks += fields.value(11).toLongLong() + fields.value(12).toLongLong();
                break;
            }
    }
    return ticks;
}

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}
} // namespace

class TestWebPDFRenderer : public QObject {
    Q_OBJECT
    // Staging folders are counted in a temporary folder of this test's own: other programs' prints in the
    // shared one come and go.
    QTemporaryDir m_temp;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
    }

    // Letter sheets, several of them, the text in them, and nothing of the printer left behind: printed here
    // and by the printing program the application runs.
    void aLongDocumentPrintsOnSeveralLetterSheets_data()
    {
        QTest::addColumn<bool>("inAProgram");
        QTest::newRow("in this process") << false;
        QTest::newRow("by the printing program") << true;
    }
    void aLongDocumentPrintsOnSeveralLetterSheets()
    {
        QFETCH(bool, inAProgram);
        const QStringList before = stagingFolders();
        WebPDFRenderer here(Clock::system());
        ChildPDFRenderer program(QStringLiteral(VELT_PDF_PROGRAM), Clock::system(), 5min);
        PDFRenderer &renderer = inAProgram ? static_cast<PDFRenderer &>(program) : here;
        const QByteArray pdf = await(renderer.print(documentOf(400)));
        QVERIFY(pdf.startsWith("%PDF"));
        QTRY_COMPARE(stagingFolders(), before);
        if (QStandardPaths::findExecutable("pdfinfo").isEmpty())
            QSKIP("poppler-utils is not installed");
        QTemporaryDir dir;
        QFile file(dir.filePath("out.pdf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pdf);
        file.close();
        const QString info = run("pdfinfo", {file.fileName()});
        QVERIFY2(info.contains(QRegularExpression("Page size:\\s+612 x 792 pts \\(letter\\)")), qPrintable(info));
        const int pages = QRegularExpression("Pages:\\s+(\\d+)").match(info).captured(1).toInt();
        QVERIFY2(pages > 3, qPrintable(info));
        const QString text = run("pdftotext", {file.fileName(), "-"});
        QVERIFY(text.contains("Printed Title"));
        QVERIFY(text.contains("Paragraph 399"));
        if (!QStandardPaths::findExecutable("qpdf").isEmpty()) {
            QProcess check;
            check.start("qpdf", {"--check", file.fileName()});
            QVERIFY(check.waitForFinished(60000));
            QVERIFY2(check.exitCode() == 0, check.readAllStandardOutput().constData());
        }
    }

    // However the printing program ends mid-print (the application quitting ends it, or something else kills it),
    // the document staged for it, with the notes' text, is gone: the program stages no copy of its own.
    void aPrintEndedMidwayLeavesNoStagedDocument_data()
    {
        QTest::addColumn<bool>("killedByOthers");
        QTest::newRow("the application quits") << false;
        QTest::newRow("the program is killed") << true;
    }
    void aPrintEndedMidwayLeavesNoStagedDocument()
    {
        QFETCH(bool, killedByOthers);
        const QStringList before = stagingFolders();
        QTemporaryDir programs;
        const QString pidFile = programs.filePath("pid");
        const QString program = programs.filePath("velt-pdf");
        {
            QFile wrapper(program);
            QVERIFY(wrapper.open(QIODevice::WriteOnly));
            wrapper.write("#!/bin/sh\necho $$ > '" + pidFile.toUtf8() + "'\nexec '" VELT_PDF_PROGRAM "' \"$@\"\n");
        }
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        auto renderer = std::make_unique<ChildPDFRenderer>(program, Clock::system(), 5min);
        QFuture<QByteArray> future = renderer->print(documentOf(60000));
        QTRY_VERIFY(!contentsOf(pidFile).trimmed().isEmpty());
        const qint64 pid = contentsOf(pidFile).trimmed().toLongLong();
        // Its web engine's processes have started: the document is loading.
        QTRY_VERIFY_WITH_TIMEOUT(hasChildren(pid), 30000);
        QVERIFY(!future.isFinished());
        if (killedByOthers) {
            QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
            QTRY_VERIFY_WITH_TIMEOUT(future.isFinished(), 30000);
        } else {
            renderer.reset();
        }
        QTRY_COMPARE(stagingFolders(), before);
    }

    // A document that names a web picture and a file elsewhere on the machine still prints, and neither is asked for.
    void nothingOutsideTheDocumentIsFetched()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        int connections = 0;
        connect(&server, &QTcpServer::newConnection, this, [&] {
            ++connections;
            delete server.nextPendingConnection();
        });
        const QByteArray extra = "<img src=\"http://127.0.0.1:" + QByteArray::number(server.serverPort()) +
                                 "/pixel.png\"><link rel=\"stylesheet\" href=\"http://127.0.0.1:" +
                                 QByteArray::number(server.serverPort()) + "/s.css\"><img src=\"/etc/hostname\">";
        WebPDFRenderer renderer(Clock::system());
        const QByteArray pdf = await(renderer.print(documentOf(3, extra)));
        QVERIFY(pdf.startsWith("%PDF"));
        QCoreApplication::processEvents();
        QCOMPARE(connections, 0);
    }

    // A load that never reports its end fails the print with the user's sentence instead of waiting for ever.
    void aLoadThatNeverEndsFailsAfterTheTimeOut()
    {
        ManualClock clock;
        const QStringList before = stagingFolders();
        WebPDFRenderer renderer(clock, 30s);
        QFuture<QByteArray> future = renderer.print(documentOf(1));
        clock.advance(31s);
        QString error;
        QVERIFY(await(future, &error).isEmpty());
        QCOMPARE(error, QString("The PDF could not be created."));
        QTRY_COMPARE(stagingFolders(), before);
    }

    // A long load on a machine whose processors are busy elsewhere is not failed while it moves on: the bound
    // passing finds the page's process at work and gives it another.
    void aLoadStillMovingWhenTheBoundPassesGoesOn()
    {
        ManualClock clock;
        const QStringList before = stagingFolders();
        WebPDFRenderer renderer(clock, 30s);
        // Hidden paragraphs keep the load busy a while and print nothing.
        QByteArray hidden = "<div style=\"display:none\">";
        for (int i = 0; i < 300000; ++i)
            hidden += "<p>Hidden paragraph " + QByteArray::number(i) + "</p>";
        QFuture<QByteArray> future = renderer.print(documentOf(1, hidden + "</div>"));
        QVERIFY(QTest::qWaitFor([&] { return stagingFolders() != before; }, 30000));
        const qint64 staged = engineProcessTicks();
        // The engine at work on it: its processes start with the page.
        QVERIFY(QTest::qWaitFor([&] { return future.isFinished() || engineProcessTicks() > staged + 5; }, 30000));
        clock.advance(31s);
        QString error;
        const QByteArray pdf = await(future, &error);
        QVERIFY2(pdf.startsWith("%PDF"), qPrintable(error));
    }

    // The printing program leaves the application's session for one of its own, lowered as a whole, so that
    // the window's session keeps its share of the processors through a long print. A pipe no one writes to
    // holds the program at reading its document meanwhile.
    void thePrintingProgramRunsInALoweredSessionOfItsOwn()
    {
        QTemporaryDir dir;
        const QString document = dir.filePath("document.html");
        QCOMPARE(::mkfifo(QFile::encodeName(document).constData(), 0600), 0);
        QProcess program;
        program.start(QStringLiteral(VELT_PDF_PROGRAM), {document, dir.filePath("out.pdf")});
        QVERIFY(program.waitForStarted());
        const qint64 pid = program.processId();
        const auto session = [pid] {
            const QByteArray stat = contentsOf(QStringLiteral("/proc/%1/stat").arg(pid));
            // After the command's name: state, parent, process group, session.
            return stat.mid(stat.lastIndexOf(')') + 2).split(' ').value(3).toLongLong();
        };
        QTRY_COMPARE(session(), pid);
        // Only where the kernel groups by session.
        const QString group = QStringLiteral("/proc/%1/autogroup").arg(pid);
        if (QFile::exists(group)) {
            QTRY_VERIFY2(contentsOf(group).trimmed().endsWith("nice 10"), qPrintable(contentsOf(group)));
        }
        program.kill();
        QVERIFY(program.waitForFinished());
    }
};

VELT_WEBENGINE_TEST_MAIN(TestWebPDFRenderer)
#include "tst_webpdfrenderer.moc"
