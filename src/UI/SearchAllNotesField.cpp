#include "UI/SearchAllNotesField.h"

#include "App/SearchController.h"
#include "App/SearchPresentation.h"
#include "App/WindowState.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

SearchAllNotesField::SearchAllNotesField(SearchController &search, WindowState &window, QWidget *parent)
    : QWidget(parent), m_search(search), m_window(window), m_edit(new QLineEdit(this)),
      m_clear(new QToolButton(this)), m_recent(new QToolButton(this))
{
    setObjectName(QStringLiteral("searchAllNotes"));
    setAttribute(Qt::WA_StyledBackground);
    setToolTip(tr("Search all notes (Ctrl+Shift+F)"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(6);
    auto *glass = new QLabel(QStringLiteral("\u2315"), this);
    glass->setObjectName(QStringLiteral("glass"));
    row->addWidget(glass);
    m_edit->setPlaceholderText(tr("Search all notes"));
    m_edit->setFrame(false);
    m_edit->setText(m_search.query().text);
    m_edit->installEventFilter(this);
    row->addWidget(m_edit, 1);
    m_clear->setText(QStringLiteral("\u2715"));
    m_clear->setToolTip(tr("Clear (Esc)"));
    m_clear->setAutoRaise(true);
    row->addWidget(m_clear);
    m_recent->setText(QStringLiteral("\u21BA"));
    m_recent->setToolTip(tr("Recent searches"));
    m_recent->setAutoRaise(true);
    row->addWidget(m_recent);

    connect(m_edit, &QLineEdit::textEdited, &m_search, &SearchController::setText);
    connect(m_edit, &QLineEdit::returnPressed, &m_search, &SearchController::remember);
    connect(m_clear, &QToolButton::clicked, this, [this] { m_search.setText(QString()); });
    connect(m_recent, &QToolButton::clicked, this, &SearchAllNotesField::showRecentMenu);
    connect(&m_search, &SearchController::queryUpdated, this, [this] {
        if (m_edit->text() != m_search.query().text)
            m_edit->setText(m_search.query().text);
        showTrailing();
    });
    connect(&m_search, &SearchController::recentChanged, this, &SearchAllNotesField::showTrailing);
    connect(&m_search, &SearchController::focusRequestedChanged, this, &SearchAllNotesField::takeRequestedFocus);
    connect(&m_window, &WindowState::paletteChanged, this, &SearchAllNotesField::restyle);
    showTrailing();
    restyle();
}

void SearchAllNotesField::showTrailing()
{
    using SearchPresentation::Trailing;
    const Trailing trailing = SearchPresentation::trailingControl(m_search.query().text, m_search.recent());
    m_clear->setVisible(trailing == Trailing::clear);
    m_recent->setVisible(trailing == Trailing::recent);
}

void SearchAllNotesField::showRecentMenu()
{
    QMenu menu(this);
    for (const QString &entry : m_search.recent())
        menu.addAction(entry, this, [this, entry] {
            m_search.setText(entry);
            m_edit->setFocus(Qt::OtherFocusReason);
        });
    menu.exec(m_recent->mapToGlobal(QPoint(0, m_recent->height())));
}

void SearchAllNotesField::takeRequestedFocus(bool requested)
{
    if (!requested)
        return;
    m_edit->setFocus(Qt::ShortcutFocusReason);
    m_edit->selectAll();
    m_search.setFocusRequested(false);
    // The command that asked may still move the focus on its way out; a second take wins over it.
    QTimer::singleShot(0, m_edit, [edit = m_edit] { edit->setFocus(Qt::ShortcutFocusReason); });
}

bool SearchAllNotesField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            m_search.setText(QString());
            m_edit->clearFocus();
            return true;
        }
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            restyle();
    }
    return QWidget::eventFilter(watched, event);
}

void SearchAllNotesField::restyle()
{
    const ThemePalette &palette = m_window.palette();
    QColor card = QColor::fromRgb(palette.card);
    card.setAlphaF(0.55f);
    QColor border = m_edit->hasFocus() ? QColor::fromRgb(palette.accent) : QColor::fromRgb(palette.secondary);
    border.setAlphaF(m_edit->hasFocus() ? 0.8f : 0.25f);
    auto rgba = [](const QColor &c) {
        return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
    };
    setStyleSheet(QStringLiteral("#searchAllNotes { background: %1; border: 1px solid %2; border-radius: 7px; "
                                 "margin: 8px 10px 4px 10px; } #searchAllNotes QLineEdit { background: transparent; }"
                                 " #glass { color: %3; }")
                      .arg(rgba(card), rgba(border), ThemePalette::cssHex(palette.secondary)));
}
