#include "Platform/Clock.h"
#include "Platform/FileOps.h"
#include "Storage/Naming.h"
#include "Storage/SafeWrite.h"
#include "Support/FailingCalls.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

using namespace std::chrono_literals;

namespace {
void put(const QString &path, const QByteArray &content = "x")
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}
QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}
// A clock that stands `seconds` after the real now, so that files made now look that old.
ManualClock later(int seconds) { return ManualClock(QDateTime::currentDateTimeUtc().addSecs(seconds)); }
} // namespace

class TestNaming : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fileName_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        QTest::newRow("separators") << "  a/b:c\\d  " << "a-b-c-d";
        QTest::newRow("only dots and spaces") << " . . .  " << "Untitled";
        QTest::newRow("dots then space then dot") << ". .hidden" << "hidden";
        QTest::newRow("leading dots") << "..hidden" << "hidden";
        QTest::newRow("empty") << "" << "Untitled";
        QTest::newRow("newlines at the ends") << "\n\tPlan\r\n" << "Plan";
        QTest::newRow("tab inside") << "a\tb" << "a-b";
        QTest::newRow("newline inside") << QString::fromUtf8("a\nb\u2028c") << "a-b-c";
        QTest::newRow("nul") << QString::fromUtf8("a\0b", 3) << "a-b";
        QTest::newRow("zero-width joiner") << QString::fromUtf8("\U0001F468\u200D\U0001F469")
                                           << QString::fromUtf8("\U0001F468-\U0001F469");
        QTest::newRow("inner spaces kept") << "Q3  review" << "Q3  review";
        QTest::newRow("trailing dot kept") << "End." << "End.";
    }

    void fileName()
    {
        QFETCH(QString, title);
        QFETCH(QString, expected);
        QCOMPARE(Naming::fileName(title), expected);
    }

    void fileNameLength()
    {
        const QString long200 = QString(119, u'a') + u' ' + QString(80, u'b');
        QCOMPARE(Naming::fileName(long200), QString(119, u'a')); // cut at 120, trailing space trimmed
        // 120 characters of 3 bytes each would not fit a Linux file name with ".md" and decorations.
        const QString wide = Naming::fileName(QString(150, QChar(0x65E5)));
        QVERIFY(wide.size() < 120);
        QVERIFY(wide.toUtf8().size() <= 200);
        // Cutting never splits a character the user sees.
        const QString flags = Naming::fileName(QString::fromUtf8("\U0001F1EB\U0001F1F7").repeated(60));
        QCOMPARE(flags.size() % 4, 0);
    }

    void unique_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QString>("ext"); // "" for none
        QTest::addColumn<QString>("except");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free") << QStringList{} << QStringList{} << "Notes" << "md" << "" << "Notes.md";
        QTest::newRow("case-insensitive") << QStringList{"notes.MD"} << QStringList{} << "Notes" << "md" << ""
                                          << "Notes 2.md";
        QTest::newRow("attachment folder taken") << QStringList{} << QStringList{"Notes.assets"} << "Notes" << "md"
                                                 << "" << "Notes 2.md";
        QTest::newRow("except owns both") << QStringList{"Notes.md"} << QStringList{"Notes.assets"} << "Notes"
                                          << "md" << "Notes.md" << "Notes.md";
        QTest::newRow("except is another page") << QStringList{"Other.md", "Notes.md"} << QStringList{} << "Notes"
                                                << "md" << "Other.md" << "Notes 2.md";
        QTest::newRow("folders") << QStringList{} << QStringList{"Work", "Work 2"} << "Work" << "" << ""
                                 << "Work 3";
        QTest::newRow("hidden entries count") << QStringList{".Plan"} << QStringList{} << ".Plan" << "" << ""
                                              << ".Plan 2";
        QTest::newRow("assets rule only for pages") << QStringList{} << QStringList{"Data.assets"} << "Data"
                                                    << "json" << "" << "Data.json";
        QTest::newRow("number before extension") << QStringList{"Meeting.md", "Meeting 2.md"} << QStringList{}
                                                 << "Meeting" << "md" << "" << "Meeting 3.md";
    }

    void unique()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, folders);
        QFETCH(QString, stem);
        QFETCH(QString, ext);
        QFETCH(QString, except);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        for (const QString &f : files)
            put(dir.filePath(f));
        for (const QString &f : folders)
            QVERIFY(QDir(dir.path()).mkdir(f));
        const auto extension = ext.isEmpty() ? std::nullopt : std::optional<QString>(ext);
        const auto exceptUrl = except.isEmpty() ? std::nullopt : std::optional<QString>(dir.filePath(except));
        QCOMPARE(Naming::unique(stem, extension, dir.path(), exceptUrl), dir.filePath(expected));
    }

    // Listed once, then only what it gave out counts besides: nothing made meanwhile is seen, so each name it
    // hands out (and a page's attachment folder) must be taken at once.
    void aFolderListedOnceNamesLikeTheFolderItself()
    {
        QTemporaryDir dir;
        put(dir.filePath("notes.MD"));
        QVERIFY(QDir(dir.path()).mkdir("Plan.assets"));
        Naming::Folder names(dir.path());
        QCOMPARE(names.unique("Notes", QString("md")), dir.filePath("Notes 2.md"));
        QCOMPARE(names.unique("NOTES", QString("md")), dir.filePath("NOTES 3.md"));
        QCOMPARE(names.unique("Plan", QString("md")), dir.filePath("Plan 2.md"));
        QCOMPARE(names.unique("plan 2", QString("assets")), dir.filePath("plan 2 2.assets"));
        QCOMPARE(names.unique("Plan 2", std::nullopt), dir.filePath("Plan 2"));
        QCOMPARE(Naming::Folder("/nonexistent/folder").unique("Notes", QString("md")), QString("/nonexistent/folder/Notes.md"));
    }

    void uniqueInMissingFolder()
    {
        QCOMPARE(Naming::unique("Notes", QString("md"), "/nonexistent/folder"), QString("/nonexistent/folder/Notes.md"));
    }

    void renameTempName()
    {
        static const QRegularExpression form("^\\.rename-[0-9A-F]{8}\\.Plan\\.md$");
        QVERIFY(form.match(SafeWrite::renameTempName("Plan.md")).hasMatch());
        // 16 + 1 + 238 = 255 still fits; one byte more does not.
        QCOMPARE(SafeWrite::renameTempName(QString(238, u'a')).size(), 16 + 1 + 238);
        QCOMPARE(SafeWrite::renameTempName(QString(239, u'a')).size(), 16);
        QCOMPARE(SafeWrite::renameTempName(QString(80, QChar(0x00E9))).size(), 16 + 1 + 80); // 160 bytes
        QCOMPARE(SafeWrite::renameTempName(QString(120, QChar(0x00E9))).size(), 16);         // 240 bytes
    }

    void caseOnlyRename()
    {
        QTemporaryDir dir;
        put(dir.filePath("notes.md"), "page");
        SafeWrite::moveItemUnrecorded(dir.filePath("notes.md"), dir.filePath("Notes.md"));
        QCOMPARE(entries(dir.path()), QStringList{"Notes.md"});
        QCOMPARE(contentOf(dir.filePath("Notes.md")), QByteArray("page"));

        QVERIFY(QDir(dir.path()).mkdir("work"));
        put(dir.filePath("work/p.md"));
        SafeWrite::moveItemUnrecorded(dir.filePath("work"), dir.filePath("Work"));
        QCOMPARE(entries(dir.filePath("Work")), QStringList{"p.md"});
    }

    // On a case-sensitive file system both spellings can exist; the other one is never replaced
    // and the item goes back to its old name.
    void caseOnlyRenameOntoAnExistingItem()
    {
        QTemporaryDir dir;
        put(dir.filePath("notes.md"), "mine");
        put(dir.filePath("Notes.md"), "theirs");
        try {
            SafeWrite::moveItemUnrecorded(dir.filePath("notes.md"), dir.filePath("Notes.md"));
            QFAIL("the move should have failed");
        } catch (const FileError &error) {
            QCOMPARE(error.errorNumber(), EEXIST);
        }
        QCOMPARE(entries(dir.path()), (QStringList{"Notes.md", "notes.md"}));
        QCOMPARE(contentOf(dir.filePath("notes.md")), QByteArray("mine"));
        QCOMPARE(contentOf(dir.filePath("Notes.md")), QByteArray("theirs"));
    }

    // A failure in the second step of a case-only rename leaves a ".rename-" item when moving
    // back fails as well; the next sweep puts it back.
    void interruptedCaseOnlyRenameIsRestoredBySweep()
    {
        struct SecondStepFails : FailingCalls {
            int calls = 0;
            int renameNoReplace(const char *from, const char *to) override
            {
                if (++calls >= 2) {
                    errno = EIO;
                    return -1;
                }
                return FailingCalls::renameNoReplace(from, to);
            }
        } calls;
        QTemporaryDir dir;
        put(dir.filePath("plan.md"), "page");
        {
            FileOps::ScopedCalls guard(calls);
            QVERIFY_THROWS_EXCEPTION(FileError,
                                     SafeWrite::moveItemUnrecorded(dir.filePath("plan.md"), dir.filePath("Plan.md")));
        }
        const QStringList left = entries(dir.path());
        QCOMPARE(left.size(), 1);
        QVERIFY(left.first().startsWith(".rename-") && left.first().endsWith(".Plan.md"));

        QCOMPARE(SafeWrite::sweepTemporaries(dir.path(), later(0)), 0); // too young
        QCOMPARE(SafeWrite::sweepTemporaries(dir.path(), later(61)), 1);
        QCOMPARE(entries(dir.path()), QStringList{"Plan.md"});
        QCOMPARE(contentOf(dir.filePath("Plan.md")), QByteArray("page"));
    }

    void moveRefusesToReplace()
    {
        QTemporaryDir dir;
        put(dir.filePath("a.md"), "a");
        put(dir.filePath("Other/a.md"), "other");
        QVERIFY_THROWS_EXCEPTION(FileError, SafeWrite::moveItemUnrecorded(dir.filePath("a.md"), dir.filePath("Other/a.md")));
        QCOMPARE(contentOf(dir.filePath("Other/a.md")), QByteArray("other"));
        QCOMPARE(contentOf(dir.filePath("a.md")), QByteArray("a"));
        SafeWrite::moveItemUnrecorded(dir.filePath("a.md"), dir.filePath("Other/b.md"));
        QCOMPARE(entries(dir.filePath("Other")), (QStringList{"a.md", "b.md"}));
    }

    void restoreRename_data()
    {
        QTest::addColumn<QString>("leftover");
        QTest::addColumn<bool>("isFolder");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("restoredAs");
        QTest::newRow("page") << ".rename-1A2B3C4D.Plan.md" << false << QStringList{} << "Plan.md";
        QTest::newRow("page name taken") << ".rename-1A2B3C4D.Plan.md" << false << QStringList{"plan.md"}
                                         << "Plan 2.md";
        QTest::newRow("attachment folder taken") << ".rename-1A2B3C4D.Plan.md" << false
                                                 << QStringList{"Plan.assets/"} << "Plan 2.md";
        QTest::newRow("no name") << ".rename-1A2B3C4D" << false << QStringList{} << "Recovered page.md";
        QTest::newRow("no name, folder") << ".rename-1A2B3C4D" << true << QStringList{} << "Recovered folder";
        QTest::newRow("hidden name") << ".rename-1A2B3C4D..section.yml" << false << QStringList{}
                                     << "Recovered page.md";
        QTest::newRow("folder") << ".rename-1A2B3C4D.Work" << true << QStringList{"Work/"} << "Work 2";
        QTest::newRow("nothing after the dot") << ".rename-1A2B3C4D." << false << QStringList{}
                                               << "Recovered page.md";
    }

    void restoreRename()
    {
        QFETCH(QString, leftover);
        QFETCH(bool, isFolder);
        QFETCH(QStringList, existing);
        QFETCH(QString, restoredAs);
        QTemporaryDir dir;
        for (const QString &e : existing) {
            if (e.endsWith('/'))
                QVERIFY(QDir(dir.path()).mkdir(e.chopped(1)));
            else
                put(dir.filePath(e), "existing");
        }
        if (isFolder) {
            QVERIFY(QDir(dir.path()).mkdir(leftover));
            put(dir.filePath(leftover + "/inside.md"), "inside");
        } else {
            put(dir.filePath(leftover), "restored");
        }
        QVERIFY(SafeWrite::restoreRename(dir.filePath(leftover)));
        QVERIFY(!QFileInfo::exists(dir.filePath(leftover)));
        if (isFolder)
            QCOMPARE(contentOf(dir.filePath(restoredAs + "/inside.md")), QByteArray("inside"));
        else
            QCOMPARE(contentOf(dir.filePath(restoredAs)), QByteArray("restored"));
        for (const QString &e : existing)
            if (!e.endsWith('/'))
                QCOMPARE(contentOf(dir.filePath(e)), QByteArray("existing"));
        QVERIFY(!SafeWrite::restoreRename(dir.filePath(leftover)));
    }

    void sweepRemovesOnlyOldLeftovers()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        put(root + "/Work/.Notes.md.1F3A09BC.tmp");
        put(root + "/Work/notes.tmp", "a user's file");
        put(root + "/Work/Notes.md", "page");
        put(root + "/.velt/.library.yml.0A0B0C0D.tmp");
        put(root + "/Work/.creating-4E9D2C1A-0000-4000-8000-000000000000/.section.yml");
        QVERIFY(QDir().mkpath(root + "/Work/.cache.tmp/inner"));
        put(root + "/Work/.cache.tmp/inner/.old.md.12345678.tmp");
        // Nothing inside leftover folders is looked at.
        put(root + "/.rename-AAAAAAAA.Home/.x.md.12345678.tmp");

        QCOMPARE(SafeWrite::sweepTemporaries(root, later(30)), 0);
        QCOMPARE(entries(root + "/Work").size(), 5);

        QCOMPARE(SafeWrite::sweepTemporaries(root, later(61)), 5);
        QCOMPARE(entries(root + "/Work"), (QStringList{".cache.tmp", "Notes.md", "notes.tmp"}));
        QCOMPARE(entries(root + "/Work/.cache.tmp/inner"), QStringList{});
        QCOMPARE(entries(root + "/.velt"), QStringList{});
        QCOMPARE(entries(root + "/Home"), QStringList{".x.md.12345678.tmp"});
        // Once restored, the folder is an ordinary one and the next sweep looks inside.
        QCOMPARE(SafeWrite::sweepTemporaries(root, later(61)), 1);
        QCOMPARE(SafeWrite::sweepTemporaries(root, later(61)), 0);
    }

    void sweepOfMissingRoot() { QCOMPARE(SafeWrite::sweepTemporaries("/nonexistent/library"), 0); }
};

QTEST_GUILESS_MAIN(TestNaming)
#include "tst_naming.moc"
