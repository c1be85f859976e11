/*
 * Follows a FileJournal as it records writes, moves and trashings, together with the state of a
 * file before and after each write. The writes are carried out for real through SafeWrite inside
 * the callback given to recordWrite(), while moves and trashings are merely noted. A write that
 * throws must pass its exception on and leave the journal as it was.
 */
#include "Platform/FileStamp.h"
#include "Storage/FileJournal.h"
#include "Storage/SafeWrite.h"
#include "Support/FailingCalls.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

class TestFileJournal : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stateOfAFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("p.md");
        const FileJournal::State missing = FileJournal::State::of(path);
        // A missing file has neither content nor date, which sets it apart from the empty file
        // below, whose content is present but has no bytes.
        QVERIFY(!missing.data && !missing.modifiedNanoseconds);

        SafeWrite::write(QByteArray(), path);
        const FileJournal::State empty = FileJournal::State::of(path);
        QVERIFY(empty.data);
        QCOMPARE(*empty.data, QByteArray());
        QCOMPARE(empty.modifiedNanoseconds, FileStamp::of(path)->mtimeNanoseconds);

        // A folder has a date but no readable content.
        const FileJournal::State folder = FileJournal::State::of(dir.path());
        QVERIFY(!folder.data && folder.modifiedNanoseconds);
    }

    void recordsInOrderWithBeforeAndAfter()
    {
        QTemporaryDir dir;
        const QString page = dir.filePath("Notes.md");
        FileJournal journal;
        QVERIFY(journal.isEmpty());

        journal.recordWrite(page, [&] { SafeWrite::write(QByteArray("one"), page); });
        journal.recordWrite(page, [&] { SafeWrite::write(QByteArray("two"), page); });
        // Nothing is moved on disk here; the call just notes the two paths. The target is given
        // with "Work/.." to check that the journal stores it cleaned, as Renamed.md directly in
        // the folder.
        journal.recordMove(page, dir.filePath("Work/../Renamed.md"));
        journal.recordTrash(dir.filePath("Renamed.md"), dir.filePath(".velt/Trash/Renamed.md"));

        const auto &entries = journal.entries();
        QCOMPARE(entries.size(), size_t(4));
        const auto &created = std::get<FileJournal::Write>(entries[0]);
        QCOMPARE(created.url, page);
        // Before the first write the page did not exist, so its earlier state holds no content.
        QVERIFY(!created.before.data);
        QCOMPARE(created.after.data, std::optional<QByteArray>("one"));
        const auto &replaced = std::get<FileJournal::Write>(entries[1]);
        // Nothing touched the page between the two writes, so the state after the first, content
        // and date alike, is the state before the second.
        QCOMPARE(replaced.before, created.after);
        QCOMPARE(replaced.after.data, std::optional<QByteArray>("two"));
        QVERIFY(replaced.after.modifiedNanoseconds);
        QCOMPARE(std::get<FileJournal::Move>(entries[2]).to, dir.filePath("Renamed.md"));
        QCOMPARE(std::get<FileJournal::Trash>(entries[3]).to, dir.filePath(".velt/Trash/Renamed.md"));
    }

    void failedWriteRecordsNothing()
    {
        QTemporaryDir dir;
        const QString page = dir.filePath("Notes.md");
        FailingCalls calls;
        calls.writeError = ENOSPC;
        // Declared after calls, so it is destroyed first and calls outlives it.
        FileOps::ScopedCalls guard(calls);
        FileJournal journal;
        QVERIFY_THROWS_EXCEPTION(SafeWrite::Failure,
                                 journal.recordWrite(page, [&] { SafeWrite::write(QByteArray("x"), page); }));
        QVERIFY(journal.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestFileJournal)
#include "tst_filejournal.moc"
