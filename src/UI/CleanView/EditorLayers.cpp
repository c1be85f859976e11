#include "UI/CleanView/EditorLayers.h"

#include "AI/AIFeatures.h"
#include "AI/CleanView/CleanLayers.h"
#include "AI/CleanView/LayerChoice.h"
#include "AI/Proactive/CleanAcceptor.h"
#include "AI/Proactive/CleanVersionFeature.h"
#include "AI/Proactive/ProactiveEngine.h"
#include "AI/Service/AIService.h"
#include "AI/Service/ClaudeService.h"
#include "App/Core/WindowState.h"
#include "App/Editing/EditorSession.h"
#include "App/Library/LibrarySession.h"
#include "App/Shell/AppModel.h"
#include "UI/AI/AISymbols.h"
#include "UI/CleanView/CleanView.h"
#include "UI/CleanView/PassControls.h"
#include "UI/EditorColumn.h"
#include "UI/MainWindow.h"
#include "UI/ViewHost.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

namespace {
const LayerMode kModes[] = {LayerMode::raw, LayerMode::split, LayerMode::polished};
}

EditorLayers::EditorLayers(AppModel &model, AIFeatures &ai, EditorColumn &column)
    : QObject(&column), m_model(model), m_ai(ai), m_column(column)
{
    m_bar = new QWidget;
    m_bar->setObjectName(QStringLiteral("layerBar"));
    auto *row = new QHBoxLayout(m_bar);
    row->setContentsMargins(44, 5, 44, 5);

    // A segmented picker: a row of checkable buttons, one checked at a time.
    m_picker = new QWidget(m_bar);
    auto *segments = new QHBoxLayout(m_picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    auto *group = new QButtonGroup(m_picker);
    for (int i = 0; i < 3; ++i) {
        auto *button = new QToolButton(m_picker);
        button->setText(CleanLayers::label(kModes[i]));
        button->setCheckable(true);
        button->setAutoRaise(false);
        group->addButton(button, i);
        segments->addWidget(button);
    }
    connect(group, &QButtonGroup::idClicked, this, [this](int id) { m_ai.layers().setMode(kModes[id]); });
    row->addWidget(m_picker);
    m_stale = new QLabel(QStringLiteral("Clean is from an earlier version"), m_bar);
    m_stale->setForegroundRole(QPalette::PlaceholderText);
    QFont caption = m_stale->font();
    caption.setPointSizeF(std::max(7.0, caption.pointSizeF() - 1));
    m_stale->setFont(caption);
    row->addWidget(m_stale);

    m_cleaningRow = new QWidget(m_bar);
    auto *cleaning = new QHBoxLayout(m_cleaningRow);
    cleaning->setContentsMargins(0, 0, 0, 0);
    cleaning->setSpacing(6);
    auto *busy = new QProgressBar(m_cleaningRow);
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(48, 6);
    cleaning->addWidget(busy);
    m_cleaningText = new QLabel(m_cleaningRow);
    m_cleaningText->setFont(caption);
    m_cleaningText->setForegroundRole(QPalette::PlaceholderText);
    cleaning->addWidget(m_cleaningText);
    row->addWidget(m_cleaningRow);
    row->addStretch(1);

    CleanVersionFeature &clean = ai.cleanVersion();
    m_view = new CleanView(model, ai.engine(), clean.acceptor(), ai.service().claude());
    column.setLayers(m_bar, m_view);

    ProactiveEngine &engine = ai.engine();
    // The user's own changes show at once; a pass's many changes at most every 50 ms.
    const std::function<void()> soon = throttled(this, 50, [this] { refresh(); });
    connect(&engine, &ProactiveEngine::polishedChanged, this, soon);
    connect(&engine, &ProactiveEngine::stateChanged, this, soon);
    connect(&engine, &ProactiveEngine::partsChanged, this, soon);
    connect(&ai.layers(), &LayerChoice::changed, this, &EditorLayers::refresh);
    connect(&model.editor(), &EditorSession::openPageChanged, this, &EditorLayers::refresh);
    connect(&model.library(), &LibrarySession::libraryChanged, this, [this, soon] {
        m_stalePage.reset();
        soon();
    });
    refresh();
}

QAbstractButton *EditorLayers::pickerButton(int index) const
{
    return m_picker->findChild<QButtonGroup *>()->button(index);
}

void EditorLayers::refresh()
{
    const std::optional<OpenPage> &open = m_model.editor().openPage();
    const QString pageID = open ? open->id : QString();
    ProactiveEngine &engine = m_ai.engine();
    const bool hasClean = !pageID.isEmpty() && engine.loadPolished(pageID).has_value();
    const LayerMode chosen = m_ai.layers().mode();
    const std::optional<QString> cleaning =
        hasClean ? std::nullopt : CleanLayers::cleaningText(engine.state(), pageID, engine.progressLine(pageID));

    m_picker->setVisible(hasClean);
    for (int i = 0; i < 3; ++i)
        pickerButton(i)->setChecked(kModes[i] == chosen);
    // Staleness hashes the whole page; a pass streaming into it refreshes this many times a second without
    // changing the page or its stored clean version, so the answer is kept until the pass ends or the library
    // changes.
    if (!hasClean) {
        m_stale->setVisible(false);
        m_stalePage.reset();
    } else if (m_stalePage != pageID || !engine.isInFlight(pageID)) {
        m_stale->setVisible(m_ai.cleanVersion().acceptor().isStale(pageID));
        m_stalePage = pageID;
    }
    m_cleaningRow->setVisible(cleaning.has_value());
    m_cleaningText->setText(cleaning.value_or(QString()));
    m_bar->setVisible(hasClean || cleaning.has_value());

    m_view->setPage(pageID);
    m_column.showLayer(CleanLayers::effective(chosen, hasClean));
}

void EditorLayers::install(ViewHost &host, AppModel &model, AIFeatures &ai)
{
    host.install(ViewHost::Place::pageHeaderEnd, new PassControls(model, ai.engine(), ai.service().claude()));
    new EditorLayers(model, ai, *host.window().editorColumn());
}
