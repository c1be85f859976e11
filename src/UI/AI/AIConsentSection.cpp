#include "UI/AI/AIConsentSection.h"

#include "AI/Service/AIConsent.h"
#include "UI/LayoutRows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

AIConsentSection::AIConsentSection(Prefs &prefs, YourAIs yourAIs, QWidget *parent)
    : QGroupBox(QStringLiteral("Allowed to receive your notes"), parent), m_prefs(prefs),
      m_yourAIs(std::move(yourAIs))
{
    setObjectName(QStringLiteral("aiConsentSection"));
    m_rows = new QVBoxLayout(this);
    refresh();
}

void AIConsentSection::showEvent(QShowEvent *event)
{
    QGroupBox::showEvent(event);
    refresh();
}

void AIConsentSection::refresh()
{
    // Each showing of the Settings window asks again; rows made anew for the same consents would stall it.
    const QList<AIConsent::Granted> granted = AIConsent::grantedParties(m_yourAIs.list(), m_prefs);
    if (m_shown == granted)
        return;
    m_shown = granted;
    clearRows(m_rows);
    if (granted.isEmpty()) {
        auto *none = new QLabel(
            QStringLiteral("None yet. Velt asks before it first sends anything to an AI or to web search."), this);
        none->setObjectName(QStringLiteral("aiConsentNone"));
        none->setWordWrap(true);
        none->setEnabled(false);
        m_rows->addWidget(none);
        return;
    }
    for (const AIConsent::Granted &party : granted) {
        auto *row = new QWidget(this);
        auto *across = new QHBoxLayout(row);
        across->setContentsMargins(0, 0, 0, 0);
        auto *name = new QLabel(party.name, row);
        name->setObjectName(QStringLiteral("aiConsentParty"));
        auto *stop = new QPushButton(QStringLiteral("Stop"), row);
        stop->setAutoDefault(false);
        stop->setAccessibleName(QStringLiteral("Stop sending to ") + party.name);
        across->addWidget(name, 1);
        across->addWidget(stop);
        m_rows->addWidget(row);
        connect(stop, &QPushButton::clicked, this, [this, key = party.key] {
            AIConsent::withdraw(key, m_prefs);
            refresh();
        });
    }
}
