#include "UI/AI/FoundOnThisDevice.h"

#include "AI/Setup/AISetupController.h"
#include "App/Core/ThemePalette.h"
#include "Platform/LinuxWordings.h"
#include "UI/AI/AIConnectionRows.h"
#include "UI/Assistant/PanelPeers.h"
#include "UI/LayoutRows.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

FoundOnThisDevice::FoundOnThisDevice(AISetupController &controller, const Prefs &prefs, const ThemePalette &palette,
                                     QWidget *parent)
    : QWidget(parent), m_controller(controller), m_prefs(prefs), m_palette(palette)
{
    setObjectName(QStringLiteral("foundOnThisDevice"));
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(6);
    connect(&m_controller, &AISetupController::foundChanged, this, &FoundOnThisDevice::showFound);
    showFound();
}

void FoundOnThisDevice::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The cards and the accent are the theme's: a theme change draws them anew.
    if (event->type() == QEvent::PaletteChange)
        showFound();
}

void FoundOnThisDevice::showFound()
{
    clearRows(m_rows);
    const QList<AIConnection> found = m_controller.found();
    setVisible(!found.isEmpty());
    if (found.isEmpty())
        return;
    auto *title = new QLabel(LinuxWordings::foundOnThisDevice(), this);
    title->setObjectName(QStringLiteral("foundHeading"));
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    m_rows->addWidget(title);

    const QString card = ThemePalette::cssHex(m_palette.card);
    for (const AIConnection &connection : found) {
        auto *row = new QFrame(this);
        row->setObjectName(QStringLiteral("foundCard"));
        row->setStyleSheet(QStringLiteral("QFrame#foundCard { background: %1; border-radius: 8px; }").arg(card));
        auto *across = new QHBoxLayout(row);
        across->setContentsMargins(8, 8, 8, 8);
        across->addWidget(AIConnectionRows::icon(connection, row, QColor::fromRgb(m_palette.accent)), 0,
                          Qt::AlignVCenter);
        across->addWidget(AIConnectionRows::nameWithBadge(connection, m_prefs, m_palette, row), 1);
        QPushButton *use = PanelStyle::accentButton(QStringLiteral("Use it"), m_palette, row);
        use->setObjectName(QStringLiteral("useFound"));
        use->setAccessibleName(QStringLiteral("Use ") + connection.name(m_prefs));
        // The accent fill hides the style's focus frame: a ring in the text colour stands in for it.
        use->setStyleSheet(use->styleSheet() + QStringLiteral(" QPushButton:focus { border: 2px solid %1; }")
                                                   .arg(ThemePalette::cssHex(m_palette.text)));
        across->addWidget(use, 0, Qt::AlignVCenter);
        m_rows->addWidget(row);
        connect(use, &QPushButton::clicked, this, [this, connection] { m_controller.useFound(connection); });
    }
    showRowsNow(this, m_rows);
}
