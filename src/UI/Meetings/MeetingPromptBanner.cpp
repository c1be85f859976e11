/*
 * Shows a pending meeting as a rounded card with two answers, and hides itself when there is none.
 * setPrompt ties the card to a prompt; from then on each pendingChanged runs follow, which fills
 * the texts and sets the visibility. The buttons only call the prompt and leave the card as it is,
 * so it goes away when the prompt's pending event does. Colours come from the window state, for
 * the labels on each palette change and for the card's face at each paint.
 */
#include "UI/Meetings/MeetingPromptBanner.h"

#include "AI/Meetings/MeetingPrompt.h"
#include "App/Core/WindowState.h"
#include "UI/Meetings/MeetingCards.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// An invitation's text as the card shows it: never laid out whole, however long it is.
QString shortened(const QString &text)
{
    if (text.size() <= MeetingPromptBanner::longestText)
        return text;
    // A text of 200 UTF-16 units keeps its first 159 and gains the ellipsis, making exactly 160.
    return text.left(MeetingPromptBanner::longestText - 1) + QChar(0x2026);
}

QLabel *plainLabel(QWidget *parent, int lines)
{
    auto *label = new QLabel(parent);
    // Markup in an invitation shows as typed characters instead of being interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setMaximumHeight(label->fontMetrics().lineSpacing() * lines + 2);
    return label;
}

} // namespace

MeetingPromptBanner::MeetingPromptBanner(WindowState &window, QWidget *parent) : QFrame(parent), m_window(window)
{
    setObjectName(QStringLiteral("meetingPromptBanner"));
    setMaximumWidth(widest);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    m_symbol = new QLabel(QString(QChar(0x25CF)), this);
    QFont symbolFont = font();
    symbolFont.setPointSizeF(font().pointSizeF() * 1.6);
    m_symbol->setFont(symbolFont);
    // Set once and left out of applyPalette, so the dot stays red in every theme.
    MeetingCards::setTextColour(m_symbol, Qt::red);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    auto *words = new QVBoxLayout;
    words->setSpacing(2);
    m_headline = plainLabel(this, 2);
    QFont bold = font();
    bold.setWeight(QFont::DemiBold);
    m_headline->setFont(bold);
    // plainLabel measured the label's earlier font, so the two-line limit is worked out again for
    // the bold one; the detail's smaller font needs the same below.
    m_headline->setMaximumHeight(QFontMetrics(bold).lineSpacing() * 2 + 2);
    words->addWidget(m_headline);
    m_detail = plainLabel(this, 2);
    QFont caption = font();
    caption.setPointSizeF(font().pointSizeF() * 0.85);
    m_detail->setFont(caption);
    m_detail->setMaximumHeight(QFontMetrics(caption).lineSpacing() * 2 + 2);
    words->addWidget(m_detail);
    row->addLayout(words, 1);
    m_notNow = new QPushButton(QStringLiteral("Not Now"), this);
    m_record = new QPushButton(QStringLiteral("Record"), this);
    m_record->setDefault(true);
    row->addWidget(m_notNow, 0, Qt::AlignVCenter);
    row->addWidget(m_record, 0, Qt::AlignVCenter);
    connect(m_notNow, &QPushButton::clicked, this, [this] {
        // m_prompt is a QPointer and turns null if the prompt is destroyed; a click then does
        // nothing.
        if (m_prompt)
            m_prompt->dismiss();
    });
    connect(m_record, &QPushButton::clicked, this, [this] {
        if (m_prompt)
            m_prompt->record();
    });

    MeetingCards::castShadow(this, 3);

    connect(&m_window, &WindowState::paletteChanged, this, &MeetingPromptBanner::applyPalette);
    applyPalette();
    follow();
}

void MeetingPromptBanner::setPrompt(MeetingPrompt *prompt)
{
    // Dropping the old connections first also keeps follow from being connected twice when the
    // same prompt is set again.
    if (m_prompt)
        disconnect(m_prompt, nullptr, this, nullptr);
    m_prompt = prompt;
    if (prompt)
        connect(prompt, &MeetingPrompt::pendingChanged, this, &MeetingPromptBanner::follow);
    // The new prompt may already have a pending event, which no signal would announce; a null
    // prompt hides the card.
    follow();
}

void MeetingPromptBanner::follow()
{
    const std::optional<CalendarEvent> event = m_prompt ? m_prompt->pending() : std::nullopt;
    if (event) {
        m_headline->setText(shortened(MeetingPrompt::headline(*event)));
        m_detail->setText(shortened(MeetingPrompt::detail(*event)));
    }
    // Hiding explicitly matters even at construction: Qt would otherwise show the card along with
    // its parent. The old texts stay in the hidden labels until the next event.
    setVisible(event.has_value());
}

void MeetingPromptBanner::applyPalette()
{
    const ThemePalette &theme = m_window.palette();
    MeetingCards::setTextColour(m_headline, MeetingCards::colour(theme.text));
    MeetingCards::setTextColour(m_detail, MeetingCards::colour(theme.secondary));
    // The labels hold their colours, but the card's face is read from the palette in paintEvent,
    // so a repaint has to be asked for.
    update();
}

void MeetingPromptBanner::paintEvent(QPaintEvent *) { MeetingCards::paintCard(this, MeetingCards::colour(m_window.palette().panel)); }
