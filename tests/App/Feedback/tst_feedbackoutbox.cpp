#include "App/Feedback/FeedbackOutbox.h"
#include "App/Feedback/ReportSendState.h"
#include "Support/FailingCalls.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using Result = FeedbackSender::Result;
using Outcome = FeedbackOutbox::Outcome;

namespace {

const Result kSent{Result::Sent{}};
const Result kRejected{Result::Rejected{QStringLiteral("invalid"), std::nullopt}};
const Result kNotSent{Result::NotSent{QStringLiteral("no connection")}};

// The service as the outbox sees it: answers from a script (the last one repeats), every body it was given,
// and a gate that holds each post until the test opens it.
class ScriptedService {
public:
    explicit ScriptedService(QList<Result> script) : m_script(std::move(script)) {}
    ~ScriptedService() { openGate(1000); }

    FeedbackOutbox::Post post()
    {
        return [this](const QByteArray &body, const QUrl &) {
            if (m_gated)
                m_gate.acquire();
            QMutexLocker locker(&m_mutex);
            m_posted.append(body);
            return m_script.size() > 1 ? m_script.takeFirst() : m_script.first();
        };
    }
    void setScript(QList<Result> script)
    {
        QMutexLocker locker(&m_mutex);
        m_script = std::move(script);
    }
    QList<QByteArray> posted() const
    {
        QMutexLocker locker(&m_mutex);
        return m_posted;
    }
    void closeGate() { m_gated = true; }
    void openGate(int posts = 1) { m_gate.release(posts); }

private:
    mutable QMutex m_mutex;
    QList<Result> m_script;
    QList<QByteArray> m_posted;
    std::atomic<bool> m_gated = false;
    QSemaphore m_gate;
};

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
    void init()
    {
        m_dir.emplace();
        m_folder = m_dir->filePath(QStringLiteral("Velt/Outbox"));
    }

    void aBodyNotSentIsKeptAsAnOwnerOnlyFileInNameOrder()
    {
        ManualClock clock;
        ScriptedService service({kNotSent});
        FeedbackOutbox outbox(m_folder, QUrl(QStringLiteral("http://127.0.0.1:1/x")), clock, service.post());
        QCOMPARE(outbox.queued(), QStringList());
        QCOMPARE(delivered(outbox, body(1)), Outcome{Outcome::Kept{QStringLiteral("no connection")}});
        clock.advance(std::chrono::milliseconds(1));
        delivered(outbox, body(2));
        delivered(outbox, body(3)); // the same millisecond
        clock.advance(std::chrono::hours(24 * 365 * 40));
        delivered(outbox, body(4));
        const QStringList queued = outbox.queued();
        QCOMPARE(queued.size(), 4);
        QCOMPARE(contents(queued[0]), body(1));
        // Two kept in one millisecond both stay, in either order.
        QCOMPARE(QSet<QByteArray>({contents(queued[1]), contents(queued[2])}), QSet<QByteArray>({body(2), body(3)}));
        QCOMPARE(contents(queued[3]), body(4));
        QCOMPARE(QFileInfo(queued[0]).fileName().size(), 15 + 1 + 36 + 5);
        QVERIFY(QFileInfo(queued[0]).fileName().startsWith(QStringLiteral("00")));
        QCOMPARE(permissions(m_folder), 0700);
        for (const QString &file : queued)
            QCOMPARE(permissions(file), 0600);
    }

    void theFiftyFirstKeptBodyPushesOutTheOldest()
    {
        ManualClock clock;
        ScriptedService service({kNotSent});
        FeedbackOutbox outbox(m_folder, QUrl(), clock, service.post());
        for (int n = 1; n <= 51; ++n) {
            delivered(outbox, body(n));
            clock.advance(std::chrono::milliseconds(1));
        }
        const QStringList queued = outbox.queued();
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
        ManualClock clock;
        ScriptedService service({kNotSent});
        FeedbackOutbox outbox(m_folder, QUrl(), clock, service.post());
        FailingCalls failing;
        failing.openError = openError;
        failing.writeError = writeError;
        failing.bytesBeforeWriteError = 3;
        FileOps::ScopedCalls scoped(failing);
        QCOMPARE(delivered(outbox, body(1)), Outcome{Outcome::NotKept{QStringLiteral("no connection")}});
        QCOMPARE(QDir(m_folder).entryList(QDir::Files | QDir::Hidden), QStringList());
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
        ManualClock clock;
        ScriptedService service({kNotSent});
        FeedbackOutbox outbox(m_folder, QUrl(), clock, service.post());
        for (int n = 1; n <= 3; ++n) {
            delivered(outbox, body(n));
            clock.advance(std::chrono::milliseconds(1));
        }
        QFile other(QDir(m_folder).filePath(QStringLiteral("notes.txt")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        service.setScript(replies);
        QFuture<int> flushed = outbox.flush();
        QTRY_VERIFY(flushed.isFinished());
        QCOMPARE(flushed.result(), sent);
        const QList<QByteArray> posts = service.posted().mid(3);
        QCOMPARE(posts.size(), posted);
        for (int i = 0; i < posted; ++i)
            QCOMPARE(posts[i], body(i + 1));
        QCOMPARE(outbox.queued().size(), left);
        QVERIFY(other.exists());
    }

    void aFlushWhileAnotherWalksDoesNothing()
    {
        ManualClock clock;
        ScriptedService service({kNotSent});
        FeedbackOutbox outbox(m_folder, QUrl(), clock, service.post());
        delivered(outbox, body(1));
        service.setScript({kSent});
        service.closeGate();
        QFuture<int> first = outbox.flush();
        QVERIFY(outbox.isFlushing());
        QFuture<int> second = outbox.flush();
        QVERIFY(second.isFinished());
        QCOMPARE(second.result(), 0);
        service.openGate();
        QTRY_VERIFY(first.isFinished());
        QCOMPARE(first.result(), 1);
        QCOMPARE(service.posted().size(), 2);
    }

    void aSentDeliveryTakesWhatWaitedAlong()
    {
        ManualClock clock;
        ScriptedService service({kNotSent});
        FeedbackOutbox outbox(m_folder, QUrl(), clock, service.post());
        delivered(outbox, body(1));
        service.setScript({kSent});
        QCOMPARE(delivered(outbox, body(2)), Outcome{Outcome::Sent{}});
        QCOMPARE(service.posted(), QList<QByteArray>({body(1), body(2), body(1)}));
        QCOMPARE(outbox.queued(), QStringList());
    }

    void aRefusedDeliveryIsNotKept()
    {
        ManualClock clock;
        ScriptedService service({Result{Result::Rejected{QStringLiteral("too_large"), QStringLiteral("message")}}});
        FeedbackOutbox outbox(m_folder, QUrl(), clock, service.post());
        const Outcome refused{Outcome::Rejected{QStringLiteral("too_large"), QStringLiteral("message")}};
        QCOMPARE(delivered(outbox, body(1)), refused);
        QCOMPARE(outbox.queued(), QStringList());
    }

    void theOutboxTriesAtStartAndEveryFifteenMinutes()
    {
        ManualClock clock;
        ScriptedService service({kNotSent});
        FeedbackOutbox outbox(m_folder, QUrl(), clock, service.post());
        delivered(outbox, body(1));
        outbox.start();
        outbox.start();
        QTRY_COMPARE(service.posted().size(), 2);
        QTRY_VERIFY(!outbox.isFlushing());
        clock.advance(FeedbackOutbox::kRetryEvery - std::chrono::seconds(1));
        QCOMPARE(service.posted().size(), 2);
        clock.advance(std::chrono::seconds(1));
        QTRY_COMPARE(service.posted().size(), 3);
        QTRY_VERIFY(!outbox.isFlushing());
        service.setScript({kSent});
        clock.advance(FeedbackOutbox::kRetryEvery);
        QTRY_COMPARE(outbox.queued(), QStringList());
    }

    void withdrawingDeletesOnlyTheSameBody()
    {
        ManualClock clock;
        ScriptedService service({kNotSent});
        FeedbackOutbox outbox(m_folder, QUrl(), clock, service.post());
        delivered(outbox, body(1));
        delivered(outbox, body(2));
        delivered(outbox, body(1));
        outbox.withdraw(body(1));
        const QStringList queued = outbox.queued();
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

private:
    std::optional<QTemporaryDir> m_dir;
    QString m_folder;
};

QTEST_GUILESS_MAIN(TestFeedbackOutbox)
#include "tst_feedbackoutbox.moc"
