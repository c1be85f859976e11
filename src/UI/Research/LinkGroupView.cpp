/*
 * Builds one group of found links: a heading, a line for each link with its title, its detail and,
 * where allowed, an add button, and the group's note at the end. The constructor does all of it,
 * and the clicks are passed on to the callbacks in Actions, so the view itself opens and writes
 * nothing.
 */
#include "UI/Research/LinkGroupView.h"

#include "AI/Research/ResearchCardRules.h"
#include "UI/Assistant/PanelPeers.h"
#include "UI/Research/ClickableLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using ResearchCardRules::oneLine;

QString LinkGroupView::plainTip(const QString &text)
{
    // Qt reads a tooltip that looks like markup as rich text: escaped inside a rich-text tag, it reads as is.
    return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

LinkGroupView::LinkGroupView(const Links::Group &group, const QString &pageID, bool canAdd, const Actions &actions,
                             const ThemePalette &palette, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("linkGroup"));
    const QColor secondary = PanelStyle::colour(palette.secondary);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 2, 0, 2);
    stack->setSpacing(3);
    m_heading = PanelStyle::label(oneLine(group.heading), PanelStyle::weighted(PanelStyle::callout(), 1, true), QColor(), this);
    m_heading->setObjectName(QStringLiteral("linkGroupHeading"));
    // At most two lines of text and 2 px to spare: a line spacing of 18 allows 38.
    m_heading->setMaximumHeight(m_heading->fontMetrics().lineSpacing() * 2 + 2);
    stack->addWidget(m_heading);
    for (const Links::Link &link : group.links) {
        auto *line = new QHBoxLayout;
        line->setSpacing(6);
        auto *column = new QVBoxLayout;
        column->setSpacing(1);
        auto *title = new ClickableLabel(oneLine(link.title), this);
        title->setObjectName(QStringLiteral("linkTitle"));
        title->setWordWrap(true);
        title->setFont(PanelStyle::callout());
        // Measured after the font is set, as the limit depends on that font's line spacing.
        title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 2);
        PanelStyle::recolour(title, PanelStyle::colour(palette.accent));
        title->setToolTip(plainTip(link.url));
        // The link and the callback are captured by value, because a click comes long after the
        // constructor's references are gone. An empty callback makes the click do nothing.
        title->clicked = [link, open = actions.open] {
            if (open)
                open(link);
        };
        column->addWidget(title);
        m_titles.append(title);
        QString under = oneLine(link.label);
        // With a detail, the label and the detail share one line with a middle dot between them;
        // without one, the label stands alone.
        if (link.detail)
            under += QStringLiteral(" \u00B7 ") + oneLine(*link.detail);
        QLabel *detail = PanelStyle::label(under, PanelStyle::caption(), secondary, this);
        detail->setObjectName(QStringLiteral("linkDetail"));
        column->addWidget(detail);
        m_details.append(detail);
        line->addLayout(column, 1);
        line->addSpacing(4);
        // Titles and details get one entry for each link, but m_adds stays empty when adding is
        // not allowed, so it can't be indexed by link without a check.
        if (canAdd) {
            QPushButton *add = PanelStyle::addToNoteButton(oneLine(link.title), palette, this);
            add->setObjectName(QStringLiteral("linkAdd"));
            add->setToolTip(QStringLiteral("Adds the link to the note, after the line the cursor is in"));
            // The page is the one the group was built for, whichever page is open at the click.
            connect(add, &QPushButton::clicked, this, [link, pageID, go = actions.add] {
                if (go)
                    go(link, pageID);
            });
            line->addWidget(add, 0, Qt::AlignTop);
            m_adds.append(add);
        }
        stack->addLayout(line);
    }
    // m_note is set in this branch alone, and the text is not passed through oneLine() as the
    // others are.
    if (group.note) {
        m_note = PanelStyle::label(*group.note, PanelStyle::caption(), secondary, this);
        m_note->setObjectName(QStringLiteral("linkGroupNote"));
        stack->addWidget(m_note);
    }
}
