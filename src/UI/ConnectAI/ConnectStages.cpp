/*
 * Builds the views for the later stages and returns them to the caller's layout. The two screens
 * work directly on the controller they are given, while the switch offer knows no controller and
 * reports the answer through its two callbacks. Colours are read from the palette as each view is
 * made.
 */
#include "UI/ConnectAI/ConnectStages.h"

#include "App/Core/ThemePalette.h"
#include "UI/Assistant/PanelPeers.h"
#include "UI/ConnectAI/ConnectedView.h"
#include "UI/ConnectAI/GuidedStepsView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace ConnectStages {

QWidget *guidedSteps(AISetupController &setup, const ThemePalette &palette, QWidget *parent)
{
    return new GuidedStepsView(setup, palette, parent);
}

QWidget *connected(AISetupController &setup, const ThemePalette &palette, QWidget *parent)
{
    // The view is the context of the connection, so the handler goes with it. window() is looked
    // up at the click, so whichever window embeds the view is closed; for ConnectAIWindow that
    // also stops the controller.
    auto *view = new ConnectedView(setup, palette, parent);
    // Done ends the setup: the window the screen stands in closes.
    QObject::connect(view, &ConnectedView::done, view, [view] { view->window()->close(); });
    return view;
}

QWidget *switchOffer(const AISetupController::SwitchOffer &offer, const ThemePalette &palette,
                     std::function<void()> keep, std::function<void()> use, QWidget *parent)
{
    auto *box = new QFrame(parent);
    box->setObjectName(QStringLiteral("switchOffer"));
    // QLabel is a QFrame too, so the selector names the box; a bare QFrame rule would give the
    // labels the same background and corners. The colour is written into the sheet as text, so a
    // later palette change does not reach this box.
    box->setStyleSheet(QStringLiteral("QFrame#switchOffer { background: %1; border-radius: 10px; }")
                           .arg(PanelStyle::colour(palette.card).name()));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(PanelStyle::label(offer.question, PanelStyle::font(1.0, true), PanelStyle::colour(palette.text), box));
    texts->addWidget(PanelStyle::label(offer.from + QStringLiteral(" isn't answering right now. ") + offer.detail,
                                       PanelStyle::callout(), PanelStyle::colour(palette.secondary), box));
    row->addLayout(texts, 1);
    row->addSpacing(8);
    auto *useButton = new QPushButton(QStringLiteral("Use ") + offer.to, box);
    useButton->setObjectName(QStringLiteral("useOffered"));
    QPushButton *keepButton = PanelStyle::accentButton(QStringLiteral("Keep ") + offer.from, palette, box);
    keepButton->setObjectName(QStringLiteral("keepCurrent"));
    row->addWidget(useButton, 0, Qt::AlignVCenter);
    row->addWidget(keepButton, 0, Qt::AlignVCenter);
    // Both callbacks are moved into connections bound to the box and are released with it; what
    // they capture must stay valid that long.
    QObject::connect(useButton, &QPushButton::clicked, box, std::move(use));
    QObject::connect(keepButton, &QPushButton::clicked, box, std::move(keep));
    return box;
}

} // namespace ConnectStages
