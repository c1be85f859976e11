#pragma once

#include "Advice/NoteMode.h"

#include <QAbstractButton>
#include <QFrame>

#include <optional>

class MeetingTemplates;
class QLabel;
class WindowState;

// The card "What kind of meeting is this?" over the bottom centre of the editor page while the offer is the
// picker: a choice per meeting template in two columns and "Not a meeting". It keeps no state of its own: a
// choice applies to the page offered at that moment, and the offer's closing hides it.
// Thread: main thread only. Failure: none; the choice's work reports its own.
class TemplatePicker : public QFrame {
    Q_OBJECT
public:
    TemplatePicker(MeetingTemplates &templates, WindowState &window, QWidget *parent = nullptr);

    static constexpr int widest = 520;

    QAbstractButton *choice(NoteMode mode) const;
    QAbstractButton *notAMeeting() const { return m_notAMeeting; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();
    void applyPalette();
    void choose(const std::optional<NoteMode> &mode);

    MeetingTemplates &m_templates;
    WindowState &m_window;
    QLabel *m_question = nullptr;
    QLabel *m_explanation = nullptr;
    QList<QAbstractButton *> m_choices;
    QAbstractButton *m_notAMeeting = nullptr;
};

// One choice of the picker: the template's symbol, its label and its description on a rounded card, all of it
// one button.
class TemplateChoice : public QAbstractButton {
    Q_OBJECT
public:
    TemplateChoice(NoteMode mode, QWidget *parent = nullptr);

    NoteMode mode() const { return m_mode; }
    void applyPalette(const QColor &card, const QColor &accent, const QColor &secondary);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    NoteMode m_mode;
    QColor m_card;
    QLabel *m_symbol = nullptr;
    QLabel *m_description = nullptr;
};
