#pragma once

#include <QDialog>
#include <QString>

class CalendarController;
class EventEditorForm;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class ViewHost;
struct ThemePalette;

// The sheet in which an event from a date chip is checked before it goes into the calendar: title, all day,
// start and end as wall-clock times in the event's zone, the zone, attendees and notes, then Cancel or Add to
// Calendar. Every rule is the form's; the sheet shows its state and calls it. Another chip's event, asked for
// while the sheet stands, takes its place; a new sentence for the same event keeps the user's edits.
// Thread: main thread only. Failure: none of its own; a failed add shows the controller's sentence above the
// buttons.
class EventEditorSheet : public QDialog {
    Q_OBJECT
public:
    EventEditorSheet(CalendarController &controller, const ThemePalette &palette, QWidget *parent = nullptr);

    // The sheet's view for the calendar controller's event while one is being edited.
    static void install(ViewHost &host, CalendarController &controller, const ThemePalette &palette);

    EventEditorForm &form() const { return *m_form; }
    QLabel *calendarLabel() const { return m_calendar; }
    QLineEdit *titleField() const { return m_title; }
    QCheckBox *allDayBox() const { return m_allDay; }
    QDateTimeEdit *startsField() const { return m_starts; }
    QDateTimeEdit *endsField() const { return m_ends; }
    QComboBox *zoneBox() const { return m_zone; }
    QLineEdit *attendeesField() const { return m_attendees; }
    QPlainTextEdit *notesField() const { return m_notes; }
    QLabel *errorLabel() const { return m_error; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *addButton() const { return m_add; }

    // Escape and closing cancel: nothing is saved and the controller edits nothing.
    void reject() override;

private:
    // A form for the controller's event, when it is another than the one shown.
    void follow();
    // The form's state in the fields; a field already showing it is left alone, so typing keeps its place.
    void refresh();
    void startEdited();
    void endEdited();

    CalendarController &m_controller;
    EventEditorForm *m_form = nullptr;
    QString m_shownID;
    // Set while the fields are being filled from the form, so that filling them edits nothing.
    bool m_filling = false;
    QLabel *m_calendar;
    QLineEdit *m_title;
    QCheckBox *m_allDay;
    QLabel *m_zoneLabel;
    QDateTimeEdit *m_starts;
    QDateTimeEdit *m_ends;
    QComboBox *m_zone;
    QLineEdit *m_attendees;
    QPlainTextEdit *m_notes;
    QWidget *m_errorRow;
    QLabel *m_error;
    QPushButton *m_cancel;
    QPushButton *m_add;
};
