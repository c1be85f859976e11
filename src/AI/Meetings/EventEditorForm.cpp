/*
 * Keeps one event draft while the user edits it and hands a finished copy to the controller. Each
 * setter writes its value and emits `changed()`, after which the widgets read the state again.
 * Attendees stay as the raw text typed and become a list only in `add()`, which also writes them
 * into the notes. The controller holds the sheet being shown, so `error()` and `cancel()` compare
 * its id with the one this form was made for before they use it.
 */
#include "AI/Meetings/EventEditorForm.h"

#include "Platform/TextCoding.h"

#include <QPromise>
#include <QRegularExpression>

#include <memory>

namespace {

// The tz database writes "+08" where a zone has no abbreviation of its own.
QString abbreviationOf(const QTimeZone &zone, const QDateTime &at)
{
    const QString name = zone.abbreviation(at);
    if (name.startsWith(u'+') || name.startsWith(u'-'))
        return {};
    return name;
}

} // namespace

EventEditorForm::EventEditorForm(CalendarController &controller, const CalendarEditing &editing, QObject *parent)
    : QObject(parent), m_controller(controller), m_editing(editing), m_draft(editing.draft),
      m_attendees(editing.draft.attendees.join(QStringLiteral(", ")))
{
    // `error()` reads the controller live, so a failure set there has to reach this form's
    // listeners as well.
    connect(&m_controller, &CalendarController::editingChanged, this, &EventEditorForm::changed);
}

QString EventEditorForm::invitationNote()
{
    return QStringLiteral("Velt doesn't send invitations: the attendees go into the notes, and you can invite them "
                          "from your calendar app.");
}

const QStringList &EventEditorForm::commonZones()
{
    static const QStringList zones{
        QStringLiteral("America/Los_Angeles"), QStringLiteral("America/Denver"),  QStringLiteral("America/Phoenix"),
        QStringLiteral("America/Chicago"),     QStringLiteral("America/New_York"), QStringLiteral("UTC"),
        QStringLiteral("Europe/London"),       QStringLiteral("Europe/Paris"),    QStringLiteral("Asia/Kolkata"),
        QStringLiteral("Asia/Singapore"),      QStringLiteral("Asia/Tokyo"),      QStringLiteral("Australia/Sydney")};
    return zones;
}

std::optional<QString> EventEditorForm::error() const
{
    const std::optional<CalendarEditing> &shown = m_controller.editing();
    if (shown && shown->id() == m_editing.id())
        return shown->error;
    return std::nullopt;
}

bool EventEditorForm::canAdd() const { return !m_saving && !TextCoding::trimmedBlanks(m_draft.title).isEmpty(); }

void EventEditorForm::setTitle(const QString &title)
{
    m_draft.title = title;
    Q_EMIT changed();
}

void EventEditorForm::setAllDay(bool allDay)
{
    m_draft.allDay = allDay;
    Q_EMIT changed();
}

void EventEditorForm::setStart(const QDateTime &start)
{
    // The length is taken before the start is overwritten. Moving 10:00–11:00 to 14:00 ends it at
    // 15:00; 10:00–10:05 is 300 seconds, raised to 900, and ends at 14:15.
    const qint64 length = m_draft.start.secsTo(m_draft.end);
    const qint64 least = m_draft.allDay ? 86400 : 900;
    m_draft.start = start;
    m_draft.end = start.addSecs(qMax(length, least));
    Q_EMIT changed();
}

void EventEditorForm::setEnd(const QDateTime &end)
{
    // An earlier end collapses onto the start, so the length can be zero until the next `setStart`
    // raises it to the minimum.
    m_draft.end = end < m_draft.start ? m_draft.start : end;
    Q_EMIT changed();
}

void EventEditorForm::setTimeZone(const QTimeZone &zone)
{
    m_draft.timeZone = zone;
    Q_EMIT changed();
}

void EventEditorForm::setAttendeesText(const QString &text)
{
    m_attendees = text;
    Q_EMIT changed();
}

void EventEditorForm::setNotes(const QString &notes)
{
    m_draft.notes = notes;
    Q_EMIT changed();
}

QList<EventEditorForm::ZoneChoice> EventEditorForm::zones() const
{
    QStringList ids{QString::fromUtf8(m_draft.timeZone.id()), QString::fromUtf8(QTimeZone::systemTimeZoneId())};
    ids += commonZones();
    QList<ZoneChoice> choices;
    QStringList seen;
    for (const QString &id : ids) {
        if (id.isEmpty() || seen.contains(id))
            continue;
        // Noted before the validity test, so an id the system doesn't know is looked up only once.
        seen.append(id);
        const QTimeZone zone(id.toUtf8());
        if (!zone.isValid())
            continue;
        QString label = id;
        label.replace(u'_', u' ');
        // The abbreviation is the one in force at the draft's start: New York reads EST in January
        // and EDT in July.
        choices.append({zone, label + QStringLiteral(" (") + abbreviationOf(zone, m_draft.start) + u')'});
    }
    return choices;
}

QStringList EventEditorForm::attendeeList(const QString &text)
{
    QStringList list;
    for (const QString &piece : text.split(QRegularExpression(QStringLiteral("[,;]")))) {
        const QString name = TextCoding::trimmedBlanks(piece);
        if (!name.isEmpty())
            list.append(name);
    }
    return list;
}

QString EventEditorForm::notes(const QString &notes, const QStringList &attendees)
{
    QStringList lines;
    for (const QString &line : notes.split(u'\n'))
        if (!line.startsWith(QStringLiteral("Attendees: ")))
            lines.append(line);
    // Dropping the blank lines left at the end keeps repeated passes from adding one more each
    // time.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (!attendees.isEmpty()) {
        lines.append(QString());
        lines.append(QStringLiteral("Attendees: ") + attendees.join(QStringLiteral(", ")));
    }
    return lines.join(u'\n');
}

QFuture<void> EventEditorForm::add()
{
    m_saving = true;
    Q_EMIT changed();
    // A copy is finished, so the draft and the attendee field stay as typed if the add fails and
    // the user tries again.
    EventDraft finished = m_draft;
    finished.attendees = attendeeList(m_attendees);
    finished.notes = notes(finished.notes, finished.attendees);
    // Shared because `done` is copied into two continuations and a `QPromise` can only be moved.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto done = [this, promise] {
        m_saving = false;
        Q_EMIT changed();
        promise->finish();
    };
    // A canceled confirm skips `then` and reaches `onCanceled`, so `m_saving` is cleared either
    // way. Passing `this` as context runs `done` on the form's thread, and not after the form is
    // destroyed.
    m_controller.confirm(finished).then(this, done).onCanceled(this, done);
    return promise->future();
}

void EventEditorForm::cancel()
{
    const std::optional<CalendarEditing> &shown = m_controller.editing();
    if (shown && shown->id() == m_editing.id())
        m_controller.setEditing(std::nullopt);
}
