#include "AI/Backends/ClaudeFailure.h"
#include "AI/Backends/ClaudeTurn.h"

#include <QtTest>

using F = ClaudeFailure;

class TestClaudeFailure : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void errorTextsClassifyByTheFirstGroupThatMatches_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<ClaudeFailure>("expected");
        const QDateTime reset = QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC);
        QTest::newRow("usage limit with reset") << "Claude AI usage limit reached|1767225600" << F(F::UsageLimit{reset});
        QTest::newRow("fraction and blanks") << "5-hour limit reached | 1767225600.5 \n"
                                             << F(F::UsageLimit{reset.addMSecs(500)});
        QTest::newRow("usage limit, no bar") << "Usage Limit Reached" << F(F::UsageLimit{});
        QTest::newRow("last bar only, a word") << "limit reached|1767225600|soon" << F(F::UsageLimit{});
        QTest::newRow("usage limit beats 429") << "HTTP 429: usage limit reached" << F(F::UsageLimit{});
        QTest::newRow("rate limit") << "Rate Limit exceeded" << F(F::RateLimited{});
        QTest::newRow("rate_limit_error") << "{\"type\":\"RATE_LIMIT_ERROR\"}" << F(F::RateLimited{});
        QTest::newRow("overloaded 529") << "API Error: 529 Overloaded" << F(F::RateLimited{});
        QTest::newRow("429") << "status 429" << F(F::RateLimited{});
        QTest::newRow("run /login") << "Invalid API key · Please run /login" << F(F::NotLoggedIn{});
        QTest::newRow("authentication") << "AUTHENTICATION_ERROR" << F(F::NotLoggedIn{});
        QTest::newRow("oauth") << "OAuth token has expired" << F(F::NotLoggedIn{});
        QTest::newRow("not logged in") << "Not logged in" << F(F::NotLoggedIn{});
        QTest::newRow("other, trimmed, case kept") << "  Something Broke\n" << F(F::Other{"Something Broke"});
        QTest::newRow("empty") << "" << F(F::Other{""});
        QTest::newRow("a key never shows") << "bad request for sk-ant-api03-AAAAAAAAAAAAAAAAAAAA"
                                           << F(F::Other{"bad request for [key removed]"});
    }
    void errorTextsClassifyByTheFirstGroupThatMatches()
    {
        QFETCH(QString, text);
        QFETCH(ClaudeFailure, expected);
        QCOMPARE(ClaudeFailure::classify(text), expected);
    }

    void everyCaseHasItsSentenceWithAndWithoutAName_data()
    {
        QTest::addColumn<ClaudeFailure>("failure");
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("unnamed");
        const QString connect = QStringLiteral(" Choose Connect Another AI… (Settings ▸ AI) to connect an AI.");
        QTest::newRow("usage limit") << F(F::UsageLimit{}) << "Codex's usage limit is reached."
                                     << "Your AI's usage limit is reached.";
        QTest::newRow("stopped") << F(F::Stopped{"exit status 1"}) << "Codex stopped unexpectedly: exit status 1"
                                 << "Velt's AI stopped unexpectedly: exit status 1";
        QTest::newRow("other") << F(F::Other{"As it is."}) << "As it is." << "As it is.";
        QTest::newRow("other, empty") << F(F::Other{""}) << "" << "";
        QTest::newRow("not installed") << F(F::NotInstalled{}) << "Claude isn't installed on this device." + connect
                                       << "Claude isn't installed on this device." + connect;
        QTest::newRow("not logged in") << F(F::NotLoggedIn{}) << "Claude isn't signed in." + connect
                                       << "Claude isn't signed in." + connect;
        QTest::newRow("rate limited") << F(F::RateLimited{}) << "Codex is busy. Try again in a moment."
                                      << "Your AI is busy. Try again in a moment.";
        QTest::newRow("unavailable") << F(F::Unavailable{}) << "Codex is down for a moment. Try again in a few minutes."
                                     << "Your AI is down for a moment. Try again in a few minutes.";
        QTest::newRow("cancelled") << F(F::Cancelled{}) << "Stopped." << "Stopped.";
        QTest::newRow("stalled") << F(F::Stalled{}) << "Codex stopped answering partway through."
                                 << "Your AI stopped answering partway through.";
    }
    void everyCaseHasItsSentenceWithAndWithoutAName()
    {
        QFETCH(ClaudeFailure, failure);
        QFETCH(QString, named);
        QFETCH(QString, unnamed);
        QCOMPARE(failure.sentence(QStringLiteral("Codex")), named);
        QCOMPARE(failure.sentence(std::nullopt), unnamed);
    }

    void aResetTimeReadsAsATimeOfDayInTheLocale()
    {
        const QDateTime reset = QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC);
        const QLocale locale(QLocale::English, QLocale::UnitedStates);
        const QString time = locale.toString(reset.toLocalTime().time(), QLocale::ShortFormat);
        QCOMPARE(F(F::UsageLimit{reset}).sentence("Gemini", locale), "Gemini's usage limit is reached — it resets " + time + ".");
    }

    void failuresAndTurnsCompareByEveryField()
    {
        const QDateTime reset = QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC);
        QVERIFY(F(F::UsageLimit{reset}) != F(F::UsageLimit{reset.addSecs(1)}));
        QVERIFY(F(F::UsageLimit{}) == F(F::UsageLimit{}));
        QVERIFY(F(F::UsageLimit{}) != F(F::UsageLimit{reset}));
        QVERIFY(F(F::Other{"a"}) != F(F::Stopped{"a"}));
        ClaudeTurn a{"text", "s1", std::nullopt, 12, false};
        ClaudeTurn b = a;
        QCOMPARE(a, b);
        b.costUSD = 0.0;
        QVERIFY(!(a == b));
    }

    void aThrownFailureCarriesItsCaseAndSentence()
    {
        try {
            throw ClaudeFailureError(F::RateLimited{}, QStringLiteral("Gemini"));
        } catch (const VeltError &error) {
            QCOMPARE(error.sentence(), QStringLiteral("Gemini is busy. Try again in a moment."));
            const auto *failure = dynamic_cast<const ClaudeFailureError *>(&error);
            QVERIFY(failure);
            QVERIFY(failure->failure().is<F::RateLimited>());
        }
    }
};

QTEST_GUILESS_MAIN(TestClaudeFailure)
#include "tst_claudefailure.moc"
