/*
 * Checks how the notes tour picks a page, finds a company name and moves between its stages, using
 * a small library in a temporary folder and fake peers. A test fills a TourLibrary, which writes
 * page bodies to disk and lists the pages in a LibrarySnapshot; picking needs both, so files must
 * be in place before the call. The stage tests give NotesTour lambdas that append to a list, and
 * compare that list to show which calls were made and in what order.
 */
#include "AI/Onboarding/NotesTour.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// A small library on disk: notebooks of sections of pages, each page a file holding its body.
struct TourLibrary {
    // Removed with the struct, so the page files last only as long as the test's library.
    QTemporaryDir dir;
    LibrarySnapshot snapshot;
    // A fixed start time keeps the page order dependent on `minutes` alone, not on when the test
    // runs.
    QDateTime base = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);

    // Finds or creates a notebook. `aiPrivate` counts only on creation: a later call with another
    // value returns the existing notebook unchanged. The reference points into
    // `snapshot.notebooks`, so don't keep it across a call that may append another notebook.
    NotebookInfo &notebook(const QString &id, bool aiPrivate = false)
    {
        for (NotebookInfo &existing : snapshot.notebooks) {
            if (existing.id == id)
                return existing;
        }
        NotebookInfo made;
        made.id = id;
        made.title = id;
        made.url = dir.filePath(id);
        if (aiPrivate)
            made.meta = FolderMeta::parse(u"claude_private: true\n");
        snapshot.notebooks.append(made);
        return snapshot.notebooks.last();
    }

    // `minutes` after the base time; a null body leaves no file behind the page.
    PageInfo page(const QString &notebookID, const QString &section, const QString &title, const QString &body,
                  int minutes, bool aiPrivate = false)
    {
        NotebookInfo &owner = notebook(notebookID, aiPrivate);
        // Sections are matched by title within this one notebook, so repeated calls with the same
        // section add pages to it instead of making a twin.
        SectionInfo *into = nullptr;
        for (ContainerChild &child : owner.children) {
            if (child.section() && child.section()->title == section)
                into = child.section();
        }
        if (!into) {
            SectionInfo made;
            made.id = notebookID + QLatin1Char('/') + section;
            made.title = section;
            made.url = owner.url + QLatin1Char('/') + section;
            made.notebookID = notebookID;
            // The list holds a copy of `made`, so the pointer is taken from the stored child;
            // pages added to `made` after this would be lost.
            owner.children.append(ContainerChild(made));
            into = owner.children.last().section();
        }
        // Runs even for a null body, so a test can write the page's file itself afterwards.
        QDir().mkpath(into->url);
        PageInfo info;
        // The id leaves out the section, so two pages with one title in the same notebook would
        // share an id even though their files differ. "Kickoff" in "other" is "other/Kickoff"
        // whatever its section.
        info.id = notebookID + QLatin1Char('/') + title;
        info.title = title;
        info.url = into->url + QLatin1Char('/') + title + QStringLiteral(".md");
        info.modified = base.addSecs(60 * minutes);
        info.sectionID = into->id;
        // Null and empty differ here: an empty but non-null body still creates a file with nothing
        // in it.
        if (!body.isNull()) {
            QFile file(info.url);
            if (file.open(QIODevice::WriteOnly))
                file.write(body.toUtf8());
        }
        into->pages.append(info);
        // Rebuilt after each added page, so the snapshot is ready to use without a separate final
        // step.
        snapshot.rebuildLookups();
        return info;
    }

    // Runs the event loop until the pick ends. After five seconds it returns a text that matches
    // no expected value, so a stuck pick fails the comparison instead of hanging the test. The
    // page is reduced to its id to compare it with an optional string.
    std::optional<QString> pick(const std::optional<QString> &prefer)
    {
        QObject owner;
        QFuture<std::optional<PageInfo>> picked = NotesTour::pickPage(&owner, snapshot, prefer);
        if (!QTest::qWaitFor([&] { return picked.isFinished(); }, 5000))
            return QStringLiteral("(no answer)");
        const std::optional<PageInfo> page = picked.result();
        return page ? std::optional<QString>(page->id) : std::nullopt;
    }

    std::optional<QString> company(const PageInfo &page)
    {
        QObject owner;
        QFuture<std::optional<QString>> found = NotesTour::companyMentioned(&owner, snapshot, page);
        if (!QTest::qWaitFor([&] { return found.isFinished(); }, 5000))
            return QStringLiteral("(no answer)");
        return found.result();
    }
};

using OptText = std::optional<QString>;

} // namespace

class NotesTourTest : public QObject {
    Q_OBJECT
private slots:
    void theNewestMeetingLikePageWinsPreferringTheImportedNotebook_data()
    {
        // Names the branch of the test body that builds the library. "empty" matches no branch, so
        // that library stays without notebooks.
        QTest::addColumn<QString>("library");
        QTest::addColumn<OptText>("prefer");
        QTest::addColumn<OptText>("picked");
        // "mixed": the imported notebook holds an older meeting and a newer plain page; another notebook a
        // newer meeting; a private notebook the newest meeting of all.
        QTest::newRow("the preferred notebook's meeting") << "mixed" << OptText("imported") << OptText("imported/Kickoff");
        // The board meeting at minute 9 is newer but private, so the sync at minute 3 wins over
        // Kickoff at minute 1.
        QTest::newRow("no preference: the newest sendable meeting") << "mixed" << OptText() << OptText("other/Weekly sync");
        // Being a meeting counts for more than the preference: the sync at minute 3 beats the
        // preferred notebook's Groceries at minute 5.
        QTest::newRow("preferred has no meeting: another notebook's meeting")
            << "plainImport" << OptText("imported") << OptText("other/Weekly sync");
        // Without a meeting the preference decides: Groceries (5) beats Bread (1), and the newer
        // Garden (7) is passed over because it is in another notebook.
        QTest::newRow("no meeting anywhere: the preferred notebook's newest")
            << "plain" << OptText("imported") << OptText("imported/Groceries");
        QTest::newRow("no meeting anywhere, no preference: none") << "plain" << OptText() << OptText();
        QTest::newRow("only private meetings: none") << "private" << OptText() << OptText();
        // "Recall" contains "call", and the body "figures" adds no match of its own.
        QTest::newRow("a word inside a longer word counts") << "recall" << OptText() << OptText("other/Recall of Q3");
        QTest::newRow("a word past the first 3,000 characters doesn't") << "late" << OptText() << OptText();
        // Gone is newer, at minute 9, but neither its title nor its missing body matches. Plain
        // wins through its body, since its title says nothing about a meeting.
        QTest::newRow("a page without a file is empty") << "missing" << OptText() << OptText("other/Plain");
        QTest::newRow("an empty library") << "empty" << OptText("imported") << OptText();
    }
    void theNewestMeetingLikePageWinsPreferringTheImportedNotebook()
    {
        QFETCH(QString, library);
        QFETCH(OptText, prefer);
        QFETCH(OptText, picked);
        TourLibrary lib;
        if (library == QLatin1String("mixed")) {
            lib.page("imported", "Notes", "Kickoff", "Agenda: scope", 1);
            lib.page("imported", "Notes", "Groceries", "milk", 5);
            lib.page("other", "Notes", "Weekly sync", "status", 3);
            lib.page("secret", "Notes", "Board meeting", "numbers", 9, true);
        } else if (library == QLatin1String("plainImport")) {
            lib.page("imported", "Notes", "Groceries", "milk", 5);
            lib.page("other", "Notes", "Weekly sync", "status", 3);
        } else if (library == QLatin1String("plain")) {
            lib.page("imported", "Notes", "Bread", "flour", 1);
            lib.page("imported", "Notes", "Groceries", "milk", 5);
            lib.page("other", "Notes", "Garden", "roses", 7);
        } else if (library == QLatin1String("private")) {
            lib.page("secret", "Notes", "Board meeting", "numbers", 9, true);
            lib.page("other", "Notes", "Garden", "roses", 7);
        } else if (library == QLatin1String("recall")) {
            lib.page("other", "Notes", "Recall of Q3", "figures", 1);
        } else if (library == QLatin1String("late")) {
            // 3,000 filler characters and a space put "meeting" at offset 3,001, just out of reach
            // of the prefix.
            lib.page("other", "Notes", "Essay", QString(3000, QLatin1Char('x')) + QStringLiteral(" meeting"), 1);
        } else if (library == QLatin1String("missing")) {
            lib.page("other", "Notes", "Gone", QString(), 9);
            lib.page("other", "Notes", "Plain", "we met with the team", 1);
        }
        QCOMPARE(lib.pick(prefer), picked);
    }

    void pagesModifiedAtTheSameTimeAreOrderedByPath_data()
    {
        QTest::addColumn<bool>("reversed");
        QTest::newRow("a first") << false;
        QTest::newRow("b first") << true;
    }
    void pagesModifiedAtTheSameTimeAreOrderedByPath()
    {
        QFETCH(bool, reversed);
        TourLibrary lib;
        const QStringList titles = reversed ? QStringList{"b call", "a call"} : QStringList{"a call", "b call"};
        // Both pages get minute 1, so time can't decide. Adding them in either order shows that
        // the result doesn't follow insertion order.
        for (const QString &title : titles)
            lib.page("other", "Notes", title, "notes", 1);
        QCOMPARE(lib.pick(std::nullopt), OptText("other/a call"));
    }

    // The word "meeting" sits behind 4 MiB of zero bytes, so a pick would mean that the reader
    // went far beyond its prefix.
    void aBinaryOrHugePageIsReadOnlyAsFarAsItsPrefix()
    {
        TourLibrary lib;
        QByteArray binary(4 * 1024 * 1024, '\0');
        binary.append("meeting");
        // The null body makes the folder but no file; the test then writes raw bytes, which
        // `page()` couldn't do because it encodes text.
        const PageInfo page = lib.page("other", "Notes", "Blob", QString(), 1);
        QFile file(page.url);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(binary);
        // Closing flushes the buffered bytes, so the pick reads the complete file.
        file.close();
        QCOMPARE(lib.pick(std::nullopt), OptText());
        QVERIFY(NotesTour::bodyPrefix(page.url).size() <= NotesTour::bodyChars);
        // A folder where a page file should be reads as empty.
        QCOMPARE(NotesTour::bodyPrefix(lib.dir.path()), QString());
    }

    void theCompanyComesFromTheSectionUnlessItIsGeneric_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("body");
        QTest::addColumn<OptText>("company");
        // The section's surrounding spaces are dropped, and the company in the body is ignored
        // because the section already gives a name.
        QTest::newRow("named section, body unread") << "  Globex  " << "Initech Corp" << OptText("Globex");
        // Two names match in the body, and the first one, Initech Corp, is taken.
        QTest::newRow("generic section") << "Quick Notes" << "we met Initech Corp and Acme Labs" << OptText("Initech Corp");
        QTest::newRow("an import's section") << "From Evernote" << "Umbrella Group called" << OptText("Umbrella Group");
        QTest::newRow("lower case is no company") << "Inbox" << "acme corp" << OptText();
        QTest::newRow("two words and a suffix") << "notes" << "visit Blue Sky Technologies today" << OptText("Blue Sky Technologies");
    }
    void theCompanyComesFromTheSectionUnlessItIsGeneric()
    {
        QFETCH(QString, section);
        QFETCH(QString, body);
        QFETCH(OptText, company);
        TourLibrary lib;
        const PageInfo page = lib.page("other", section, "Call", body, 1);
        QCOMPARE(lib.company(page), company);
    }

    void theSampleTourSendsNothingAndSaysWhenTheSampleCantBeMade()
    {
        QStringList calls;
        std::optional<QString> sample = QStringLiteral("sample");
        NotesTour::Peers peers;
        // Captures `sample` by reference, so resetting it further down makes the same peer report
        // a failure.
        peers.ensureSample = [&] { return QtFuture::makeReadyFuture(sample); };
        peers.showSample = [&](const QString &id) { calls << QStringLiteral("show ") + id; };
        // Recorded so that a page sent to the AI would show up in `calls`; the comparison below
        // expects only the "show" entry.
        peers.pass = [&](const QString &id) {
            calls << QStringLiteral("pass ") + id;
            return QtFuture::makeReadyFuture(true);
        };
        NotesTour tour(peers);
        // Neither future is waited for: the fakes answer at once, so the state checked next must
        // be settled when the calls return.
        tour.prepare(std::nullopt, true);
        QVERIFY(tour.usingSample());
        QCOMPARE(tour.company(), OptText("Acme Corp"));
        tour.accept();
        QCOMPARE(tour.stage(), NotesTour::Stage::clean);
        QCOMPARE(tour.pageID(), sample);
        QCOMPARE(calls, QStringList{"show sample"});

        sample.reset();
        // The same tour is prepared again after reaching `clean`, so this also covers going back
        // to `offer` with a problem text.
        tour.prepare(std::nullopt, true);
        tour.accept();
        QCOMPARE(tour.stage(), NotesTour::Stage::offer);
        QCOMPARE(tour.problem(), OptText("Velt couldn't create the sample page."));
    }

    void aRealPageNeedsASendableNotebookAndAReadyAI_data()
    {
        QTest::addColumn<bool>("isPrivate");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<NotesTour::Stage>("stage");
        QTest::addColumn<OptText>("problem");
        QTest::addColumn<QStringList>("calls");
        // `passes` is true here but has no effect: the empty call list shows that the tour stops
        // before opening the page.
        QTest::newRow("private") << true << true << true << NotesTour::Stage::offer
                                 << OptText("That note is in a private notebook, so Velt won't send it to your AI.") << QStringList{};
        QTest::newRow("not ready") << false << false << true << NotesTour::Stage::offer
                                   << OptText("Connect your AI first, then try again.") << QStringList{};
        QTest::newRow("passed") << false << true << true << NotesTour::Stage::clean << OptText()
                                << QStringList{"open other/Kickoff", "split", "pass other/Kickoff"};
        // The page is opened and the split shown before the AI is asked, so a failed pass leaves
        // those two calls in the list.
        QTest::newRow("failed") << false << true << false << NotesTour::Stage::offer
                                << OptText("Your AI didn't answer just now. Try again in a minute.")
                                << QStringList{"open other/Kickoff", "split", "pass other/Kickoff"};
    }
    void aRealPageNeedsASendableNotebookAndAReadyAI()
    {
        QFETCH(bool, isPrivate);
        QFETCH(bool, ready);
        QFETCH(bool, passes);
        QFETCH(NotesTour::Stage, stage);
        QFETCH(OptText, problem);
        QFETCH(QStringList, calls);
        TourLibrary lib;
        lib.page("other", "Acme", "Kickoff", "agenda", 1);
        QStringList seen;
        NotesTour::Peers peers;
        peers.snapshot = [&] { return lib.snapshot; };
        peers.isPrivate = [&](const QString &) { return isPrivate; };
        peers.ready = [&] { return ready; };
        // No page is open, so `prepare` has to pick one from the snapshot.
        peers.openPageID = [] { return OptText(); };
        peers.openPage = [&](const QString &id) { seen << QStringLiteral("open ") + id; };
        peers.showSplit = [&] { seen << QStringLiteral("split"); };
        peers.pass = [&](const QString &id) {
            seen << QStringLiteral("pass ") + id;
            return QtFuture::makeReadyFuture(passes);
        };
        NotesTour tour(peers);
        QFuture<void> prepared = tour.prepare(std::nullopt, false);
        QVERIFY(QTest::qWaitFor([&] { return prepared.isFinished(); }, 5000));
        // Holds for the "private" row too: the notebook in the snapshot isn't private, only the
        // `isPrivate` peer says so. The page is therefore still picked, and the refusal comes from
        // `accept`.
        QCOMPARE(tour.pageID(), OptText("other/Kickoff"));
        QCOMPARE(tour.company(), OptText("Acme"));
        QFuture<void> accepted = tour.accept();
        QVERIFY(QTest::qWaitFor([&] { return accepted.isFinished(); }, 5000));
        QCOMPARE(tour.stage(), stage);
        QCOMPARE(tour.problem(), problem);
        QCOMPARE(seen, calls);
    }
};

// The Q_OBJECT class is defined in this source file, so its moc output is included below; without
// it the meta-object code is missing at link time.
QTEST_MAIN(NotesTourTest)
#include "tst_notestour.moc"
