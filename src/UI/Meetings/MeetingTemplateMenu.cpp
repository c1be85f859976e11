/*
 * Builds the button's popup from meetingTemplates() and ties it to two sources: MeetingTemplates
 * decides when the button shows and which page an action applies to, and WindowState supplies the
 * icon colours. The constructor connects a handler to each, then runs both once so the first state
 * needs no signal. Both sources are held by reference and must outlive the button.
 */
#include "UI/Meetings/MeetingTemplateMenu.h"

#include "AI/Meetings/MeetingTemplates.h"
#include "App/Core/WindowState.h"
#include "UI/AI/AISymbols.h"
#include "UI/Meetings/MeetingCards.h"
#include "UI/ThemedStyle.h"

#include <QMenu>

MeetingTemplateMenu::MeetingTemplateMenu(MeetingTemplates &templates, WindowState &window, QWidget *parent)
    : QToolButton(parent), m_templates(templates), m_window(window)
{
    setObjectName(QStringLiteral("meetingTemplateMenu"));
    setText(QStringLiteral("Use a template"));
    setToolTip(QStringLiteral("Start this note as a meeting: Discovery Call, Demo, QBR or 1:1"));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    ThemedStyle::hideMenuArrow(this);
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    setFont(caption);
    auto *menu = new QMenu(this);
    for (const NoteMode mode : meetingTemplates())
        menu->addAction(label(mode) + QStringLiteral(": ") + plainDescription(mode), this, [this, mode] {
            // The page is asked for at the click, not when the menu is built; with no page on
            // offer the click does nothing.
            if (const std::optional<QString> page = m_templates.offerPageID())
                m_templates.applyTemplate(mode, *page);
        });
    setMenu(menu);
    connect(&m_templates, &MeetingTemplates::offerChanged, this, &MeetingTemplateMenu::follow);
    connect(&m_window, &WindowState::paletteChanged, this, &MeetingTemplateMenu::applyPalette);
    // Must come after setMenu(), because applyPalette() reads the actions through menu().
    applyPalette();
    follow();
}

void MeetingTemplateMenu::follow() { setVisible(m_templates.offer() == TemplateOffer::menu); }

void MeetingTemplateMenu::applyPalette()
{
    const ThemePalette &theme = m_window.palette();
    setIcon(AISymbols::icon(QStringLiteral("rectangle.stack"), MeetingCards::colour(theme.secondary)));
    const QList<QAction *> items = menu()->actions();
    // Actions carry no mode, so action i is paired with template i; this holds because the
    // constructor added them in the same order.
    for (qsizetype i = 0; i < items.size() && i < meetingTemplates().size(); ++i)
        items[i]->setIcon(AISymbols::icon(::icon(meetingTemplates()[i]), MeetingCards::colour(theme.accent)));
}
