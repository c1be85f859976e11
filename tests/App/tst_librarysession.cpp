// Loading a library that another program made, without ever holding up the window: the library is
// listed as soon as it is read, its pages' header repairs are written afterwards with the status line
// counting them, those writes never count as outside changes, and outside changes are scanned off the
// main thread.
#include "App/LibrarySession.h"
#include "App/Messages.h"
#include "Platform/Clock.h"
#include "Storage/LibraryStore.h"
#include "Support/PageFiles.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace PageFiles;
using namespace std::chrono_literals;

namespace {

// A folder of pages without front matter, in `sections` sections of `perSection` pages.
QStringList foreignPages(const QString &root, int sections, int perSection)
{
    QStringList pages;
    for (int s = 0; s < sections; ++s)
        for (int p = 0; p < perSection; ++p) {
            const QString path = root + QStringLiteral("/Notes/Topic %1/Page %2.md").arg(s).arg(p);
            put(path, "Plain text of page " + QByteArray::number(p) + "\n");
            pages.append(path);
        }
    return pages;
}

QString idOnDisk(const QString &path)
{
    return PageDocument::parse(QString::fromUtf8(get(path))).id().value_or(QString());
}

struct Session {
    QTemporaryDir dir;
    QString root = dir.path() + QStringLiteral("/Library");
    Messages messages;
    ManualClock clock;
    std::unique_ptr<LibrarySession> library;

    void open() { library = std::make_unique<LibrarySession>(root, messages, clock); }
};

} // namespace

class TestLibrarySession : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aForeignLibraryIsListedBeforeItsRepairsAreWrittenAndTheStatusLineCountsThem()
    {
        Session s;
        const QStringList pages = foreignPages(s.root, 3, 4);
        s.open();
        QStringList events;
        QStringList statusLines;
        QObject::connect(s.library.get(), &LibrarySession::listed, [&](int count) {
            events << QStringLiteral("listed %1").arg(count);
        });
        QObject::connect(s.library.get(), &LibrarySession::adoptionFinished, [&](int repaired) {
            events << QStringLiteral("adopted %1").arg(repaired);
        });
        QObject::connect(&s.messages, &Messages::statusMessageChanged,
                         [&] { statusLines << s.messages.statusMessage().value_or(QString()); });
        QSignalSpy finished(s.library.get(), &LibrarySession::adoptionFinished);
        s.library->reloadInBackground();
        QVERIFY(finished.wait());

        QCOMPARE(events, (QStringList{"listed 12", "adopted 12"}));
        QVERIFY(statusLines.contains(QStringLiteral("Preparing 12 of 12 pages\u2026")));
        QVERIFY(!s.messages.statusMessage());
        // The ids listed are the ids written.
        for (const QString &path : pages) {
            const QString id = idOnDisk(path);
            QVERIFY(!id.isEmpty());
            QVERIFY(s.library->snapshot().pagesByID.contains(id));
            QCOMPARE(s.library->snapshot().pagesByID.value(id).url, path);
        }
    }

    // The watcher's echo of the repairs arrives while, or just after, they are written: it must neither
    // cancel the load nor start a reload.
    void theRepairsOfALoadAreNotTakenForOutsideChanges()
    {
        Session s;
        const QStringList pages = foreignPages(s.root, 2, 3);
        s.open();
        QSignalSpy outside(s.library.get(), &LibrarySession::externalPathsChanged);
        QSignalSpy finished(s.library.get(), &LibrarySession::adoptionFinished);
        s.library->reloadInBackground();
        QVERIFY(finished.wait());
        s.library->filesChanged(pages);
        QCOMPARE(outside.count(), 0);

        // Another program's later edit of one of them still counts.
        put(pages[1], "---\ntitle: Edited elsewhere\n---\n\nNew\n");
        s.library->filesChanged({pages[1]});
        QCOMPARE(outside.count(), 1);
    }

    void anOutsideChangeIsScannedOffTheMainThreadAndAppliedWhenReady()
    {
        Session s;
        const QStringList pages = foreignPages(s.root, 2, 2);
        s.open();
        QSignalSpy finished(s.library.get(), &LibrarySession::adoptionFinished);
        s.library->reloadInBackground();
        QVERIFY(finished.wait());
        const QString id = idOnDisk(pages[0]);

        QByteArray text = get(pages[0]);
        text.replace("title: Page 0", "title: Renamed elsewhere");
        put(pages[0], text);
        QSignalSpy applied(s.library.get(), &LibrarySession::outsideChangeApplied);
        int followed = 0;
        QObject::connect(s.library.get(), &LibrarySession::outsideChangesSettled, [&](quint64 generation) {
            QVERIFY(s.library->finishOutsideReload(generation, nullptr, [&] {
                QCOMPARE(s.library->snapshot().pagesByID.value(id).title, QStringLiteral("Renamed elsewhere"));
                ++followed;
            }));
        });
        s.library->filesChanged({pages[0]});
        s.clock.advance(150ms);
        QVERIFY(applied.wait());
        QCOMPARE(followed, 1);
    }

    // A newer burst replaces the reload of an older one still scanning: only the newer one lands.
    void aNewerBurstReplacesAnOutsideReloadStillScanning()
    {
        Session s;
        const QStringList pages = foreignPages(s.root, 1, 2);
        s.open();
        s.library->loadNow();
        QList<quint64> settled;
        QObject::connect(s.library.get(), &LibrarySession::outsideChangesSettled,
                         [&](quint64 generation) { settled << generation; });
        QSignalSpy applied(s.library.get(), &LibrarySession::outsideChangeApplied);
        int followed = 0;
        put(pages[0], "First edit elsewhere\n");
        s.library->filesChanged({pages[0]});
        s.clock.advance(150ms);
        QCOMPARE(settled.size(), 1);
        QVERIFY(s.library->finishOutsideReload(settled[0], nullptr, [&] { ++followed; }));
        put(pages[1], "Second edit elsewhere\n");
        s.library->filesChanged({pages[1]});
        s.clock.advance(150ms);
        QCOMPARE(settled.size(), 2);
        QVERIFY(!s.library->finishOutsideReload(settled[0]));
        QVERIFY(s.library->finishOutsideReload(settled[1], nullptr, [&] { followed += 10; }));
        QVERIFY(applied.wait());
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(applied.count(), 1);
        QCOMPARE(followed, 10);
    }
};

QTEST_GUILESS_MAIN(TestLibrarySession)
#include "tst_librarysession.moc"
