/*
 * Keeps a line edit and a shared search in step in both directions: typing goes to the search at
 * once, and the search's queryUpdated brings back text changed elsewhere. The two trailing buttons
 * change only the search or open a menu, and the field follows through that same signal. Escape is
 * caught by an event filter on the line edit, which also repaints the widget when the focus moves,
 * since the frame is painted here and not by the line edit.
 */
#include "UI/SearchAllNotesField.h"

#include "App/Search/SearchController.h"
#include "App/Search/SearchPresentation.h"
#include "UI/ThemedStyle.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QToolButton>

namespace {
// The gap between the widget's edge and the painted field; the layout adds 8 and 5 more, so the
// contents start 18 in from the left and 13 from the top.
const QMargins kMargins(10, 8, 10, 4);
}

SearchAllNotesField::SearchAllNotesField(SearchController &search, QWidget *parent)
    : QWidget(parent), m_search(search), m_edit(new QLineEdit(this)),
      m_clear(new QToolButton(this)), m_recent(new QToolButton(this))
{
    setObjectName(QStringLiteral("searchAllNotes"));
    setToolTip(tr("Search all notes (Ctrl+Shift+F)"));
    auto *row = new QHBoxLayout(this);
    // The field's outer margin and its inner padding.
    row->setContentsMargins(kMargins.left() + 8, kMargins.top() + 5, kMargins.right() + 8, kMargins.bottom() + 5);
    row->setSpacing(6);
    auto *glass = new QLabel(QStringLiteral("\u2315"), this);
    glass->setObjectName(QStringLiteral("glass"));
    glass->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(glass);
    m_edit->setPlaceholderText(tr("Search all notes"));
    m_edit->setFrame(false);
    // The field's own fill shows through the line edit.
    QPalette clear = m_edit->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    m_edit->setPalette(clear);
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

    // textEdited fires for the user's typing but not for setText, so text written back from the
    // search does not return to it.
    connect(m_edit, &QLineEdit::textEdited, &m_search, &SearchController::setText);
    connect(m_edit, &QLineEdit::returnPressed, &m_search, &SearchController::remember);
    connect(m_clear, &QToolButton::clicked, this, [this] { m_search.setText(QString()); });
    connect(m_recent, &QToolButton::clicked, this, &SearchAllNotesField::showRecentMenu);
    connect(&m_search, &SearchController::queryUpdated, this, [this] {
        // Setting equal text would move the cursor to the end, so the echo of the user's own
        // typing is left out.
        if (m_edit->text() != m_search.query().text)
            m_edit->setText(m_search.query().text);
        showTrailing();
    });
    connect(&m_search, &SearchController::recentChanged, this, &SearchAllNotesField::showTrailing);
    connect(&m_search, &SearchController::focusRequestedChanged, this, &SearchAllNotesField::takeRequestedFocus);
    showTrailing();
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
    // Each action keeps its own copy of the entry, so it does not depend on the list once the loop
    // is done.
    for (const QString &entry : m_search.recent())
        menu.addAction(entry, this, [this, entry] {
            m_search.setText(entry);
            m_edit->setFocus(Qt::OtherFocusReason);
        });
    menu.exec(m_recent->mapToGlobal(QPoint(0, m_recent->height())));
}

void SearchAllNotesField::takeRequestedFocus(bool requested)
{
    // Lowering the request below may signal again; a false value ends here.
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
            // The key stops here, so neither the line edit nor a parent acts on Escape as well.
            return true;
        }
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            update();
    }
    return QWidget::eventFilter(watched, event);
}

void SearchAllNotesField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    ThemedStyle::paintSearchField(&painter, QRectF(rect().marginsRemoved(kMargins)), palette(), m_edit->hasFocus());
}
