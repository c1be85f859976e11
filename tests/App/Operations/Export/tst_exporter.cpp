#include "App/Operations/Export/ExportDialogs.h"
#include "App/Operations/Export/Exporter.h"
#include "Editor/Core/PDFRenderer.h"
#include "Platform/Job.h"
#include "Storage/LibraryScanner.h"
#include "App/Core/CommandRegistry.h"
#include "App/Core/SidebarItem.h"
#include "Support/FailingCalls.h"
#include "Support/ModelFixture.h"
#include "Support/ExportTesting.h"

#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QPromise>
#include <QSemaphore>
#include <QThreadPool>
#include <QtTest>

#include <thread>
#include <time.h>

namespace {
// The answers the user gives, set before the export asks.
struct ScriptedDialogs : ExportDialogs {
    std::optional<QString> folder;
    std::optional<QString> file;
    bool replace = false;
    QStringList asked;
    std::optional<QString> chooseFolder(const QString &exportName) override
    {
        asked << u"folder:" + exportName;
        return folder;
    }
    std::optional<QString> chooseFile(const QString &suggestedName, ExportFormat) override
    {
        asked << u"file:" + suggestedName;
        return file;
    }
    bool confirmReplace(const QString &existing) override
    {
        asked << u"replace:" + QFileInfo(existing).fileName();
        return replace;
    }
};

// Prints a stand-in PDF that names the document's title, or fails as the web engine's printer does.
struct FakePrinter : PDFRenderer {
    bool failing = false;
    bool printing = false; // the print goes on until whoever asked ends it
    std::unique_ptr<QPromise<QByteArray>> underWay;
    QByteArray lastHTML;
    QFuture<QByteArray> print(const QByteArray &html) override
    {
        lastHTML = html;
        if (printing) {
            underWay = std::make_unique<QPromise<QByteArray>>();
            underWay->start();
            return underWay->future();
        }
        if (failing)
            return QtFuture::makeExceptionalFuture<QByteArray>(
                std::make_exception_ptr(PDFRenderer::failure(QStringLiteral("fake printer failed"))));
        return QtFuture::makeReadyFuture(QByteArray("%PDF-1.4 fake"));
    }
};

QStringList workFolders() { return QDir::temp().entryList({"velt-export-*"}, QDir::Dirs | QDir::NoDotAndDotDot); }

QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

struct Fixture : ModelFixture<SmallLibrary> {
    QTemporaryDir out;
    ScriptedDialogs dialogs;
    FakePrinter printer;
    QStringList revealed;
    Exporter &exporter = model.exporter();
    Fixture()
    {
        exporter.setDialogs(&dialogs);
        exporter.setReveal([this](const QString &path) { revealed << path; });
        exporter.setPDFRenderer(&printer);
    }
    // The export has ended and said how: its progress no longer stands in the status line.
    bool ended() const
    {
        return !model.jobs().foremost() && (model.messages().statusMessage() || model.messages().errorMessage());
    }

};

const ExportTarget meetings{ExportTarget::Kind::section, "s1"};
} // namespace

class TestExporter : public QObject {
    Q_OBJECT
    // Work folders are looked for in a temporary folder of this test's own: other programs' exports in the
    // shared one come and go.
    QTemporaryDir m_temp;

private Q_SLOTS:
    void initTestCase()
    {
        ExportTesting::pinLocaleAndZone();
        QVERIFY(m_temp.isValid());
        qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
        QCOMPARE(QDir::tempPath(), m_temp.path());
    }

    void formats_data()
    {
        QTest::addColumn<int>("format");
        for (const ExportFormat format : ExportFormats::all())
            QTest::newRow(qPrintable(ExportFormats::raw(format))) << int(format);
    }

    void cancellingTheDialogWritesNothingAndSaysNothing_data() { formats_data(); }
    void cancellingTheDialogWritesNothingAndSaysNothing()
    {
        QFETCH(int, format);
        Fixture f;
        f.exporter.exportInteractively(meetings, ExportFormat(format));
        QCOMPARE(f.dialogs.asked.size(), 1);
        QVERIFY(f.dialogs.asked.first().endsWith(ExportFormat(format) == ExportFormat::markdown
                                                     ? QString("Meetings")
                                                     : "Meetings." + ExportFormats::raw(ExportFormat(format))));
        QCoreApplication::processEvents();
        QVERIFY(!f.model.jobs().foremost());
        QVERIFY(!f.model.messages().statusMessage());
        QVERIFY(!f.model.messages().errorMessage());
        QVERIFY(f.revealed.isEmpty());
    }

    // Each format lands where the user chose, the status says so, and the file manager shows it.
    void anExportSetsTheStatusAndRevealsTheResult_data() { formats_data(); }
    void anExportSetsTheStatusAndRevealsTheResult()
    {
        QFETCH(int, format);
        const ExportFormat chosen = ExportFormat(format);
        Fixture f;
        const QString destination = chosen == ExportFormat::markdown
                                        ? QString(f.out.path() + "/Meetings")
                                        : QString(f.out.path() + "/Chosen." + ExportFormats::raw(chosen));
        f.dialogs.folder = f.out.path();
        f.dialogs.file = destination;
        f.exporter.exportInteractively(meetings, chosen);
        QTRY_VERIFY(f.ended());
        QVERIFY2(!f.model.messages().errorMessage(), qPrintable(f.model.messages().errorMessage().value_or("")));
        QCOMPARE(*f.model.messages().statusMessage(), "Exported Meetings as " + ExportFormats::label(chosen) + ".");
        QCOMPARE(f.revealed, QStringList{destination});
        QVERIFY(QFileInfo::exists(destination));
        QTRY_COMPARE(workFolders(), QStringList());
    }

    // The archive holds the four forms under the export's name, in the writer's order, and nothing of its work
    // folder is left behind.
    void theArchiveHoldsEveryFormUnderTheExportName()
    {
        Fixture f;
        const QStringList before = workFolders();
        const QString zip = f.out.path() + "/Meetings.zip";
        QVERIFY(ExportTesting::await(f.exporter.exportTo(meetings, ExportFormat::zip, zip)));
        QCOMPARE(workFolders(), before);
        if (QStandardPaths::findExecutable("python3").isEmpty())
            QSKIP("python3 is not installed");
        QProcess list;
        list.start("python3", {"-c", "import sys, zipfile; print('\\n'.join(zipfile.ZipFile(sys.argv[1]).namelist()))", zip});
        QVERIFY(list.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(list.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
                 QStringList({"Meetings/Markdown/Monday.md", "Meetings/Markdown/Tuesday.md",
                              "Meetings/Meetings.docx", "Meetings/Meetings.html", "Meetings/Meetings.pdf"}));
    }

    // The other forms are copied and compressed while the PDF is being made, so the print's end leaves only the
    // PDF's own entry to add: the work folder is already emptied of its Markdown copy while the print goes on.
    void theOtherFormsAreMadeWhileThePrintIsUnderWay()
    {
        Fixture f;
        f.printer.printing = true;
        const QStringList before = workFolders();
        const QString zip = f.out.path() + "/Meetings.zip";
        QFuture<Exporter::Result> exported = f.exporter.exportTo(meetings, ExportFormat::zip, zip);
        QTRY_VERIFY(f.printer.underWay);
        const auto emptiedWorkFolder = [&before] {
            QStringList made = workFolders();
            for (const QString &earlier : before)
                made.removeAll(earlier);
            return made.size() == 1 && QDir(QDir::temp().filePath(made.first())).isEmpty();
        };
        QTRY_VERIFY(emptiedWorkFolder());
        QVERIFY(!exported.isFinished());
        f.printer.underWay->addResult(QByteArray("%PDF-1.4 fake"));
        f.printer.underWay->finish();
        QVERIFY(ExportTesting::await(exported));
        QCOMPARE(workFolders(), before);
        QVERIFY(LibraryFixture::read(zip).contains("%PDF-1.4 fake"));
    }

    // A failing print stops the archive: its message reaches the user, nothing is written, no work folder stays.
    void aFailedPrintLeavesNoArchiveAndNoWorkFolder_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("pdf") << int(ExportFormat::pdf);
        QTest::newRow("zip") << int(ExportFormat::zip);
    }
    void aFailedPrintLeavesNoArchiveAndNoWorkFolder()
    {
        QFETCH(int, format);
        Fixture f;
        f.printer.failing = true;
        const QStringList before = workFolders();
        const QString destination = f.out.path() + "/Meetings." + ExportFormats::raw(ExportFormat(format));
        LibraryFixture::write(destination, "the earlier export");
        f.dialogs.file = destination;
        f.exporter.exportInteractively(meetings, ExportFormat(format));
        QTRY_VERIFY(f.model.messages().errorMessage());
        QCOMPARE(*f.model.messages().errorMessage(), QString("The PDF could not be created."));
        QVERIFY(!f.model.messages().statusMessage());
        QCOMPARE(LibraryFixture::read(destination), QByteArray("the earlier export"));
        QCOMPARE(workFolders(), before);
        QVERIFY(f.revealed.isEmpty());
    }

    // Stopping an export that is printing (the user's Stop, or the quit) ends the print at once, says nothing,
    // and leaves no work folder.
    void stoppingAnExportEndsItsPrintAtOnce_data() { aFailedPrintLeavesNoArchiveAndNoWorkFolder_data(); }
    void stoppingAnExportEndsItsPrintAtOnce()
    {
        QFETCH(int, format);
        Fixture f;
        f.printer.printing = true;
        const QStringList before = workFolders();
        QFuture<Exporter::Result> exported = f.exporter.exportTo(
            meetings, ExportFormat(format), f.out.path() + "/Meetings." + ExportFormats::raw(ExportFormat(format)));
        QTRY_VERIFY(f.printer.underWay);
        f.model.jobs().cancelAll();
        QTRY_VERIFY(f.printer.underWay->future().isCanceled());
        f.printer.underWay->finish(); // as a printer ends once cancelled
        QTRY_VERIFY(exported.isFinished());
        QVERIFY(exported.isCanceled());
        QCOMPARE(workFolders(), before);
        QVERIFY(!f.model.messages().errorMessage());
        QCOMPARE(filesBelow(f.out.path()), QStringList());
    }

    // A long export shows in the status line from its start, and says when it is making the PDF, which takes
    // longest; the line goes to the closing sentence when it ends.
    void aRunningExportShowsItsProgressInTheStatusLine_data() { formats_data(); }
    void aRunningExportShowsItsProgressInTheStatusLine()
    {
        QFETCH(int, format);
        const ExportFormat chosen = ExportFormat(format);
        Fixture f;
        f.printer.printing = true;
        f.dialogs.folder = f.out.path();
        f.dialogs.file = f.out.path() + "/Meetings." + ExportFormats::raw(chosen);
        f.exporter.exportInteractively(meetings, chosen);
        QCOMPARE(f.model.messages().statusMessage(), std::optional<QString>("Exporting \u201CMeetings\u201D\u2026"));
        if (chosen == ExportFormat::pdf || chosen == ExportFormat::zip) {
            QTRY_VERIFY(f.printer.underWay);
            QCOMPARE(f.model.messages().statusMessage(),
                     std::optional<QString>("Exporting \u201CMeetings\u201D: making the PDF\u2026"));
            f.printer.underWay->addResult(QByteArray("%PDF-1.4 fake"));
            f.printer.underWay->finish();
        }
        QTRY_VERIFY(f.ended());
        QCOMPARE(f.model.messages().statusMessage(),
                 std::optional<QString>("Exported Meetings as " + ExportFormats::label(chosen) + "."));
    }

    // What the user typed and the editor still holds is what every format takes out.
    void theOpenPagesTypingIsExported()
    {
        Fixture f;
        f.model.editor().openPageByID("p1");
        f.page.postChange("Typed just now\n");
        const QString html = f.out.path() + "/Meetings.html";
        QVERIFY(ExportTesting::await(f.exporter.exportTo(meetings, ExportFormat::html, html)));
        QVERIFY(LibraryFixture::read(html).contains("<p>Typed just now</p>"));
        QVERIFY(ExportTesting::await(f.exporter.exportTo(meetings, ExportFormat::pdf, f.out.path() + "/M.pdf")));
        QVERIFY(f.printer.lastHTML.contains("<p>Typed just now</p>"));
    }

    // A page renamed or made a moment ago is exported from its file though the save writer is still writing it.
    void aPageOnItsWayToTheDiskIsExportedWhole()
    {
        Fixture f;
        QThreadPool writer;
        writer.setMaxThreadCount(1);
        f.model.editor().setSaveWriter(&writer);
        QSemaphore held, go;
        writer.start([&] {
            held.release();
            go.acquire();
        });
        QFuture<void> renamed = f.model.operations().renamePage("p2", "Wednesday");
        QTRY_VERIFY(renamed.isFinished());
        const std::optional<PageInfo> made = f.model.operations().createPage(QStringLiteral("s1"), "Plan");
        QVERIFY(made);
        QVERIFY(held.tryAcquire(1, 60000));
        // The writer goes on once held: the export runs while it writes.
        std::thread letGo([&] { go.release(); });
        const QString html = f.out.path() + "/Meetings.html";
        const std::optional<Exporter::Result> result =
            ExportTesting::await(f.exporter.exportTo(meetings, ExportFormat::html, html));
        letGo.join();
        QVERIFY(result);
        QCOMPARE(result->emptyPages, 0);
        const QByteArray written = LibraryFixture::read(html);
        QVERIFY2(written.contains("Wednesday") && written.contains("Plan"), written.constData());
        writer.waitForDone();
    }

    // An existing Markdown folder is replaced only when the user says so.
    void anExistingMarkdownFolderIsAskedAbout_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("kept") << false;
        QTest::newRow("replaced") << true;
    }
    void anExistingMarkdownFolderIsAskedAbout()
    {
        QFETCH(bool, replace);
        Fixture f;
        QVERIFY(QDir().mkpath(f.out.path() + "/Meetings"));
        LibraryFixture::write(f.out.path() + "/Meetings/Monday.md", "old export");
        f.dialogs.folder = f.out.path();
        f.dialogs.replace = replace;
        f.exporter.exportInteractively(meetings, ExportFormat::markdown);
        QCOMPARE(f.dialogs.asked, QStringList({"folder:Meetings", "replace:Meetings"}));
        if (replace) {
            QTRY_VERIFY(f.ended());
            QCOMPARE(LibraryFixture::read(f.out.path() + "/Meetings/Monday.md"),
                     LibraryFixture::read(f.lib.p1));
        } else {
            QCoreApplication::processEvents();
            QVERIFY(!f.model.messages().statusMessage());
            QCOMPARE(LibraryFixture::read(f.out.path() + "/Meetings/Monday.md"), QByteArray("old export"));
        }
    }

    // Inside the library nothing is ever replaced: an existing folder or file there is refused with a sentence.
    void anExistingDestinationInsideTheLibraryIsRefused_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("markdown") << int(ExportFormat::markdown);
        QTest::newRow("html") << int(ExportFormat::html);
    }
    void anExistingDestinationInsideTheLibraryIsRefused()
    {
        QFETCH(int, format);
        Fixture f;
        const QString section = QFileInfo(f.lib.p1).path();
        f.dialogs.folder = QFileInfo(section).path(); // the notebook, which holds the section "Meetings"
        f.dialogs.file = f.lib.p2;                    // a page file, chosen as the HTML file to write
        f.dialogs.replace = true;
        const QByteArray monday = LibraryFixture::read(f.lib.p1);
        const QByteArray tuesday = LibraryFixture::read(f.lib.p2);
        f.exporter.exportInteractively(meetings, ExportFormat(format));
        QTRY_VERIFY(f.model.messages().errorMessage());
        QVERIFY2(f.model.messages().errorMessage()->startsWith("Velt doesn't replace anything inside the library"),
                 qPrintable(*f.model.messages().errorMessage()));
        QCOMPARE(LibraryFixture::read(f.lib.p1), monday);
        QCOMPARE(LibraryFixture::read(f.lib.p2), tuesday);
    }

    // A full disk: the atomic write's sentence, and the file that was there unchanged with nothing beside it.
    void aFullDiskLeavesTheEarlierFileAsItWas()
    {
        Fixture f;
        const QString destination = f.out.path() + "/Meetings.html";
        LibraryFixture::write(destination, "the earlier export");
        QString error;
        {
            FailingCalls failing;
            failing.writeError = ENOSPC;
            FileOps::ScopedCalls scoped(failing);
            QVERIFY(!ExportTesting::await(f.exporter.exportTo(meetings, ExportFormat::html, destination), &error));
        }
        QVERIFY2(error.contains("the disk is full"), qPrintable(error));
        QCOMPARE(LibraryFixture::read(destination), QByteArray("the earlier export"));
        QCOMPARE(QDir(f.out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Meetings.html"});
    }

    void pagesThatCouldNotBeReadAreCountedInTheSentence()
    {
        Fixture f;
        QVERIFY(QFile::remove(f.lib.p2));
        f.dialogs.file = f.out.path() + "/Meetings.html";
        f.exporter.exportInteractively(meetings, ExportFormat::html);
        QTRY_VERIFY(f.ended());
        QCOMPARE(*f.model.messages().statusMessage(),
                 QString("Exported Meetings as HTML. 1 page could not be read and is empty."));
        QCOMPARE(Exporter::successSentence("X", ExportFormat::pdf, 3),
                 QString("Exported X as PDF. 3 pages could not be read and are empty."));
    }

    void aTargetDeletedMeanwhileExportsNoPagesUnderItsKind()
    {
        Fixture f;
        f.dialogs.file = f.out.path() + "/x.html";
        f.exporter.exportInteractively({ExportTarget::Kind::notebook, "gone"}, ExportFormat::html);
        QCOMPARE(f.dialogs.asked, QStringList{"file:Notebook.html"});
        QTRY_VERIFY(f.ended());
        QCOMPARE(*f.model.messages().statusMessage(), QString("Exported Notebook as HTML."));
        QVERIFY(!LibraryFixture::read(f.out.path() + "/x.html").contains("<section"));
    }

    // The File menu's export items replace the planned ones in place and export what is selected.
    void theMenuCommandsExportWhatIsSelected_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("asked");
        QTest::newRow("page") << "export.page.pdf" << "file:Monday.pdf";
        QTest::newRow("section") << "export.section.docx" << "file:Meetings.docx";
        QTest::newRow("notebook") << "export.notebook.markdown" << "folder:Work";
    }
    void theMenuCommandsExportWhatIsSelected()
    {
        QFETCH(QString, command);
        QFETCH(QString, asked);
        Fixture f;
        f.model.selection().setSidebarSelection(SidebarItem::section("s1"));
        f.model.selection().setSelectedPageID(QString("p1"));
        const CommandRegistry::Command *registered = f.model.commands().find(command);
        QVERIFY(registered && !registered->planned);
        QVERIFY(registered->place.submenu.startsWith("Export "));
        QVERIFY(f.model.commands().run(command));
        QCOMPARE(f.dialogs.asked, QStringList{asked});
    }

    void unsafeTitlesGiveSafeNames()
    {
        Fixture f;
        f.model.library().store().updateFolderMeta(QFileInfo(f.lib.p1).path(), FolderKind::section, false,
                                                   [](YAMLMap &m) { m.setRaw("title", "\"a/b: c\""); });
        f.model.library().setSnapshot(f.model.library().store().scanner().scan());
        QCOMPARE(f.exporter.exportName(meetings), QString("a-b- c"));
    }
};

QTEST_MAIN(TestExporter)
#include "tst_exporter.moc"
