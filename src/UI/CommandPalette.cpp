#include "UI/CommandPalette.h"

#include "App/Commands/PaletteModel.h"
#include "UI/KeysAfterClosing.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QHBoxLayout>

namespace {

// One row: the title over its subtitle, the shortcut text at the right edge.
QWidget *rowWidget(const PaletteItem &item)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(new QLabel(item.title));
    if (!item.subtitle.isEmpty()) {
        auto *subtitle = new QLabel(item.subtitle);
        QFont font = subtitle->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        subtitle->setFont(font);
        subtitle->setEnabled(false);
        texts->addWidget(subtitle);
    }
    layout->addLayout(texts, 1);
    if (!item.shortcut.isEmpty()) {
        auto *shortcut = new QLabel(item.shortcut);
        shortcut->setFont(QFont(QStringLiteral("monospace")));
        shortcut->setEnabled(false);
        layout->addWidget(shortcut);
    }
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    return row;
}

// Keys the query field itself acts on, which must not reach the window's commands. The desktop's "delete to
// the end of the line" is left out: in a one-line query it shares its chord with the palette's own.
bool fieldTakes(const QKeyEvent *key)
{
    for (QKeySequence::StandardKey standard :
         {QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Paste, QKeySequence::SelectAll, QKeySequence::Undo,
          QKeySequence::Redo, QKeySequence::Deselect, QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfWord,
          QKeySequence::MoveToStartOfLine, QKeySequence::MoveToEndOfLine, QKeySequence::MoveToNextWord,
          QKeySequence::MoveToPreviousWord, QKeySequence::SelectNextWord, QKeySequence::SelectPreviousWord,
          QKeySequence::SelectStartOfLine, QKeySequence::SelectEndOfLine, QKeySequence::Backspace, QKeySequence::Delete})
        if (key->matches(standard))
            return true;
    return false;
}

} // namespace

CommandPalette *CommandPalette::install(QWidget *window, PaletteModel &palette)
{
    return new CommandPalette(window, palette);
}

CommandPalette::CommandPalette(QWidget *window, PaletteModel &palette) : QWidget(window), m_palette(palette)
{
    setObjectName(QStringLiteral("commandPalette"));
    // The panel is a window of its own: the editor's web view is drawn by the web engine and would show
    // through a child widget laid over it.
    m_panel = new QWidget(this, Qt::Popup | Qt::FramelessWindowHint);
    m_panel->setObjectName(QStringLiteral("commandPalettePanel"));
    m_panel->setAutoFillBackground(true);
    m_panel->setFixedWidth(620);
    auto *layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_field = new QLineEdit;
    m_field->setPlaceholderText(QStringLiteral("Jump to a page, or type a command…"));
    m_field->setFrame(false);
    m_field->setTextMargins(14, 14, 14, 14);
    QFont font = m_field->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    m_field->setFont(font);
    layout->addWidget(m_field);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);
    m_list = new QListWidget;
    m_list->setFixedHeight(360);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSpacing(1);
    m_list->setFocusPolicy(Qt::NoFocus);
    // The editor's web view lies under the palette; an overlay region left unpainted would show the page
    // through the rows, so the list paints its whole area itself.
    m_list->viewport()->setAutoFillBackground(true);
    m_list->viewport()->setBackgroundRole(QPalette::Window);
    m_list->setAttribute(Qt::WA_OpaquePaintEvent, false);
    layout->addWidget(m_list);

    m_field->installEventFilter(this);
    m_panel->installEventFilter(this);
    window->installEventFilter(this);
    connect(m_field, &QLineEdit::textChanged, this, [this] {
        m_selection = 0;
        refresh();
    });
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        select(m_list->row(item));
        runSelection();
    });
    connect(&m_palette, &PaletteModel::shownChanged, this, &CommandPalette::follow);
    follow();
}

void CommandPalette::follow()
{
    if (!m_palette.isShown()) {
        m_panel->hide();
        hide();
        m_rows.clear();
        m_list->clear();
        return;
    }
    setGeometry(parentWidget()->rect());
    m_panel->adjustSize();
    placePanel();
    // Every showing starts afresh: an empty query, the first row highlighted.
    m_selection = 0;
    if (m_field->text().isEmpty())
        refresh();
    else
        m_field->clear();
    show();
    raise();
    m_panel->show();
    m_panel->activateWindow();
    m_field->setFocus(Qt::OtherFocusReason);
}

void CommandPalette::placePanel()
{
    m_panel->move(mapToGlobal(QPoint((width() - m_panel->width()) / 2, std::max(0, height() / 8))));
}

void CommandPalette::refresh()
{
    m_rows = m_palette.paletteResults(m_field->text(), limit);
    m_list->clear();
    for (const PaletteItem &row : std::as_const(m_rows)) {
        auto *item = new QListWidgetItem(m_list);
        QWidget *widget = rowWidget(row);
        item->setSizeHint(widget->sizeHint());
        m_list->setItemWidget(item, widget);
    }
    select(m_selection);
}

void CommandPalette::select(int row)
{
    m_selection = row;
    // Every label of the chosen row is drawn in the colour meant for text on the accent, dimmed ones too.
    for (int i = 0; i < m_list->count(); ++i) {
        QWidget *widget = m_list->itemWidget(m_list->item(i));
        if (!widget)
            continue;
        QPalette colours = m_list->palette();
        if (i == row) {
            const QColor onAccent = colours.color(QPalette::HighlightedText);
            const QColor accent = colours.color(QPalette::Highlight);
            for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
                colours.setColor(group, QPalette::WindowText, onAccent);
                colours.setColor(group, QPalette::Window, accent);
            }
        }
        // The chosen row paints its accent itself: the page under the palette must never show through it.
        widget->setAutoFillBackground(i == row);
        widget->setPalette(colours);
    }
    if (row < m_list->count()) {
        m_list->setCurrentRow(row);
        m_list->scrollToItem(m_list->item(row));
    }
}

void CommandPalette::runSelection()
{
    if (m_selection < 0 || m_selection >= m_rows.size())
        return;
    // The palette closes before the row runs, so what the row opens gets the focus.
    const PaletteItem item = m_rows.at(m_selection);
    m_palette.setShown(false);
    if (item.run)
        item.run();
}

bool CommandPalette::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
        setGeometry(parentWidget()->rect());
        placePanel();
    }
    // A click outside the panel closes it as it closes any popup; the palette closes with it.
    if (watched == m_panel && event->type() == QEvent::Hide && m_palette.isShown())
        m_palette.setShown(false);
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Down:
            select(std::min(m_selection + 1, std::max(int(m_rows.size()) - 1, 0)));
            return true;
        case Qt::Key_Up:
            select(std::max(m_selection - 1, 0));
            return true;
        case Qt::Key_Escape:
            m_palette.setShown(false);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            runSelection();
            return true;
        default:
            // The panel is a window of its own, so the main window's shortcuts don't reach past it: a chord
            // of theirs runs its command here (Ctrl+K closes the palette), and the palette closes.
            if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier) && !fieldTakes(key)
                && KeysAfterClosing::runShortcut(*parentWidget(), key)) {
                if (m_palette.isShown())
                    m_palette.setShown(false);
                return true;
            }
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CommandPalette::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, qRound(255 * 0.12)));
}

void CommandPalette::mousePressEvent(QMouseEvent *event)
{
    // A click on the backdrop closes the palette; clicks on the panel never reach here.
    if (!m_panel->isVisible() || !m_panel->geometry().contains(event->globalPosition().toPoint()))
        m_palette.setShown(false);
}
