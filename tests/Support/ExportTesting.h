#pragma once

// What the export's tests share: dates written in one locale and zone, and waiting for an export's future.

#include "Platform/Error.h"

#include <QFuture>
#include <QLocale>
#include <QString>
#include <QtTest>

#include <optional>
#include <time.h>

namespace ExportTesting {

// Dates in the meta lines read "Mar 9, 2024, 9:00 AM" whatever the machine's locale and zone.
inline void pinLocaleAndZone()
{
    qputenv("TZ", "UTC");
    tzset();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// The future's value once it finished, or nothing (its error's sentence and details in `error`).
template <typename T>
std::optional<T> await(QFuture<T> future, QString *error = nullptr, int timeoutMs = 600000)
{
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, timeoutMs))
        return std::nullopt;
    try {
        return future.result();
    } catch (const VeltError &e) {
        if (error)
            *error = e.details().isEmpty() ? e.sentence() : e.sentence() + u'\n' + e.details();
        return std::nullopt;
    }
}

} // namespace ExportTesting
