/*
 * Edits a calendar event through a form object that holds the draft; the widgets are only a view
 * of it. A user's edit goes from a field to a setter of the form, and the form's changed signal
 * brings refresh, which writes the draft back into the fields. Because some field signals also
 * fire on such writes, m_filling marks them so they don't return to the form as edits. When the
 * controller moves to an event with another id, follow swaps in a new form. Times cross between
 * the event's zone and the fields through wallClock and momentOf.
 */
#include "UI/Meetings/EventEditorSheet.h"

#include "AI/Meetings/CalendarController.h"
#include "AI/Meetings/EventEditorForm.h"
#include "App/Core/ThemePalette.h"
#include "UI/AI/AISymbols.h"
#include "UI/Assistant/PanelPeers.h"
#include "UI/Meetings/MeetingCards.h"
#include "UI/ViewHost.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QVBoxLayout>

namespace {

constexpr int kEventSheetWidth = 520;

// Qt's date editors know no zone, only local time or UTC: they edit the wall-clock time of the event's zone as if it
// were UTC, which has no gaps, so every time of that zone can be shown and typed.
QDateTime wallClock(const QDateTime &moment, const QTimeZone &zone)
{
    // For an event at 14:00 UTC in a zone five hours behind, toTimeZone gives 09:00, and the
    // result is 09:00 labelled as UTC. It is a reading for the fields, not the real moment;
    // momentOf turns it back by attaching the same zone to the same date and time.
    const QDateTime there = moment.toTimeZone(zone);
    return QDateTime(there.date(), there.time(), QTimeZone::utc());
}

QDateTime momentOf(const QDateTime &wall, const QTimeZone &zone) { return QDateTime(wall.date(), wall.time(), zone); }

// An all-day event's days are the user's, as the calendar writes them; a timed one reads in its own zone.
QTimeZone shownZone(const EventDraft &draft)
{
    // refresh, startEdited and endEdited all take the zone from here; converting with different
    // zones on the way in and out would shift the event. An invalid zone falls back to the
    // system's.
    if (draft.allDay || !draft.timeZone.isValid())
        return QTimeZone::systemTimeZone();
    return draft.timeZone;
}

QDateTimeEdit *dateField(QWidget *parent)
{
    auto *field = new QDateTimeEdit(parent);
    // Matches the UTC label that wallClock puts on its values, so the field shows their hours
    // unconverted.
    field->setTimeSpec(Qt::UTC);
    field->setCalendarPopup(true);
    return field;
}

QString dayFormat() { return QStringLiteral("ddd d MMM yyyy"); }

// Hours and minutes, in the locale's twelve or twenty-four hours.
QString timeFormat()
{
    const QString format = QLocale().timeFormat(QLocale::ShortFormat);
    // Qt writes the day-half marker as "AP" or "ap", so a short format such as "h:mm AP" contains
    // an "a" and "HH:mm" doesn't.
    return format.contains(u'a', Qt::CaseInsensitive) ? QStringLiteral("h:mm AP") : QStringLiteral("HH:mm");
}

void setLineText(QLineEdit *field, const QString &text)
{
    // QLineEdit::setText moves the cursor to the end and clears the undo history, so a field that
    // already shows the text must not be set again while the user types in it.
    if (field->text() != text)
        field->setText(text);
}

} // namespace

EventEditorSheet::EventEditorSheet(CalendarController &controller, const ThemePalette &palette, QWidget *parent)
    : QDialog(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("eventEditorSheet"));
    setWindowTitle(QStringLiteral("Add to Calendar"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Holds the dialog at the layout's size hint, so it grows and shrinks by itself when rows show
    // or hide.
    column->setSizeConstraint(QLayout::SetFixedSize);
    // The height follows the error row; the width stays.
    column->addStrut(kEventSheetWidth);

    const QColor accent = PanelStyle::colour(palette.accent);
    const QColor secondary = PanelStyle::colour(palette.secondary);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 20, 20, 0);
    header->setSpacing(8);
    const QFont titleFont = PanelStyle::font(1.25, false);
    QFont semibold = titleFont;
    semibold.setWeight(QFont::DemiBold);
    auto *icon = new QLabel(this);
    icon->setPixmap(AISymbols::pixmap(QStringLiteral("calendar.badge.plus"), accent, QFontMetrics(semibold).height(),
                                      devicePixelRatioF()));
    header->addWidget(icon);
    auto *heading = new QLabel(QStringLiteral("Add to Calendar"), this);
    heading->setObjectName(QStringLiteral("sheetTitle"));
    heading->setFont(semibold);
    MeetingCards::setTextColour(heading, accent);
    header->addWidget(heading);
    header->addStretch(1);
    m_calendar = PanelStyle::label(QString(), PanelStyle::caption(), secondary, this);
    m_calendar->setWordWrap(false);
    header->addWidget(m_calendar);
    column->addLayout(header);

    auto *form = new QFormLayout;
    form->setContentsMargins(20, 16, 20, 12);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setHorizontalSpacing(12);
    m_title = new QLineEdit(this);
    form->addRow(QStringLiteral("Title"), m_title);
    m_allDay = new QCheckBox(QStringLiteral("All day"), this);
    form->addRow(QString(), m_allDay);
    m_starts = dateField(this);
    form->addRow(QStringLiteral("Starts"), m_starts);
    m_ends = dateField(this);
    form->addRow(QStringLiteral("Ends"), m_ends);
    m_zone = new QComboBox(this);
    m_zoneLabel = new QLabel(QStringLiteral("Time zone"), this);
    form->addRow(m_zoneLabel, m_zone);
    m_attendees = new QLineEdit(this);
    m_attendees->setPlaceholderText(QStringLiteral("Names or emails"));
    form->addRow(QStringLiteral("Attendees"), m_attendees);
    QLabel *note = PanelStyle::label(EventEditorForm::invitationNote(), PanelStyle::caption(), secondary, this);
    note->setObjectName(QStringLiteral("invitationNote"));
    form->addRow(note);
    m_notes = new QPlainTextEdit(this);
    m_notes->setFont(PanelStyle::callout());
    m_notes->setMinimumHeight(90);
    m_notes->setMaximumHeight(140);
    // Tab moves on to the next field instead of typing a tab into the notes.
    m_notes->setTabChangesFocus(true);
    form->addRow(m_notes);
    column->addLayout(form);

    m_errorRow = new QWidget(this);
    auto *errorLine = new QHBoxLayout(m_errorRow);
    errorLine->setContentsMargins(20, 0, 20, 0);
    errorLine->setSpacing(6);
    auto *warning = new QLabel(m_errorRow);
    errorLine->addWidget(warning, 0, Qt::AlignTop);
    m_error = PanelStyle::label(QString(), PanelStyle::callout(), PanelStyle::orange(), m_errorRow);
    m_error->setObjectName(QStringLiteral("eventError"));
    errorLine->addWidget(m_error, 1);
    // Set only now because the symbol takes its height from the error label's font; it still
    // stands first, having been added to the row before that label.
    warning->setPixmap(AISymbols::pixmap(QStringLiteral("exclamationmark.triangle.fill"), PanelStyle::orange(),
                                         m_error->fontMetrics().height(), devicePixelRatioF()));
    column->addWidget(m_errorRow);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 20, 20, 20);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Return belongs to the add button even while Cancel has the focus.
    m_cancel->setAutoDefault(false);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    m_add = PanelStyle::accentButton(QStringLiteral("Add to Calendar"), palette, this);
    m_add->setDefault(true);
    buttons->addWidget(m_add);
    column->addLayout(buttons);

    // textEdited fires for typing only, not for setText, so this handler needs no m_filling check;
    // the same goes for the attendees and for the zone box's activated. The handlers read m_form
    // when they run, so they reach the new form after follow has swapped it.
    connect(m_title, &QLineEdit::textEdited, this, [this](const QString &text) { m_form->setTitle(text); });
    // toggled, like dateTimeChanged and the notes' textChanged, also fires when refresh sets the
    // value, hence the check.
    connect(m_allDay, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_filling)
            m_form->setAllDay(on);
    });
    connect(m_starts, &QDateTimeEdit::dateTimeChanged, this, &EventEditorSheet::startEdited);
    connect(m_ends, &QDateTimeEdit::dateTimeChanged, this, &EventEditorSheet::endEdited);
    connect(m_zone, &QComboBox::activated, this, [this](int index) {
        m_form->setTimeZone(QTimeZone(m_zone->itemData(index).toByteArray()));
    });
    connect(m_attendees, &QLineEdit::textEdited, this, [this](const QString &text) { m_form->setAttendeesText(text); });
    connect(m_notes, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_filling)
            m_form->setNotes(m_notes->toPlainText());
    });
    connect(m_cancel, &QPushButton::clicked, this, &EventEditorSheet::reject);
    connect(m_add, &QPushButton::clicked, this, [this] {
        // The button's enabled state dates from the last refresh, so the form is asked again at
        // the click.
        if (m_form->canAdd())
            m_form->add();
    });
    connect(&m_controller, &CalendarController::editingChanged, this, &EventEditorSheet::follow);
    // Comes last, since it ends in refresh, which touches every field built above. An event must
    // be under edit at this point: it gives m_form its first value, and the handlers use m_form
    // unchecked.
    follow();
}

void EventEditorSheet::follow()
{
    const std::optional<CalendarEditing> &editing = m_controller.editing();
    // None: the host closes the sheet; the same event: the form tells its new sentence.
    if (!editing || editing->id() == m_shownID)
        return;
    // Deleted later, so that a call still running inside the old form ends on a live object.
    // Should the old form still emit changed, refresh reads the new one.
    if (m_form)
        m_form->deleteLater();
    m_shownID = editing->id();
    m_form = new EventEditorForm(m_controller, *editing, this);
    connect(m_form, &EventEditorForm::changed, this, &EventEditorSheet::refresh);
    refresh();
}

void EventEditorSheet::refresh()
{
    // The rollback restores the former value rather than false, so a refresh nested in another
    // leaves the outer one still marked as filling.
    const QScopedValueRollback filling(m_filling, true);
    const EventDraft &draft = m_form->draft();
    const QTimeZone zone = shownZone(draft);
    const std::optional<QString> calendar = m_form->calendarName();
    m_calendar->setVisible(calendar.has_value());
    m_calendar->setText(calendar.value_or(QString()));
    setLineText(m_title, draft.title);
    m_allDay->setChecked(draft.allDay);

    const QString format = draft.allDay ? dayFormat() : dayFormat() + QStringLiteral("  ") + timeFormat();
    const QDateTime start = wallClock(draft.start, zone);
    // The format goes in before the values, because it decides whether the fields hold a time at
    // all.
    for (QDateTimeEdit *field : {m_starts, m_ends})
        if (field->displayFormat() != format)
            field->setDisplayFormat(format);
    if (m_starts->dateTime() != start)
        m_starts->setDateTime(start);
    // The minimum must move before the end is set. If an event goes from 15:00–16:00 to
    // 09:00–10:00, the old minimum of 15:00 would hold back an end of 10:00. The new minimum may
    // itself push the shown end forward; the next lines then put in the draft's.
    m_ends->setMinimumDateTime(start);
    if (const QDateTime end = wallClock(draft.end, zone); m_ends->dateTime() != end)
        m_ends->setDateTime(end);

    // The zones' names carry their abbreviation at the start, so the list follows it.
    m_zoneLabel->setVisible(!draft.allDay);
    m_zone->setVisible(!draft.allDay);
    const QList<EventEditorForm::ZoneChoice> zones = m_form->zones();
    // Labels are compared one by one and the list is refilled only on a difference, so an ordinary
    // refresh leaves the box undisturbed.
    bool same = m_zone->count() == zones.size();
    for (int i = 0; same && i < zones.size(); ++i)
        same = m_zone->itemText(i) == zones[i].label;
    if (!same) {
        m_zone->clear();
        for (const EventEditorForm::ZoneChoice &choice : zones)
            m_zone->addItem(choice.label, choice.zone.id());
    }
    // Matched by zone id, as the labels can change; a zone missing from the list gives -1, which
    // leaves the box without a selection.
    m_zone->setCurrentIndex(m_zone->findData(draft.timeZone.id()));

    setLineText(m_attendees, m_form->attendeesText());
    if (m_notes->toPlainText() != draft.notes)
        m_notes->setPlainText(draft.notes);

    const std::optional<QString> error = m_form->error();
    m_errorRow->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));
    m_add->setEnabled(m_form->canAdd());
}

void EventEditorSheet::startEdited()
{
    if (!m_filling)
        m_form->setStart(momentOf(m_starts->dateTime(), shownZone(m_form->draft())));
}

void EventEditorSheet::endEdited()
{
    if (!m_filling)
        m_form->setEnd(momentOf(m_ends->dateTime(), shownZone(m_form->draft())));
}

void EventEditorSheet::reject()
{
    // Cancelled before the dialog closes, as the controller's answer may already make the host
    // take the sheet away; the visibility check then avoids a second close.
    m_form->cancel();
    // The host closes the sheet once the controller edits nothing; standing alone, it closes itself.
    if (isVisible())
        QDialog::reject();
}

void EventEditorSheet::install(ViewHost &host, CalendarController &controller, const ThemePalette &palette)
{
    // The lambda keeps references, so the controller and the palette must outlive the host's use
    // of it. It returns null while nothing is edited, which also meets the constructor's need for
    // an event.
    host.addSheetView(QStringLiteral("eventEditor"), [&controller, &palette](QWidget *parent) -> QDialog * {
        if (!controller.editing())
            return nullptr;
        return new EventEditorSheet(controller, palette, parent);
    });
}
