#pragma once

#include "Platform/Error.h"

#include <QString>

// What keeps an event from reaching the calendar, in the words the user is shown.
// Thread: a value; any thread. Failure: none.
class CalendarError : public VeltError {
public:
    enum class Case {
        noAccess,   // the calendar service can't be reached (payload: what, always "calendar")
        noCalendar, // there is no default calendar to write to, or it is off or read-only
    };

    static CalendarError noAccess(const QString &what = QStringLiteral("calendar"), QString details = {});
    static CalendarError noCalendar(QString details = {});

    // The sentences, for those who show them without an error at hand (a refused access in the status line).
    static QString noAccessSentence(const QString &what = QStringLiteral("calendar"));
    static QString noCalendarSentence();

    Case errorCase() const noexcept { return m_case; }

private:
    CalendarError(Case errorCase, QString sentence, QString details);
    Case m_case;
};
