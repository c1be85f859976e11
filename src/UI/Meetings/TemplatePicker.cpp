/*
 * Draws a card that asks for the kind of meeting and passes the answer to MeetingTemplates. Each
 * TemplateChoice is a button that paints its own background beneath child labels, and its click
 * reaches choose() with its mode; "Not a meeting" takes the same path with no mode. Visibility
 * follows offerChanged and colours follow paletteChanged, which the picker passes on to its
 * choices. The templates and the window state are held by reference and must outlive the picker.
 */
#include "UI/Meetings/TemplatePicker.h"

#include "AI/Meetings/MeetingTemplates.h"
#include "App/Core/WindowState.h"
#include "UI/AI/AISymbols.h"
#include "UI/Meetings/MeetingCards.h"
#include "UI/ThemedStyle.h"

#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QFont scaled(const QFont &base, qreal factor, QFont::Weight weight)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

QFont pickerCaptionFont(const QFont &base) { return scaled(base, 0.85, QFont::Normal); }

QLabel *passiveLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // The whole choice is the button: a click on its words is a click on it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

// Sets up layout and text only. The symbol stays empty and the card colour unset until
// applyPalette() is called, so whoever creates a choice must call that before it is shown.
TemplateChoice::TemplateChoice(NoteMode mode, QWidget *parent) : QAbstractButton(parent), m_mode(mode)
{
    setText(label(mode));
    setAccessibleName(label(mode) + QStringLiteral(": ") + plainDescription(mode));
    setCursor(Qt::PointingHandCursor);
    // Tab can reach the choice, but a click does not move the keyboard focus to it.
    setFocusPolicy(Qt::TabFocus);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(8);
    m_symbol = passiveLabel(QString(), this);
    m_symbol->setFixedWidth(18);
    row->addWidget(m_symbol, 0, Qt::AlignTop);
    auto *words = new QVBoxLayout;
    words->setSpacing(2);
    auto *name = passiveLabel(label(mode), this);
    name->setFont(scaled(font(), 1.0, QFont::DemiBold));
    words->addWidget(name);
    m_description = passiveLabel(plainDescription(mode), this);
    m_description->setWordWrap(true);
    m_description->setFont(pickerCaptionFont(font()));
    words->addWidget(m_description);
    row->addLayout(words, 1);
}

void TemplateChoice::applyPalette(const QColor &card, const QColor &accent, const QColor &secondary)
{
    m_card = card;
    // Rendered for the screen's pixel ratio at the time of the call, as a fixed pixmap; a new
    // accent needs a new one.
    m_symbol->setPixmap(AISymbols::pixmap(::icon(m_mode), accent, 18, devicePixelRatioF()));
    MeetingCards::setTextColour(m_description, secondary);
    update();
}

// Replaces the button's drawing entirely; the words and the symbol are child widgets that paint
// themselves on top.
void TemplateChoice::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_card;
    // Pressed is tested before hovered, because the pointer is normally over the button during a
    // press and the lighter fill would otherwise win.
    if (isDown())
        fill = fill.darker(115);
    else if (underMouse())
        fill = fill.lighter(110);
    QPainterPath shape;
    // Drawn in by half a pixel on each side, so a 100 by 60 choice gets a 99 by 59 shape and the
    // focus ring centred on its edge is not cut in half.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.fillPath(shape, fill);
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        p.drawPath(shape);
    }
}

TemplatePicker::TemplatePicker(MeetingTemplates &templates, WindowState &window, QWidget *parent)
    : QFrame(parent), m_templates(templates), m_window(window)
{
    setObjectName(QStringLiteral("templatePicker"));
    setMaximumWidth(widest);
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(14, 14, 14, 14);
    rows->setSpacing(10);
    m_question = new QLabel(QStringLiteral("What kind of meeting is this?"), this);
    m_question->setFont(scaled(font(), 1.15, QFont::Bold));
    rows->addWidget(m_question);
    m_explanation =
        new QLabel(QStringLiteral("Velt sets up the note, and Advice looks for what matters in that kind of meeting."),
                   this);
    m_explanation->setWordWrap(true);
    m_explanation->setFont(pickerCaptionFont(font()));
    rows->addWidget(m_explanation);
    auto *grid = new QGridLayout;
    grid->setSpacing(8);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    for (const NoteMode mode : meetingTemplates()) {
        auto *choice = new TemplateChoice(mode, this);
        connect(choice, &QAbstractButton::clicked, this, [this, mode] { choose(mode); });
        // The count before the append is this choice's index, filling row by row: 0 goes to row 0
        // column 0, 1 to row 0 column 1, 2 to row 1 column 0. Appending first would shift every
        // cell.
        grid->addWidget(choice, int(m_choices.size()) / 2, int(m_choices.size()) % 2);
        m_choices.append(choice);
    }
    rows->addLayout(grid);
    auto *notAMeeting = new QPushButton(QStringLiteral("Not a meeting"), this);
    ThemedStyle::makeTextButton(notAMeeting, QPalette::Link);
    notAMeeting->setFont(pickerCaptionFont(font()));
    notAMeeting->setCursor(Qt::PointingHandCursor);
    connect(notAMeeting, &QPushButton::clicked, this, [this] { choose(std::nullopt); });
    rows->addWidget(notAMeeting, 0, Qt::AlignLeft);
    m_notAMeeting = notAMeeting;

    MeetingCards::castShadow(this, 2);

    connect(&m_templates, &MeetingTemplates::offerChanged, this, &TemplatePicker::follow);
    connect(&m_window, &WindowState::paletteChanged, this, &TemplatePicker::applyPalette);
    // Runs once the labels and all choices exist, since it colours each of them; follow() then
    // sets the first visibility.
    applyPalette();
    follow();
}

// Gives null for a mode that is not among meetingTemplates(). The cast holds because the
// constructor appends nothing but TemplateChoice objects to the list.
QAbstractButton *TemplatePicker::choice(NoteMode mode) const
{
    for (QAbstractButton *button : m_choices)
        if (static_cast<TemplateChoice *>(button)->mode() == mode)
            return button;
    return nullptr;
}

void TemplatePicker::follow() { setVisible(m_templates.offer() == TemplateOffer::picker); }

void TemplatePicker::applyPalette()
{
    const ThemePalette &theme = m_window.palette();
    MeetingCards::setTextColour(m_question, MeetingCards::colour(theme.text));
    MeetingCards::setTextColour(m_explanation, MeetingCards::colour(theme.secondary));
    for (QAbstractButton *button : std::as_const(m_choices))
        static_cast<TemplateChoice *>(button)->applyPalette(MeetingCards::colour(theme.card), MeetingCards::colour(theme.accent),
                                                            MeetingCards::colour(theme.secondary));
    // The card's own colour is not stored but read in paintEvent(), so a repaint is enough to
    // change it.
    update();
}

void TemplatePicker::choose(const std::optional<NoteMode> &mode)
{
    // Held as a local copy, so the id stays valid while applyTemplate() runs, even if the offer
    // changes meanwhile. Without an offered page the click is ignored.
    const std::optional<QString> page = m_templates.offerPageID();
    if (page)
        m_templates.applyTemplate(mode, *page);
}

void TemplatePicker::paintEvent(QPaintEvent *) { MeetingCards::paintCard(this, MeetingCards::colour(m_window.palette().panel)); }
