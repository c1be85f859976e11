#include "UI/AskNotes/LibraryQuestionView.h"

#include "AI/AskNotes/AskPanelRules.h"
#include "App/Core/WindowState.h"
#include "App/Library/LibrarySession.h"
#include "App/Shell/AppModel.h"
#include "UI/AI/AISymbols.h"
#include "UI/AskNotes/BandedScrollBar.h"
#include "UI/AskNotes/ExchangeView.h"
#include "UI/Assistant/PanelPeers.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kMostFieldLines = 4;
}

LibraryQuestionView::LibraryQuestionView(ClaudeSearch &search, AppModel &model, QWidget *parent)
    : QWidget(parent), m_search(search), m_model(model)
{
    setObjectName(QStringLiteral("libraryQuestionView"));
    const ThemePalette &palette = model.window().palette();
    const QColor secondary = PanelStyle::colour(palette.secondary);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 4, 12, 4);
    header->setSpacing(6);
    m_searchIn = PanelStyle::label(QStringLiteral("Search in"), PanelStyle::caption(), secondary, this);
    m_searchIn->setWordWrap(false);
    header->addWidget(m_searchIn, 0, Qt::AlignVCenter);
    m_picker = new QComboBox(this);
    m_picker->setAccessibleName(QStringLiteral("Search in"));
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    header->addWidget(m_picker, 0, Qt::AlignVCenter);
    header->addStretch(1);
    column->addLayout(header);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar repaints whole on every update of a streaming answer.
    m_scroll->setVerticalScrollBar(new BandedScrollBar(Qt::Vertical, m_scroll));
    auto *content = new QWidget(m_scroll);
    content->setAutoFillBackground(false);
    m_exchanges = new QVBoxLayout(content);
    m_exchanges->setContentsMargins(12, 12, 12, 12);
    m_exchanges->setSpacing(16);
    m_intro = PanelStyle::label(AskPanelRules::intro(), PanelStyle::callout(), secondary, content);
    m_intro->setObjectName(QStringLiteral("askIntro"));
    m_intro->setContentsMargins(0, 16, 0, 0);
    m_exchanges->addWidget(m_intro);
    m_exchanges->addStretch(1);
    m_scroll->setWidget(content);
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    column->addWidget(divider);

    auto *box = new QFrame(this);
    box->setObjectName(QStringLiteral("askQuestionBox"));
    m_box = box;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(6);
    m_field = new QPlainTextEdit(box);
    m_field->setObjectName(QStringLiteral("askQuestionField"));
    m_field->setPlaceholderText(AskPanelRules::placeholder());
    m_field->setFrameShape(QFrame::NoFrame);
    m_field->setTabChangesFocus(true);
    m_field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_field->viewport()->setAutoFillBackground(false);
    m_field->installEventFilter(this);
    // Whoever brings the tab forward hands the keyboard to the view: it belongs in the question.
    setFocusProxy(m_field);
    row->addWidget(m_field, 1, Qt::AlignBottom);
    m_ask = new QToolButton(box);
    m_ask->setAutoRaise(true);
    m_ask->setIconSize(QSize(22, 22));
    m_ask->setAccessibleName(QStringLiteral("Ask"));
    m_ask->setToolTip(QStringLiteral("Ask"));
    m_ask->setEnabled(false);
    row->addWidget(m_ask, 0, Qt::AlignBottom);
    auto *boxHolder = new QVBoxLayout;
    boxHolder->setContentsMargins(10, 10, 10, 10);
    boxHolder->addWidget(box);
    column->addLayout(boxHolder);

    connect(m_ask, &QToolButton::clicked, this, &LibraryQuestionView::send);
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        m_ask->setEnabled(AskPanelRules::canAsk(m_field->toPlainText()));
        fitField();
    });
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        const QString id = m_picker->itemData(index).toString();
        m_search.setNotebookFilter(id.isEmpty() ? std::nullopt : std::optional(id));
    });
    connect(&search, &ClaudeSearch::notebookFilterChanged, this, &LibraryQuestionView::fillPicker);
    connect(&model.library(), &LibrarySession::libraryChanged, this, &LibraryQuestionView::fillPicker);
    connect(&search, &ClaudeSearch::exchangesChanged, this, &LibraryQuestionView::addExchanges);
    connect(&search, &ClaudeSearch::exchangeChanged, this, &LibraryQuestionView::showExchange);
    // The answer's new lines are laid out after it changed: the range that grows then is followed once.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        // Once the conversation is taller than the view the bar stays: left "as needed", the area would ask
        // the whole conversation its height at each width the bar could take away, for every growth of an
        // answer, to rule out a bar that comes and goes.
        m_scroll->setVerticalScrollBarPolicy(maximum > 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
        keepNewestInView();
        m_followNewest = false;
    });

    connect(&model.window(), &WindowState::paletteChanged, this, &LibraryQuestionView::applyPalette);

    applyPalette();
    fillPicker();
    addExchanges();
    fitField();
    // Shown for the first time, the view does not jump: only later changes of the last answer scroll.
    m_followNewest = false;
}

void LibraryQuestionView::send()
{
    const QString text = m_field->toPlainText();
    m_field->clear();
    (void)m_search.ask(text);
}

bool LibraryQuestionView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Return asks (even when the button would not); Shift+Return starts a new line.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            send();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LibraryQuestionView::fillPicker()
{
    const QSignalBlocker quiet(m_picker);
    m_picker->clear();
    for (const AskPanelRules::NotebookChoice &choice : AskPanelRules::notebookChoices(m_model.library().snapshot()))
        m_picker->addItem(choice.title, choice.id);
    const int shown = m_picker->findData(m_search.notebookFilter().value_or(QString()));
    // A filter naming a notebook no longer offered still filters; the picker shows "All Notebooks" then.
    m_picker->setCurrentIndex(qMax(0, shown));
}

void LibraryQuestionView::addExchanges()
{
    const QList<ClaudeSearch::Exchange> &exchanges = m_search.exchanges();
    const bool added = exchanges.size() > m_views.size();
    const QString lastAnswer = m_views.isEmpty() ? QString() : m_views.last()->exchange().answer;
    for (qsizetype i = m_views.size(); i < exchanges.size(); ++i) {
        auto *view = new ExchangeView(m_search, m_model, exchanges.at(i), m_scroll->widget());
        // Before the stretch that keeps a short conversation at the top.
        m_exchanges->insertWidget(m_exchanges->count() - 1, view);
        m_views.append(view);
    }
    m_intro->setVisible(exchanges.isEmpty());
    if (added && exchanges.last().answer != lastAnswer)
        m_followNewest = true;
}

void LibraryQuestionView::showExchange(int index)
{
    if (index < 0 || index >= m_views.size() || index >= m_search.exchanges().size())
        return;
    ExchangeView *view = m_views.at(index);
    const QString before = view->exchange().answer;
    view->setExchange(m_search.exchanges().at(index));
    if (index == m_views.size() - 1 && view->exchange().answer != before) {
        m_followNewest = true;
        keepNewestInView();
    }
}

void LibraryQuestionView::keepNewestInView()
{
    if (!m_followNewest || m_views.isEmpty())
        return;
    QScrollBar *bar = m_scroll->verticalScrollBar();
    ExchangeView *last = m_views.last();
    const int bottom = last->mapTo(m_scroll->widget(), QPoint(0, last->height())).y();
    // The last exchange's bottom edge at the viewport's bottom, or as far as the bar goes.
    bar->setValue(qBound(bar->minimum(), bottom + m_exchanges->contentsMargins().bottom() - m_scroll->viewport()->height(),
                         bar->maximum()));
}

void LibraryQuestionView::applyPalette()
{
    const ThemePalette &palette = m_model.window().palette();
    const QColor secondary = PanelStyle::colour(palette.secondary);
    PanelStyle::recolour(m_searchIn, secondary);
    PanelStyle::recolour(m_intro, secondary);
    m_box->setStyleSheet(QStringLiteral("QFrame#askQuestionBox { border: 1px solid %1; border-radius: 10px; }")
                             .arg(PanelStyle::cssRgba(secondary, 0.3)));
    m_ask->setIcon(AISymbols::icon(QStringLiteral("arrow.up.circle.fill"), PanelStyle::colour(palette.accent), 22));
}

void LibraryQuestionView::fitField()
{
    // Wrapped lines count: a long question grows the field as much as one broken by Return.
    int lines = 0;
    for (QTextBlock block = m_field->document()->begin(); block.isValid(); block = block.next())
        lines += qMax(1, block.layout() ? block.layout()->lineCount() : 1);
    m_field->setVerticalScrollBarPolicy(lines > kMostFieldLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    const QMargins margins = m_field->contentsMargins();
    const int height = m_field->fontMetrics().lineSpacing() * qBound(1, lines, kMostFieldLines)
        + int(m_field->document()->documentMargin() * 2) + margins.top() + margins.bottom() + 2;
    m_field->setFixedHeight(height);
}
