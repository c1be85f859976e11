/*
 * Checks how SafeWrite puts files on disk: single writes, batches committed together, files
 * written now and synced later, and a replacement that gives way if the file changed meanwhile.
 * The tests work in temporary folders and compare content, permission bits and folder listings,
 * where a leftover temporary file would show. To provoke errors or record the order of calls, a
 * test passes its own FileOps::Calls to a ScopedCalls guard before it calls SafeWrite. That object
 * is declared before the guard, so it outlives it.
 */
#include "Platform/Clock.h"
#include "Storage/SafeWrite.h"
#include "Support/FailingCalls.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <functional>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Writes straight through QFile, so preparing a file neither meets the injected errors nor enters
// a journal. An existing file is truncated and keeps its inode. A failed QVERIFY leaves only this
// helper; the calling test runs on, marked as failed.
void put(const QString &path, const QByteArray &content)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}
// The marker tells an absent file from an empty one, which reads as an empty array.
QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
// The mask keeps the set-ID and sticky bits beside the nine permission bits. A failed stat gives
// 0, which no test expects as a mode.
mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}
// Hidden entries must be listed because the temporary files' names begin with a dot. Sorting by
// name lets the result be compared with a fixed list.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}
// Records the order of file syncs and renames; the sync of the temporary file for `failingSyncOf` fails.
// A batch syncs from several threads, so the record is guarded.
class RecordingCalls : public FileOps::Calls {
public:
    // Written under m_lock; the tests read it without the lock, so only between their calls into
    // SafeWrite.
    QStringList journal;
    QString failingSyncOf;

    int fsync(int fd) override
    {
        {
            // The lock covers only the entry, so threads can still sync side by side. The entry is
            // made before the failure check, so a sync that is made to fail is recorded too.
            QMutexLocker locker(&m_lock);
            journal << QStringLiteral("sync");
        }
        // The temporary file is named after its target: ".second.md.<id>.tmp".
        const QString name = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd))).fileName();
        if (!failingSyncOf.isEmpty() && name.startsWith(u'.' + failingSyncOf + u'.')) {
            // The error has to be one that counts as a failure: with EINVAL the write would go
            // through, as syncNotSupportedIsNotAFailure() shows.
            errno = EIO;
            return -1;
        }
        return Calls::fsync(fd);
    }
    int rename(const char *from, const char *to) override
    {
        // Held across the real rename too, so the journal's order is the order in which the
        // renames took place.
        QMutexLocker locker(&m_lock);
        journal << QStringLiteral("rename ") + QFileInfo(QFile::decodeName(to)).fileName();
        return Calls::rename(from, to);
    }

private:
    QMutex m_lock;
};
} // namespace

class TestSafeWrite : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writesNewFileAndMissingFolders()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath("Work/Plans/Notes.md");
        // The umask can only be read by setting it, so it is put back at once.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        SafeWrite::write(QStringLiteral("caf\u00e9\n"), target);
        QCOMPARE(contentOf(target), QByteArray("caf\xc3\xa9\n")); // UTF-8, no byte-order mark
        // A new file gets 0644 less the umask: 0644 under a umask of 022, 0600 under 077.
        QCOMPARE(modeOf(target), mode_t(0644 & ~mask));
        QCOMPARE(entries(dir.filePath("Work/Plans")), QStringList{"Notes.md"});
    }

    void replacesAndKeepsPermissionBits_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("private") << 0600;
        QTest::newRow("group writable") << 0664;
        QTest::newRow("executable") << 0755;
    }

    void replacesAndKeepsPermissionBits()
    {
        QFETCH(int, mode);
        QTemporaryDir dir;
        const QString target = dir.filePath("Notes.md");
        // The old text is longer than the new one, so writing over it without truncating would
        // leave its tail behind.
        put(target, "old content that is longer");
        QVERIFY(::chmod(QFile::encodeName(target).constData(), mode_t(mode)) == 0);
        SafeWrite::write(QByteArray("new"), target);
        QCOMPARE(contentOf(target), QByteArray("new"));
        QCOMPARE(modeOf(target), mode_t(mode));

        // Empty content is a valid save: the file stays and becomes empty.
        SafeWrite::write(QByteArray(), target);
        QCOMPARE(contentOf(target), QByteArray());
        QCOMPARE(entries(dir.path()), QStringList{"Notes.md"});
    }

    // A root process (or one with the right to) saving someone's page leaves it theirs.
    void keepsTheOwner()
    {
        if (::geteuid() != 0)
            QSKIP("only a privileged process can write a file that another user owns");
        QTemporaryDir dir;
        const QString target = dir.filePath("Notes.md");
        put(target, "old");
        QVERIFY(::chown(QFile::encodeName(target).constData(), 4321, 4321) == 0);
        // Set after the chown, because changing the owner can clear set-ID bits, and 02640
        // contains one.
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 02640) == 0);
        SafeWrite::write(QByteArray("new"), target);
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(target).constData(), &st) == 0);
        QCOMPARE(st.st_uid, uid_t(4321));
        QCOMPARE(st.st_gid, gid_t(4321));
        QCOMPARE(st.st_mode & 07777, mode_t(02640));
    }

    void writesThroughASymbolicLink()
    {
        QTemporaryDir dir;
        const QString real = dir.filePath("Elsewhere/Real.md");
        put(real, "old");
        QVERIFY(::chmod(QFile::encodeName(real).constData(), 0640) == 0);
        const QString link = dir.filePath("Library/Linked.md");
        QVERIFY(QDir().mkpath(dir.filePath("Library")));
        // A relative link is resolved from the folder that holds it, here Library, not from the
        // current folder.
        QVERIFY(QFile::link("../Elsewhere/Real.md", link));

        SafeWrite::write(QByteArray("new"), link);
        // A rename onto the link's own path would have turned it into a plain file and left
        // Real.md with the old text.
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(contentOf(real), QByteArray("new"));
        QCOMPARE(modeOf(real), mode_t(0640));
        QCOMPARE(entries(dir.filePath("Library")), QStringList{"Linked.md"});
        QCOMPARE(entries(dir.filePath("Elsewhere")), QStringList{"Real.md"});
    }

    void retriesInterruptedAndShortWrites()
    {
        FailingCalls calls;
        calls.interruptedWrites = 2;
        FileOps::ScopedCalls guard(calls);
        QTemporaryDir dir;
        const QByteArray data("0123456789abcdefghij");
        SafeWrite::write(data, dir.filePath("p.md"));
        QCOMPARE(contentOf(dir.filePath("p.md")), data);
        // The 20 bytes take six full pieces and one of 2 bytes, so 7 calls, and with the two
        // interrupted ones 9.
        QCOMPARE(calls.writeCalls, 2 + 7); // two interruptions, then 3-byte pieces
    }

    void failureLeavesTargetAndNoTemporary_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("kind");
        using K = SafeWrite::Failure::Kind;
        QTest::newRow("not writable") << "access" << EACCES << int(K::readOnly);
        QTest::newRow("open") << "open" << EACCES << int(K::open);
        QTest::newRow("disk full") << "write" << ENOSPC << int(K::write);
        // A failed sync is reported as a write failure, since the new text may not have reached
        // the disk.
        QTest::newRow("sync fails") << "fsync" << EIO << int(K::write);
        QTest::newRow("rename") << "rename" << EXDEV << int(K::rename);
    }

    void failureLeavesTargetAndNoTemporary()
    {
        QFETCH(QString, call);
        QFETCH(int, error);
        QFETCH(int, kind);
        FailingCalls calls;
        if (call == "access") calls.accessError = error;
        if (call == "open") calls.openError = error;
        if (call == "write") {
            calls.writeError = error;
            // Lets 4 bytes through first, so the error strikes when the temporary file is already
            // partly written and must still be removed.
            calls.bytesBeforeWriteError = 4;
        }
        if (call == "fsync") calls.fsyncError = error;
        if (call == "rename") calls.renameError = error;
        FileOps::ScopedCalls guard(calls);

        QTemporaryDir dir;
        const QString target = dir.filePath("Notes.md");
        put(target, "precious");
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0600) == 0);
        try {
            SafeWrite::write(QByteArray("replacement"), target);
            QFAIL("the write should have failed");
        } catch (const SafeWrite::Failure &failure) {
            // Compared as int because the data column holds the kind as int.
            QCOMPARE(int(failure.kind()), kind);
            QCOMPARE(failure.path(), target);
            if (kind == int(SafeWrite::Failure::Kind::readOnly)) {
                QCOMPARE(failure.sentence(), "This page is read-only, so your changes weren't saved. Copy your text "
                                             "before closing.");
            } else {
                QCOMPARE(failure.errorNumber(), error);
                QCOMPARE(failure.sentence(), "Velt couldn't save \u201CNotes.md\u201D: " + errnoReason(error) + ".");
                // The details name the call and the whole path, for whoever reads the log.
                QVERIFY2(failure.details().contains(call) && failure.details().contains(target) &&
                             failure.details().contains(QString::number(error)),
                         qPrintable(failure.details()));
            }
        }
        QCOMPARE(contentOf(target), QByteArray("precious"));
        QCOMPARE(modeOf(target), mode_t(0600));
        QCOMPARE(entries(dir.path()), QStringList{"Notes.md"});
    }

    // A batch replaces many files with one round of syncs, and still every file's new text is on the
    // disk before any file is renamed over: a crash leaves each one either old or new.
    void aBatchSyncsEveryFileBeforeReplacingAny()
    {
        RecordingCalls calls;
        FileOps::ScopedCalls guard(calls);
        QTemporaryDir dir;
        const QStringList targets{dir.filePath("A/one.md"), dir.filePath("A/two.md"), dir.filePath("B/three.md")};
        for (const QString &target : targets)
            put(target, "old");
        {
            SafeWrite::Batch batch;
            for (const QString &target : targets)
                batch.add("new " + QFileInfo(target).fileName().toUtf8(), target);
            // Adding only stages the new text; until commit() the targets still read as before.
            for (const QString &target : targets)
                QCOMPARE(contentOf(target), QByteArray("old"));
            QCOMPARE(batch.commit(), targets);
        }
        // The renames run side by side, in no fixed order, but only once every sync is done.
        QCOMPARE(calls.journal.mid(0, 3), (QStringList{"sync", "sync", "sync"}));
        // Takes everything after the three syncs, so a fourth sync or a missing rename would fail
        // the comparison below.
        QStringList renames = calls.journal.mid(3);
        renames.sort();
        QCOMPARE(renames, (QStringList{"rename one.md", "rename three.md", "rename two.md"}));
        for (const QString &target : targets)
            QCOMPARE(contentOf(target), "new " + QFileInfo(target).fileName().toUtf8());
        QCOMPARE(entries(dir.filePath("A")), (QStringList{"one.md", "two.md"}));
        QCOMPARE(entries(dir.filePath("B")), QStringList{"three.md"});
    }

    // Files made and staged on several threads keep the order they were asked in; one left out, or one whose
    // staging fails, leaves its target alone; a file given its old modification time keeps it, and each
    // replaced file's stamp is the file's as it now is.
    void aBatchStagedOnThreadsKeepsItsOrderAndTimes()
    {
        QTemporaryDir dir;
        QStringList targets;
        for (int i = 0; i < 40; ++i) {
            // The remainder spreads the files over three folders: p5.md lands in S2, p6.md in S0.
            targets.append(dir.filePath(QStringLiteral("S%1/p%2.md").arg(i % 3).arg(i)));
            put(targets.last(), "old");
        }
        // 1500000000 seconds in nanoseconds, plus 42, so a time kept only to the second or
        // microsecond would not match. The LL suffix keeps the product in 64 bits.
        const qint64 kept = 1500000000LL * 1000000000 + 42;
        const QString blocked = dir.filePath(QStringLiteral("blocked"));
        put(blocked, "a file where a folder should be");
        QList<qsizetype> failed;
        QMutex failedLock;
        QHash<QString, FileStamp> stamps;
        QStringList replaced;
        {
            SafeWrite::Batch batch;
            batch.addOnThreads(
                targets.size() + 1,
                [&](qsizetype i) -> std::optional<SafeWrite::Batch::File> {
                    // Index 40 is one past the targets, so it must be handled before targets[i] is
                    // read. It asks for a file below "blocked", which is itself a file, so no
                    // folder can be made there and the staging fails.
                    if (i == targets.size())
                        return SafeWrite::Batch::File{blocked + QStringLiteral("/inside.md"), "x", std::nullopt};
                    // Returning nothing leaves the file out of the batch without reporting a
                    // failure.
                    if (i == 5)
                        return std::nullopt;
                    // Files with an odd index ask for the old modification time; the even ones
                    // pass none.
                    return SafeWrite::Batch::File{targets[i], "new " + QByteArray::number(i),
                                                  i % 2 ? std::optional<qint64>(kept) : std::nullopt};
                },
                [&](qsizetype i, const VeltError &) {
                    // Failures may be reported from the threads that do the staging, so the shared
                    // list needs the lock.
                    QMutexLocker locker(&failedLock);
                    failed.append(i);
                });
            // The empty first argument means no target is turned away at commit; the second
            // collects a stamp for each replaced file.
            replaced = batch.commit({}, &stamps);
        }
        QCOMPARE(failed, QList<qsizetype>{targets.size()});
        QStringList expected = targets;
        expected.removeAt(5);
        QCOMPARE(replaced, expected);
        QCOMPARE(contentOf(targets[5]), QByteArray("old"));
        for (const QString &target : std::as_const(expected)) {
            // The index comes from the full list, as in the shorter one everything after the fifth
            // entry has moved down: p6.md is at 5 there, but was written with "new 6".
            const qsizetype i = targets.indexOf(target);
            QCOMPARE(contentOf(target), "new " + QByteArray::number(i));
            QCOMPARE(stamps.value(target), FileStamp::of(target).value());
            if (i % 2)
                QCOMPARE(stamps.value(target).mtimeNanoseconds, kept);
        }
        for (int s = 0; s < 3; ++s)
            QCOMPARE(entries(dir.filePath(QStringLiteral("S%1").arg(s))).filter(QStringLiteral(".tmp")), QStringList());
        QCOMPARE(entries(blocked), QStringList());
    }

    // A file whose sync fails, one the caller no longer wants replaced, and a batch never committed all
    // leave their targets as they were and no temporary file behind; the rest of the batch goes through.
    void aBatchLeavesWhatItCannotReplaceAsItWas_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("sync fails") << "sync";
        QTest::newRow("changed meanwhile") << "unwanted";
        QTest::newRow("never committed") << "dropped";
    }
    void aBatchLeavesWhatItCannotReplaceAsItWas()
    {
        QFETCH(QString, how);
        RecordingCalls calls;
        if (how == "sync")
            calls.failingSyncOf = QStringLiteral("second.md");
        FileOps::ScopedCalls guard(calls);
        QTemporaryDir dir;
        const QString first = dir.filePath("first.md"), second = dir.filePath("second.md");
        put(first, "old first");
        put(second, "old second");
        QStringList replaced;
        {
            // The block ends the batch's life before the folder is listed, which is what clears
            // the temporary files in the row that never commits.
            SafeWrite::Batch batch;
            batch.add("new first", first);
            batch.add("new second", second);
            // The callback is asked about each target and refuses by returning false. In the
            // "unwanted" row that happens for second.md alone; in the "sync" row it refuses
            // nothing, and the failing sync holds second.md back.
            if (how != "dropped")
                replaced = batch.commit([&](const QString &target) { return how != "unwanted" || target != second; });
        }
        const bool firstReplaced = how != "dropped";
        QCOMPARE(replaced, firstReplaced ? QStringList{first} : QStringList{});
        QCOMPARE(contentOf(first), firstReplaced ? QByteArray("new first") : QByteArray("old first"));
        QCOMPARE(contentOf(second), QByteArray("old second"));
        QCOMPARE(entries(dir.path()), (QStringList{"first.md", "second.md"}));
    }

    // Unsynced files are whole under their names at once, without a sync; sync() then syncs each file once
    // however often it was written, with every folder below the top, and says so up to the last of them.
    void unsyncedFilesAreWholeAtOnceAndSyncedOnceEach()
    {
        RecordingCalls calls;
        FileOps::ScopedCalls guard(calls);
        QTemporaryDir dir;
        const QString top = dir.filePath("Building");
        SafeWrite::Unsynced unsynced;
        unsynced.write("first", top + "/Notebook/A/one.md");
        // Writing the same path again replaces the text at once but must not add a second sync for
        // it.
        unsynced.write("second", top + "/Notebook/A/one.md");
        put(top + "/Notebook/B/picture.png", "bytes");
        // Registers a file that was written by other means, so that sync() covers it too.
        unsynced.add(top + "/Notebook/B/picture.png");
        QCOMPARE(contentOf(top + "/Notebook/A/one.md"), QByteArray("second"));
        QCOMPARE(entries(top + "/Notebook/A"), QStringList{"one.md"});
        QVERIFY(!calls.journal.contains("sync"));

        QList<std::pair<qsizetype, qsizetype>> seen;
        unsynced.sync(top, [&](qsizetype done, qsizetype total) { seen << std::pair{done, total}; });
        // One sync for one.md, though written twice, and one for picture.png. The folders count in
        // the progress total below but don't show in this journal.
        QCOMPARE(calls.journal.count("sync"), 2);
        // Two files, and the folders "Notebook", "A" and "B".
        QCOMPARE(seen.last(), (std::pair<qsizetype, qsizetype>{5, 5}));
        calls.journal.clear();
        // The first sync() used up the list, so a second one has nothing left to do. Progress can
        // be left empty.
        unsynced.sync(top, {});
        QVERIFY(calls.journal.isEmpty());
    }

    void anUnsyncedFileThatCannotReachTheDiskFailsTheSync()
    {
        QTemporaryDir dir;
        SafeWrite::Unsynced unsynced;
        // Written before the failing calls are in place, so the error can only come up in sync().
        unsynced.write("text", dir.filePath("Building/one.md"));
        FailingCalls failing;
        failing.fsyncError = EIO;
        FileOps::ScopedCalls guard(failing);
        QVERIFY_THROWS_EXCEPTION(SafeWrite::Failure, unsynced.sync(dir.filePath("Building"), {}));
    }

    // The check for writability only concerns an existing file: a new one is simply created.
    // What another program does to the file between the caller's read and the replacement.
    void aCheckedReplaceLeavesAFileChangedSinceTheReadAsItWas_data()
    {
        QTest::addColumn<bool>("canSwap");
        QTest::addColumn<QString>("outside"); // "nothing", "replaced", "rewritten in place", "removed"
        QTest::addColumn<bool>("replaced");
        // Each outside change is tried on a file system that can swap two files and on one that
        // can't, which makes eight rows.
        for (const bool canSwap : {true, false}) {
            const char *how = canSwap ? "swap" : "no swap";
            QTest::addRow("%s, unchanged", how) << canSwap << "nothing" << true;
            QTest::addRow("%s, replaced by a rename", how) << canSwap << "replaced" << false;
            QTest::addRow("%s, rewritten in place", how) << canSwap << "rewritten in place" << false;
            QTest::addRow("%s, removed", how) << canSwap << "removed" << false;
        }
    }
    void aCheckedReplaceLeavesAFileChangedSinceTheReadAsItWas()
    {
        QFETCH(bool, canSwap);
        QFETCH(QString, outside);
        QFETCH(bool, replaced);
        QTemporaryDir dir;
        const QString target = dir.filePath("Notes.md");
        put(target, "as read\n");
        // Makes the outside change from within the exchange call, so after the replacement has
        // begun and just before the two files would be swapped.
        struct Outside : FileOps::Calls {
            std::function<void()> change;
            bool canSwap = true;
            int exchange(const char *first, const char *second) override
            {
                // std::exchange empties the function before it runs, so a further exchange call
                // during the same replacement doesn't repeat the change.
                if (change)
                    std::exchange(change, {})();
                // Reports the swap as unsupported, which makes the caller take its other way. The
                // outside change has already happened by then.
                if (!canSwap) {
                    errno = EINVAL;
                    return -1;
                }
                return Calls::exchange(first, second);
            }
        } calls;
        calls.canSwap = canSwap;
        calls.change = [&] {
            if (outside == "replaced") {
                put(dir.filePath("theirs"), "theirs\n");
                // Calls the system's rename directly. The target's name now leads to another file,
                // whereas the row below changes the same file's content.
                QVERIFY(::rename(QFile::encodeName(dir.filePath("theirs")).constData(), QFile::encodeName(target).constData()) == 0);
            } else if (outside == "rewritten in place") {
                put(target, "theirs\n");
            } else if (outside == "removed") {
                QVERIFY(QFile::remove(target));
            }
        };
        FileOps::ScopedCalls scoped(calls);
        QCOMPARE(SafeWrite::replaceIfUnchanged("mine\n", target, "as read\n"), replaced);
        // The other program's result wins: its text stays, and a file it removed is not created
        // again.
        const QByteArray expected = outside == "nothing" ? "mine\n" : outside == "removed" ? "<missing>" : "theirs\n";
        QCOMPARE(contentOf(target), expected);
        QCOMPARE(entries(dir.path()), outside == "removed" ? QStringList() : QStringList{"Notes.md"});
    }

    void readOnlyOnlyForExistingTargets()
    {
        FailingCalls calls;
        // The same answer for an existing file would make it read-only; here there is no file yet,
        // so it must not stop the write.
        calls.accessError = EROFS;
        FileOps::ScopedCalls guard(calls);
        QTemporaryDir dir;
        SafeWrite::write(QByteArray("x"), dir.filePath("new.md"));
        QCOMPARE(contentOf(dir.filePath("new.md")), QByteArray("x"));
    }

    // Where the file system cannot sync at all, the write still goes through.
    void syncNotSupportedIsNotAFailure()
    {
        FailingCalls calls;
        // EINVAL is what fsync gives for a file that can't be synced, unlike EIO, which fails the
        // write in the tests above.
        calls.fsyncError = EINVAL;
        FileOps::ScopedCalls guard(calls);
        QTemporaryDir dir;
        SafeWrite::write(QByteArray("x"), dir.filePath("p.md"));
        QCOMPARE(contentOf(dir.filePath("p.md")), QByteArray("x"));
    }

    void folderThatCannotBeCreated()
    {
        QTemporaryDir dir;
        put(dir.filePath("blocker"), "a file where a folder should be");
        // The missing folder can't be made where a file has its name, and this surfaces as a
        // FileError; the file in the way must stay untouched.
        QVERIFY_THROWS_EXCEPTION(FileError, SafeWrite::write(QByteArray("x"), dir.filePath("blocker/p.md")));
        QCOMPARE(contentOf(dir.filePath("blocker")), QByteArray("a file where a folder should be"));
    }

    // A folder at the target is never replaced by a file.
    void targetIsAFolder()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("Notes.md"));
        QVERIFY_THROWS_EXCEPTION(SafeWrite::Failure, SafeWrite::write(QByteArray("x"), dir.filePath("Notes.md")));
        QVERIFY(QFileInfo(dir.filePath("Notes.md")).isDir());
        // Only the folder is left, so the refused write has removed its temporary file as well.
        QCOMPARE(entries(dir.path()), QStringList{"Notes.md"});
    }
};

QTEST_GUILESS_MAIN(TestSafeWrite)
#include "tst_safewrite.moc"
