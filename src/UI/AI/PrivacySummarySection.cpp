#include "UI/AI/PrivacySummarySection.h"

#include "AI/Service/ClaudeService.h"
#include "AI/Service/PrivacySummary.h"
#include "UI/LayoutRows.h"
#include "UI/WrappedLabel.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

PrivacySummarySection::PrivacySummarySection(ClaudeService &claude, Prefs &prefs, QWidget *parent)
    : QGroupBox(QStringLiteral("Where your notes go"), parent), m_prefs(prefs)
{
    setObjectName(QStringLiteral("privacySummarySection"));
    m_rows = new QVBoxLayout(this);
    m_rows->setSpacing(10);
    connect(&claude, &ClaudeService::settingsVersionChanged, this, &PrivacySummarySection::refresh);
    connect(&claude, &ClaudeService::providerChanged, this, &PrivacySummarySection::refresh);
    refresh();
}

void PrivacySummarySection::showEvent(QShowEvent *event)
{
    QGroupBox::showEvent(event);
    // Consents given or stopped elsewhere change no AI setting; being shown is when they are read again.
    refresh();
}

void PrivacySummarySection::refresh()
{
    // Each showing of the Settings window asks again; rows made anew for the same lines would stall it.
    QList<PrivacySummary::Line> lines = PrivacySummary::lines(m_prefs, PrivacySummary::current());
    if (m_shown == lines)
        return;
    m_shown = std::move(lines);
    clearRows(m_rows);
    for (const PrivacySummary::Line &line : *m_shown) {
        auto *row = new QWidget(this);
        row->setObjectName(QStringLiteral("privacyLine"));
        auto *across = new QHBoxLayout(row);
        across->setContentsMargins(0, 0, 0, 0);
        across->setSpacing(8);
        if (const QIcon icon = QIcon::fromTheme(line.icon); !icon.isNull()) {
            auto *symbol = new QLabel(row);
            symbol->setPixmap(icon.pixmap(16, 16));
            across->addWidget(symbol, 0, Qt::AlignTop);
        }
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *title = new QLabel(line.title, row);
        title->setObjectName(QStringLiteral("privacyLineTitle"));
        QFont semibold = title->font();
        semibold.setWeight(QFont::DemiBold);
        title->setFont(semibold);
        auto *text = new WrappedLabel(line.text, row);
        text->setObjectName(QStringLiteral("privacyLineText"));
        QFont caption = text->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.9);
        text->setFont(caption);
        text->setEnabled(false);
        texts->addWidget(title);
        texts->addWidget(text);
        across->addLayout(texts, 1);
        m_rows->addWidget(row);
    }
}
