#include "UI/Assistant/MethodologyOfferView.h"

#include "AI/CleanView/PageModeMenuModel.h"
#include "AI/Panel/MethodologyOfferRules.h"
#include "Platform/Prefs.h"
#include "UI/Assistant/PanelPeers.h"

#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kOfferGap = 10;
}

MethodologyOfferView::MethodologyOfferView(LibraryOperations *operations, Prefs &prefs, const QString &notebookID,
                                           const ThemePalette &palette, std::function<void()> answered,
                                           QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("methodologyOffer"));
    // The row of controls must not hold the column open: the width decides the arrangement, not the other way.
    setMinimumWidth(1);
    setStyleSheet(QStringLiteral("#methodologyOffer { background: %1; border-radius: 8px; }")
                      .arg(ThemePalette::cssHex(palette.card)));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(10, 10, 10, 10);
    stack->setSpacing(6);
    auto *question = new QLabel(MethodologyOfferRules::question(), this);
    QFont bold = PanelStyle::callout();
    bold.setWeight(QFont::DemiBold);
    question->setFont(bold);
    question->setWordWrap(true);
    stack->addWidget(question);
    auto *explanation = new QLabel(MethodologyOfferRules::explanation(), this);
    explanation->setFont(PanelStyle::caption());
    explanation->setWordWrap(true);
    QPalette quiet = explanation->palette();
    quiet.setColor(QPalette::WindowText, PanelStyle::colour(palette.secondary));
    explanation->setPalette(quiet);
    stack->addWidget(explanation);

    auto answer = [operations, &prefs, notebookID, answered](NoteMode mode) {
        MethodologyOfferRules::choose(operations, prefs, notebookID, mode);
        if (prefs.boolean(MethodologyOfferRules::answeredKey(notebookID)).value_or(false) && answered)
            answered();
    };
    m_use = new QPushButton(QStringLiteral("Use"), this);
    m_use->setObjectName(QStringLiteral("accentButton"));
    m_use->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 5px; padding: 3px 10px; }")
                             .arg(ThemePalette::cssHex(palette.accent), ThemePalette::cssHex(palette.onAccent)));
    connect(m_use, &QPushButton::clicked, this, [answer] { answer(NoteMode::sales); });
    m_other = new QToolButton(this);
    m_other->setText(QStringLiteral("Other methodology\u2026"));
    m_other->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(m_other);
    for (const NoteMode mode : MethodologyOfferRules::otherChoices())
        menu->addAction(methodologyName(mode), this, [answer, mode] { answer(mode); });
    m_other->setMenu(menu);
    m_decline = new QPushButton(QStringLiteral("No thanks"), this);
    connect(m_decline, &QPushButton::clicked, this, [&prefs, notebookID, answered] {
        MethodologyOfferRules::decline(prefs, notebookID);
        if (answered)
            answered();
    });
    for (QWidget *control : {static_cast<QWidget *>(m_use), static_cast<QWidget *>(m_other),
                             static_cast<QWidget *>(m_decline)}) {
        control->setFont(PanelStyle::caption());
        control->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    m_controls = new QGridLayout;
    m_controls->setHorizontalSpacing(kOfferGap);
    m_controls->setVerticalSpacing(6);
    m_controls->setColumnStretch(3, 1);
    stack->addLayout(m_controls);
    arrange(true);
}

void MethodologyOfferView::arrange(bool oneRow)
{
    m_oneRow = oneRow;
    for (QWidget *control : {static_cast<QWidget *>(m_use), static_cast<QWidget *>(m_other),
                             static_cast<QWidget *>(m_decline)})
        m_controls->removeWidget(control);
    m_controls->addWidget(m_use, 0, 0);
    m_controls->addWidget(m_other, 0, 1);
    if (oneRow)
        m_controls->addWidget(m_decline, 0, 2);
    else
        m_controls->addWidget(m_decline, 1, 0, 1, 2, Qt::AlignLeft);
}

void MethodologyOfferView::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    const int needed = m_use->sizeHint().width() + m_other->sizeHint().width() + m_decline->sizeHint().width() +
                       2 * kOfferGap + layout()->contentsMargins().left() + layout()->contentsMargins().right();
    const bool fits = needed <= event->size().width();
    if (fits != m_oneRow)
        arrange(fits);
}
