/*
 * Runs ChildPDFRenderer against small shell scripts in place of the printing program, and checks
 * the PDF bytes or the failure details that come back through the future. The processes are real,
 * while the renderer's time limit runs on a manual clock. The tests wait with the event loop
 * turning, because the renderer learns of the process's end through it. Where a script has run
 * they also check that no staging folder remains.
 */
#include "Editor/Core/ChildPDFRenderer.h"
#include "Platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// A stand-in for the printing program: a shell script given as its body.
QString writeProgram(const QString &folder, const QByteArray &body)
{
    // The name is the same every time, so a new script replaces the one before it. An empty path
    // comes back if it can't be written.
    const QString path = folder + QStringLiteral("/velt-pdf");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("#!/bin/sh\n" + body) < 0)
        return {};
    // Closing flushes the script and gives up the write handle; Linux refuses to run a file that
    // is still open for writing.
    file.close();
    ::chmod(QFile::encodeName(path).constData(), 0755);
    return path;
}

// QDir::temp follows TMPDIR, so this looks in the test's own folder only after initTestCase has
// set it.
QStringList stagingFolders() { return QDir::temp().entryList({"velt-pdf-*"}, QDir::Dirs | QDir::NoDotAndDotDot); }

// The future's failure as its details, or empty when it succeeded.
QString failureOf(QFuture<QByteArray> future)
{
    try {
        future.result();
    } catch (const VeltError &error) {
        // The sentence shown to users is the same for each failure here, so another one is
        // returned as text that no expected detail matches.
        if (error.what() != QStringLiteral("The PDF could not be created."))
            return QStringLiteral("unexpected sentence: ") + error.what();
        return error.details();
    }
    return {};
}

} // namespace

class TestChildPDFRenderer : public QObject {
    Q_OBJECT
    QTemporaryDir m_temp; // the staging folders go here, where no other program's can be mistaken for ours
    QTemporaryDir m_programs;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid() && m_programs.isValid());
        qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
    }

    void theProgramPrintsTheStagedDocumentAndItsPDFComesBack()
    {
        const QString record = m_programs.filePath("arguments");
        // The script writes its arguments one per line, copies the third, the staged document,
        // beside the fourth, the output path, and then writes a PDF's opening bytes to that path.
        // The doubled percent sign is printf's way to print one.
        const QString program = writeProgram(m_programs.path(), "printf '%s\\n' \"$@\" > '" + record.toUtf8() +
                                                                    "'\ncp \"$3\" \"$4.html\"\nprintf '%%PDF-1.4 printed' > \"$4\"\n");
        ManualClock clock;
        // The manual clock is never advanced here, so the ten minutes can't run out however slow
        // the machine is.
        ChildPDFRenderer renderer(program, clock, 10min);
        QFuture<QByteArray> future = renderer.print("<!doctype html><p>Plan</p>");
        QTRY_VERIFY(future.isFinished());
        QCOMPARE(failureOf(future), QString());
        // The future can be read again after failureOf, since copies of a QFuture share one result
        // and result() doesn't take it away.
        QCOMPARE(future.result(), QByteArray("%PDF-1.4 printed"));
        QFile arguments(record);
        QVERIFY(arguments.open(QIODevice::ReadOnly));
        const QList<QByteArray> said = arguments.readAll().trimmed().split('\n');
        QCOMPARE(said.size(), 4);
        QCOMPARE(said.at(0), "--load-timeout-ms");
        // The load limit handed to the program is two minutes in milliseconds, apart from the
        // renderer's own limit of ten minutes.
        QCOMPARE(said.at(1), "120000");
        QVERIFY(said.at(2).endsWith("/export.html"));
        // The folder may go a little after the future has finished, so the check is repeated until
        // it holds.
        QTRY_COMPARE(stagingFolders(), QStringList());
    }

    void whatTheProgramLastSaysIsTheFailuresDetail_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("details");
        // Two lines go to the error stream and only the last becomes the detail.
        QTest::newRow("its last line") << QByteArray("echo 'engine chatter' >&2\necho 'the document did not load' >&2\nexit 1\n")
                                       << "the document did not load";
        QTest::newRow("silence") << QByteArray("exit 3\n") << "the printing program failed (exit code 3)";
        QTest::newRow("a crash") << QByteArray("kill -SEGV $$\n") << "the printing program crashed";
        // The script ends with exit code 0, so the failure must come from looking at the output,
        // which doesn't begin like a PDF.
        QTest::newRow("no PDF") << QByteArray("printf 'html' > \"$4\"\n") << "the web engine printed nothing";
        // Success without an output file is reported with the system's own text for a missing
        // file.
        QTest::newRow("no file") << QByteArray("exit 0\n") << "reading the printed document: No such file or directory";
    }
    void whatTheProgramLastSaysIsTheFailuresDetail()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, details);
        ManualClock clock;
        ChildPDFRenderer renderer(writeProgram(m_programs.path(), body), clock, 10min);
        QFuture<QByteArray> future = renderer.print("<p>x</p>");
        QTRY_VERIFY(future.isFinished());
        QCOMPARE(failureOf(future), details);
        QTRY_COMPARE(stagingFolders(), QStringList());
    }

    void aMissingProgramFails()
    {
        ManualClock clock;
        ChildPDFRenderer renderer(m_programs.filePath("no-such-program"), clock, 10min);
        QFuture<QByteArray> future = renderer.print("<p>x</p>");
        QTRY_VERIFY(future.isFinished());
        QVERIFY(failureOf(future).contains("could not start"));
    }

    // A print that outlives its bound, a renderer closed mid-print or a print cancelled ends the program at once:
    // nothing is left running, and nothing staged.
    void aProgramThatHangsIsEndedAtTheTimeOutOrWhenTheRendererGoes_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("time-out") << "time-out";
        QTest::newRow("closed") << "closed";
        QTest::newRow("cancelled by whoever asked") << "cancelled";
    }
    void aProgramThatHangsIsEndedAtTheTimeOutOrWhenTheRendererGoes()
    {
        QFETCH(QString, end);
        const QString pidFile = m_programs.filePath("pid");
        // The pid left by the row before would end the wait below at once and point to a process
        // that is already gone.
        QFile::remove(pidFile);
        // The pid is written under another name and then renamed, so once the file exists it holds
        // the whole number. exec turns the shell into sleep under the same pid, so ending that one
        // process leaves no child behind.
        const QString program =
            writeProgram(m_programs.path(), "echo $$ > '" + pidFile.toUtf8() + ".part'\nmv '" + pidFile.toUtf8() + ".part' '" +
                                                pidFile.toUtf8() + "'\nexec sleep 600\n");
        ManualClock clock;
        auto renderer = std::make_unique<ChildPDFRenderer>(program, clock, 60s);
        QFuture<QByteArray> future = renderer->print("<p>x</p>");
        QTRY_VERIFY(QFile::exists(pidFile));
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const pid_t pid = file.readAll().trimmed().toInt();
        QVERIFY(pid > 0);
        if (end == u"closed") {
            renderer.reset();
            // There is no waiting here: the destructor itself has to finish the future, or whoever
            // holds it would wait for ever.
            QVERIFY(future.isFinished());
            QCOMPARE(failureOf(future), "the printer was closed");
        } else if (end == u"cancelled") {
            // failureOf is not used in this case, because a cancelled future has no result to
            // read.
            future.cancel();
        } else {
            // The limit is 60 seconds: after 59 the print still runs, and one more second ends it.
            clock.advance(59s);
            QVERIFY(!future.isFinished());
            clock.advance(1s);
            QTRY_VERIFY(future.isFinished());
            QCOMPARE(failureOf(future), "the printing program did not finish within 60 seconds");
        }
        // Signal 0 sends nothing and only asks whether the process exists. One that has ended
        // still counts until its parent has collected it, so the check is repeated while the event
        // loop turns.
        QTRY_VERIFY(::kill(pid, 0) != 0);
        QTRY_COMPARE(stagingFolders(), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestChildPDFRenderer)
#include "tst_childpdfrenderer.moc"
