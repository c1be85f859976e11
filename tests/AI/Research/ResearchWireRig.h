#pragma once

// What the tests of research's web clients share: the settings and consent question they ask, a manual clock,
// the one transport's road to the web stub, and how a future ended (the result or the exception, and the
// exception as one error type when it is of that type), so that failures compare as values.

#include "AI/Research/ResearchRequests.h"
#include "Platform/Clock.h"
#include "Platform/Prefs.h"
#include "Support/WebStub.h"

#include <QFuture>
#include <QTemporaryDir>
#include <QtTest>

#include <exception>
#include <optional>
#include <variant>

template <class T>
using Outcome = std::variant<T, std::exception_ptr>;

template <class T>
Outcome<T> outcomeOf(QFuture<T> future)
{
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, 10000))
        qFatal("a research future never ended");
    try {
        return future.result();
    } catch (...) {
        return std::current_exception();
    }
}

template <class E, class T>
std::optional<E> errorOf(const Outcome<T> &outcome)
{
    if (!std::holds_alternative<std::exception_ptr>(outcome))
        return std::nullopt;
    try {
        std::rethrow_exception(std::get<std::exception_ptr>(outcome));
    } catch (const E &error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}

struct ResearchWireRig {
    QTemporaryDir dir;
    Prefs prefs{dir.filePath(QStringLiteral("settings.json"))};
    AIConsentPrompt prompt{prefs};
    ManualClock clock{QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC)};
    NetworkTransport http;
    ResearchRequests requests{http, clock};
    WebStub stub;

    ResearchConsent consent()
    {
        return [this](const ConsentParty &party, bool again) { AIConsent::require(party, again, prefs, &prompt); };
    }
};
