// A page keeps its identity when git puts its file back: git removes a file and writes it anew, and the
// same path coming back with the same id (or, for a file without one, within the same burst of events) is an
// edit of the same page made elsewhere, which keeps its id, its place and its open editor. A file that comes
// back with another id is another page. Real git in a repository made in the library folder.
#include "Support/ModelFixture.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

const QString kMonday = QStringLiteral("Work/Meetings/Monday.md");

struct Small : SmallLibrary {
    Small() : SmallLibrary(QStringLiteral("Monday notes\n"), QStringLiteral("Tuesday notes\n")) {}
};

// The library as a git repository, with the model over it; the data folder is no part of the history.
struct GitRoad : ModelFixture<Small> {
    QString error; // git's own words when a command failed

    bool git(const QStringList &arguments)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Nothing of the machine's or the user's settings reaches the repository.
        environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
        environment.insert(QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("/dev/null"));
        for (const char *who : {"AUTHOR", "COMMITTER"}) {
            environment.insert(QStringLiteral("GIT_%1_NAME").arg(who), QStringLiteral("Test"));
            environment.insert(QStringLiteral("GIT_%1_EMAIL").arg(who), QStringLiteral("test@example.org"));
        }
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(lib.root);
        process.start(QStringLiteral("git"), arguments);
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            error = arguments.join(u' ') + QStringLiteral(": ") + QString::fromUtf8(process.readAllStandardError());
            return false;
        }
        return true;
    }
    bool commitAll(const QString &message) { return git({"add", "-A"}) && git({"commit", "-q", "-m", message}); }
    bool makeRepository()
    {
        LibraryFixture::write(lib.root + "/.gitignore", ".velt/\n");
        return git({"init", "-q", "-b", "main"}) && commitAll(QStringLiteral("The library"));
    }
    // A branch "other" on which Monday's file has `before` replaced by `after`; the library is back on main.
    bool branchWithMonday(const QByteArray &before, const QByteArray &after)
    {
        if (!git({"checkout", "-q", "-b", "other"}))
            return false;
        QByteArray text = LibraryFixture::read(lib.p1);
        text.replace(before, after);
        LibraryFixture::write(lib.p1, text);
        return commitAll(QStringLiteral("Monday on the other branch")) && git({"checkout", "-q", "main"});
    }

    // What git changed reaches the model as the watcher hands it over, and the burst settles.
    void outsideChange(const QStringList &paths = {})
    {
        model.library().filesChanged(paths.isEmpty() ? QStringList{lib.p1} : paths);
        clock.advance(150ms);
    }
    void typeAndSave(const QString &body)
    {
        page.postChange(body);
        clock.advance(600ms);
    }
    PageInfo info(const QString &id) const { return model.library().snapshot().pagesByID.value(id); }
};

} // namespace

class TestPageIdentity : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("git")).isEmpty())
            QSKIP("git is not installed (scripts/deps installs it).");
    }

    // The open page through each way git puts its file back: the model follows the file as an edit made
    // elsewhere, with the page's id, place and open editor kept, and typing goes on into the same file.
    void gitPuttingBackTheOpenPageIsAnEditOfThatPage_data()
    {
        QTest::addColumn<QStringList>("steps"); // git commands, each followed by the settled burst
        QTest::addColumn<QStringList>("bodies"); // the page's body after each
        QTest::newRow("checkout -- page") << QStringList{"checkout -- " + kMonday} << QStringList{"Monday notes\n"};
        QTest::newRow("checkout a branch and back")
            << QStringList{"checkout -q other", "checkout -q main"}
            << QStringList{"Monday on the other branch\n", "Typed and saved\n"};
        QTest::newRow("stash and stash pop")
            << QStringList{"stash -q", "stash pop -q"} << QStringList{"Monday notes\n", "Typed and saved\n"};
    }
    void gitPuttingBackTheOpenPageIsAnEditOfThatPage()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, bodies);
        GitRoad r;
        QVERIFY2(r.makeRepository(), qPrintable(r.error));
        QVERIFY2(r.branchWithMonday("Monday notes\n", "Monday on the other branch\n"), qPrintable(r.error));
        r.model.library().reload();

        r.model.editor().openPageByID("p1");
        r.typeAndSave("Typed and saved\n");
        QCOMPARE(bodyOf(r.lib.p1), QString("Typed and saved\n"));
        if (steps.first().startsWith("checkout -q"))
            QVERIFY(r.commitAll("Typed"));
        const PageInfo before = r.info("p1");

        for (qsizetype i = 0; i < steps.size(); ++i) {
            QVERIFY2(r.git(steps[i].split(u' ')), qPrintable(r.error));
            QCOMPARE(bodyOf(r.lib.p1), bodies[i]);
            r.page.calls.clear();
            r.outsideChange();
            QCOMPARE(r.model.editor().openPage()->id, QString("p1"));
            QCOMPARE(r.model.editor().openPage()->doc.body, bodies[i]);
            QCOMPARE(r.model.selection().selectedPageID(), std::optional<QString>("p1"));
            const PageInfo now = r.info("p1");
            QCOMPARE(now.url, before.url);
            QCOMPARE(now.sectionID, before.sectionID);
            QCOMPARE(now.order, before.order);
            QCOMPARE(r.model.library().snapshot().pagesByID.size(), 2);
            // Taken in as an edit of the page the editor holds: no fresh page, no undo step of its own.
            QCOMPARE(r.page.count(kSetContent), 1);
            QCOMPARE(r.contentShown(), bodies[i]);
            QCOMPARE(r.page.lastArguments(kSetContent).value("fresh"), QVariant(false));
            QCOMPARE(r.page.lastArguments(kSetContent).value("undoable"), QVariant(false));
            QVERIFY(!r.model.messages().statusMessage());
        }
        r.typeAndSave(bodies.last() + "Typed after git\n");
        QCOMPARE(bodyOf(r.lib.p1), bodies.last() + "Typed after git\n");
        QVERIFY(LibraryFixture::read(r.lib.p1).contains("\nid: p1\n"));
    }

    // A file committed before the library gave it an id comes back without one. Within the same burst it
    // is the page that was there: its id, title, creation time and place in its section are written back
    // into it. In a later burst the page had already gone, and the file is adopted as a new page.
    void aFileThatComesBackWithoutAnIdKeepsThePageThatWasThere_data()
    {
        QTest::addColumn<bool>("sameBurst");
        QTest::addColumn<bool>("gitFiles"); // the burst also holds git's own files: the whole library is read
        QTest::newRow("put back in the same burst") << true << false;
        QTest::newRow("with git's files in the burst") << true << true;
        QTest::newRow("put back after the page had gone") << false << false;
    }
    void aFileThatComesBackWithoutAnIdKeepsThePageThatWasThere()
    {
        QFETCH(bool, sameBurst);
        QFETCH(bool, gitFiles);
        GitRoad r;
        LibraryFixture::write(r.lib.p1, "Monday notes\n");
        QVERIFY2(r.makeRepository(), qPrintable(r.error));
        // The library adopts the file, and the page is moved under Tuesday, last in the section.
        r.model.library().reload();
        QVERIFY(!r.model.library().snapshot().pagesByID.contains("p1"));
        QString adopted;
        for (const PageInfo &page : r.model.library().snapshot().pagesByID)
            if (page.url == r.lib.p1)
                adopted = page.id;
        QVERIFY(!adopted.isEmpty());
        QByteArray text = LibraryFixture::read(r.lib.p1);
        text.replace("\n---\n", "\norder: 7\nparent: p2\n---\n");
        LibraryFixture::write(r.lib.p1, text);
        r.model.library().reload();
        r.model.editor().openPageByID(adopted);
        r.typeAndSave("Typed and saved\n");
        const PageInfo before = r.info(adopted);
        QCOMPARE(before.order, std::optional<qint64>(7));
        QCOMPARE(before.parentID, std::optional<QString>("p2"));

        if (!sameBurst) {
            QVERIFY(QFile::remove(r.lib.p1));
            r.outsideChange();
            QTRY_VERIFY(!r.model.editor().openPage());
        }
        QVERIFY2(r.git({"checkout", "--", kMonday}), qPrintable(r.error));
        QCOMPARE(LibraryFixture::read(r.lib.p1), QByteArray("Monday notes\n"));
        r.outsideChange(gitFiles ? QStringList{r.lib.p1, r.lib.root + "/.git/index"} : QStringList{});

        const LibrarySnapshot &library = r.model.library().snapshot();
        QCOMPARE(library.pagesByID.size(), 2);
        const PageDocument onDisk = r.model.library().store().readPage(r.lib.p1);
        QCOMPARE(onDisk.body, QString("Monday notes\n"));
        if (!sameBurst) {
            QVERIFY(!library.pagesByID.contains(adopted));
            QVERIFY(!onDisk.meta.raw(u"order"));
            return;
        }
        const PageInfo now = r.info(adopted);
        QCOMPARE(now.url, before.url);
        QCOMPARE(now.title, before.title);
        QCOMPARE(now.created, before.created);
        QCOMPARE(now.order, before.order);
        QCOMPARE(now.parentID, before.parentID);
        QCOMPARE(onDisk.meta.value(u"id"), std::optional<QString>(adopted));
        QCOMPARE(r.model.editor().openPage()->id, adopted);
        QCOMPARE(r.contentShown(), QString("Monday notes\n"));
        QCOMPARE(r.page.lastArguments(kSetContent).value("fresh"), QVariant(false));
        QVERIFY(!r.model.messages().statusMessage());
        // The library's repair of the file is its own write: its echo changes nothing.
        const int version = r.model.library().version();
        r.outsideChange();
        QCOMPARE(r.model.library().version(), version);
    }

    // The same path with another id in its front matter is another page: the open one has gone.
    void aFileThatComesBackWithAnotherIdIsAnotherPage()
    {
        GitRoad r;
        QVERIFY2(r.makeRepository(), qPrintable(r.error));
        QVERIFY2(r.branchWithMonday("id: p1\n", "id: p9\n"), qPrintable(r.error));
        r.model.library().reload();
        r.model.editor().openPageByID("p1");

        QVERIFY(r.git({"checkout", "-q", "other"}));
        r.outsideChange();
        QVERIFY(!r.model.library().snapshot().pagesByID.contains("p1"));
        QCOMPARE(r.info("p9").url, r.lib.p1);
        QTRY_VERIFY(!r.model.editor().openPage());
        QCOMPARE(r.model.messages().statusMessage(),
                 std::optional<QString>("“Monday” was deleted or moved in another app, so it's no longer open."));
    }
};

QTEST_GUILESS_MAIN(TestPageIdentity)
#include "tst_pageidentity.moc"
