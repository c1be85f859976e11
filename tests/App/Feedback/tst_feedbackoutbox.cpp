#include "App/Feedback/FeedbackOutbox.h"
#include "App/Feedback/ReportSendState.h"
#include "Support/FailingCalls.h"
#include "Support/ScriptedFeedbackService.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using Result = FeedbackSender::Result;
using Outcome = FeedbackOutbox::Outcome;

namespace {

const Result kRejected{Result::Rejected{QStringLiteral("invalid"), std::nullopt}};

QByteArray body(int n) { return QByteArray("{\"n\":") + QByteArray::number(n) + '}'; }

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int permissions(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

Outcome delivered(FeedbackOutbox &outbox, const QByteArray &bytes)
{
    QFuture<Outcome> future = outbox.deliver(bytes);
    [&] { QTRY_VERIFY(future.isFinished()); }();
    return future.result();
}

} // namespace

Q_DECLARE_METATYPE(QList<FeedbackSender::Result>)

class TestFeedbackOutbox : public QObject {
    Q_OBJECT
private slots:
    void aBodyNotSentIsKeptAsAnOwnerOnlyFileInNameOrder()
    {
        OutboxRig rig({kNotSent});
        QCOMPARE(rig.outbox.queued(), QStringList());
        QCOMPARE(delivered(rig.outbox, body(1)), Outcome{Outcome::Kept{QStringLiteral("no connection")}});
        rig.clock.advance(std::chrono::milliseconds(1));
        delivered(rig.outbox, body(2));
        delivered(rig.outbox, body(3)); // the same millisecond
        rig.clock.advance(std::chrono::hours(24 * 365 * 40));
        delivered(rig.outbox, body(4));
        const QStringList queued = rig.outbox.queued();
        QCOMPARE(queued.size(), 4);
        QCOMPARE(contents(queued[0]), body(1));
        // Two kept in one millisecond both stay, in either order.
        QCOMPARE(QSet<QByteArray>({contents(queued[1]), contents(queued[2])}), QSet<QByteArray>({body(2), body(3)}));
        QCOMPARE(contents(queued[3]), body(4));
        QCOMPARE(QFileInfo(queued[0]).fileName().size(), 15 + 1 + 36 + 5);
        QVERIFY(QFileInfo(queued[0]).fileName().startsWith(QStringLiteral("00")));
        QCOMPARE(permissions(rig.folder), 0700);
        for (const QString &file : queued)
            QCOMPARE(permissions(file), 0600);
    }

    void theFiftyFirstKeptBodyPushesOutTheOldest()
    {
        OutboxRig rig({kNotSent});
        for (int n = 1; n <= 51; ++n) {
            delivered(rig.outbox, body(n));
            rig.clock.advance(std::chrono::milliseconds(1));
        }
        const QStringList queued = rig.outbox.queued();
        QCOMPARE(queued.size(), 50);
        QCOMPARE(contents(queued.first()), body(2));
        QCOMPARE(contents(queued.last()), body(51));
    }

    void aBodyThatCannotBeKeptIsSaidToBeLost_data()
    {
        QTest::addColumn<int>("openError");
        QTest::addColumn<int>("writeError");
        QTest::newRow("the folder refuses a new file") << EROFS << 0;
        QTest::newRow("the disk fills while writing") << 0 << ENOSPC;
    }
    void aBodyThatCannotBeKeptIsSaidToBeLost()
    {
        QFETCH(int, openError);
        QFETCH(int, writeError);
        OutboxRig rig({kNotSent});
        FailingCalls failing;
        failing.openError = openError;
        failing.writeError = writeError;
        failing.bytesBeforeWriteError = 3;
        FileOps::ScopedCalls scoped(failing);
        QCOMPARE(delivered(rig.outbox, body(1)), Outcome{Outcome::NotKept{QStringLiteral("no connection")}});
        QCOMPARE(QDir(rig.folder).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void aFlushPostsOldestFirstUntilOneDoesNotGetThrough_data()
    {
        QTest::addColumn<QList<Result>>("replies");
        QTest::addColumn<int>("sent");
        QTest::addColumn<int>("posted");
        QTest::addColumn<int>("left");
        QTest::newRow("all sent") << QList<Result>{kSent} << 3 << 3 << 0;
        QTest::newRow("a refusal is dropped, not counted") << QList<Result>{kSent, kRejected, kSent} << 2 << 3 << 0;
        QTest::newRow("a failure stops the walk") << QList<Result>{kSent, kNotSent, kSent} << 1 << 2 << 2;
        QTest::newRow("the oldest failing keeps every one") << QList<Result>{kNotSent} << 0 << 1 << 3;
    }
    void aFlushPostsOldestFirstUntilOneDoesNotGetThrough()
    {
        QFETCH(QList<Result>, replies);
        QFETCH(int, sent);
        QFETCH(int, posted);
        QFETCH(int, left);
        OutboxRig rig({kNotSent});
        for (int n = 1; n <= 3; ++n) {
            delivered(rig.outbox, body(n));
            rig.clock.advance(std::chrono::milliseconds(1));
        }
        QFile other(QDir(rig.folder).filePath(QStringLiteral("notes.txt")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        rig.service.setScript(replies);
        QFuture<int> flushed = rig.outbox.flush();
        QTRY_VERIFY(flushed.isFinished());
        QCOMPARE(flushed.result(), sent);
        const QList<QByteArray> posts = rig.service.posted().mid(3);
        QCOMPARE(posts.size(), posted);
        for (int i = 0; i < posted; ++i)
            QCOMPARE(posts[i], body(i + 1));
        QCOMPARE(rig.outbox.queued().size(), left);
        QVERIFY(other.exists());
    }

    void aFlushWhileAnotherWalksDoesNothing()
    {
        OutboxRig rig({kNotSent});
        delivered(rig.outbox, body(1));
        rig.service.setScript({kSent});
        rig.service.closeGate();
        QFuture<int> first = rig.outbox.flush();
        QVERIFY(rig.outbox.isFlushing());
        QFuture<int> second = rig.outbox.flush();
        QVERIFY(second.isFinished());
        QCOMPARE(second.result(), 0);
        rig.service.openGate();
        QTRY_VERIFY(first.isFinished());
        QCOMPARE(first.result(), 1);
        QCOMPARE(rig.service.posted().size(), 2);
    }

    void aSentDeliveryTakesWhatWaitedAlong()
    {
        OutboxRig rig({kNotSent});
        delivered(rig.outbox, body(1));
        rig.service.setScript({kSent});
        QCOMPARE(delivered(rig.outbox, body(2)), Outcome{Outcome::Sent{}});
        QCOMPARE(rig.service.posted(), QList<QByteArray>({body(1), body(2), body(1)}));
        QCOMPARE(rig.outbox.queued(), QStringList());
    }

    void aRefusedDeliveryIsNotKept()
    {
        OutboxRig rig({Result{Result::Rejected{QStringLiteral("too_large"), QStringLiteral("message")}}});
        const Outcome refused{Outcome::Rejected{QStringLiteral("too_large"), QStringLiteral("message")}};
        QCOMPARE(delivered(rig.outbox, body(1)), refused);
        QCOMPARE(rig.outbox.queued(), QStringList());
    }

    void theOutboxTriesAtStartAndEveryFifteenMinutes()
    {
        OutboxRig rig({kNotSent});
        delivered(rig.outbox, body(1));
        rig.outbox.start();
        rig.outbox.start();
        QTRY_COMPARE(rig.service.posted().size(), 2);
        QTRY_VERIFY(!rig.outbox.isFlushing());
        rig.clock.advance(FeedbackOutbox::kRetryEvery - std::chrono::seconds(1));
        QCOMPARE(rig.service.posted().size(), 2);
        rig.clock.advance(std::chrono::seconds(1));
        QTRY_COMPARE(rig.service.posted().size(), 3);
        QTRY_VERIFY(!rig.outbox.isFlushing());
        rig.service.setScript({kSent});
        rig.clock.advance(FeedbackOutbox::kRetryEvery);
        QTRY_COMPARE(rig.outbox.queued(), QStringList());
    }

    void withdrawingDeletesOnlyTheSameBody()
    {
        OutboxRig rig({kNotSent});
        delivered(rig.outbox, body(1));
        delivered(rig.outbox, body(2));
        delivered(rig.outbox, body(1));
        rig.outbox.withdraw(body(1));
        const QStringList queued = rig.outbox.queued();
        QCOMPARE(queued.size(), 1);
        QCOMPARE(contents(queued[0]), body(2));
    }

    void eachOutcomeLeadsToTheStateTheSheetShows_data()
    {
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<ReportSendState>("state");
        QTest::newRow("sent") << Outcome{Outcome::Sent{}} << ReportSendState{ReportSendState::Sent{}};
        QTest::newRow("kept") << Outcome{Outcome::Kept{"rate_limited"}} << ReportSendState{ReportSendState::Kept{}};
        QTest::newRow("refused") << Outcome{Outcome::Rejected{"too_large", {}}}
                                 << ReportSendState{ReportSendState::TurnedDown{"refused: too_large"}};
        QTest::newRow("neither sent nor kept")
            << Outcome{Outcome::NotKept{"no connection"}}
            << ReportSendState{ReportSendState::TurnedDown{
                   "Velt couldn't send it or save it for later. Send it by email instead."}};
    }
    void eachOutcomeLeadsToTheStateTheSheetShows()
    {
        QFETCH(Outcome, outcome);
        QFETCH(ReportSendState, state);
        QCOMPARE(ReportSendState::after(outcome, [](const QString &error) { return "refused: " + error; }), state);
    }
};

QTEST_GUILESS_MAIN(TestFeedbackOutbox)
#include "tst_feedbackoutbox.moc"
