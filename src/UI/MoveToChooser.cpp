#include "UI/MoveToChooser.h"

#include "UI/SidebarFilterResults.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Rows a menu shows besides the places themselves, and the room a screen keeps around an open menu.
constexpr int kMenuMarginRows = 2;
constexpr double kScreenShare = 0.9;
// The chooser takes at most this share of the screen, so the window behind it stays in sight.
constexpr double kChooserShare = 0.7;
} // namespace

MoveToChooser::MoveToChooser(const QString &title, const QList<PageMenuEntry> &entries, QWidget *parent)
    : QDialog(parent), m_chooser(entries), m_field(new QLineEdit(this)), m_list(new QListWidget(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    m_field->setPlaceholderText(tr("Filter by name"));
    m_field->setClearButtonEnabled(true);
    m_field->installEventFilter(this);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setTextElideMode(Qt::ElideMiddle);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_field);
    layout->addWidget(m_list);
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_chooser.setText(text);
        rebuild();
    });
    connect(m_field, &QLineEdit::returnPressed, this, &MoveToChooser::chooseHighlighted);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        m_chooser.setHighlighted(m_list->row(item));
        if (m_chooser.highlighted() == m_list->row(item))
            chooseHighlighted();
    });
    rebuild();

    // As wide as the longest place and as tall as the list, within a share of the screen.
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const QSize available = screen ? screen->availableGeometry().size() : QSize(1024, 768);
    const QFontMetrics metrics(m_list->font());
    int widest = 0;
    for (const MoveChooser::Row &row : m_chooser.rows())
        widest = std::max(widest, metrics.horizontalAdvance(row.title));
    const int rowHeight = std::max(m_list->sizeHintForRow(0), metrics.height());
    const int width = std::clamp(widest + 60, 320, int(available.width() * kChooserShare));
    const int height = std::min(int(m_chooser.rows().size()) * rowHeight + m_field->sizeHint().height() + 40,
                                int(available.height() * kChooserShare));
    resize(width, std::max(height, 200));
}

bool MoveToChooser::fitsInMenu(int rows, int rowHeight, int rowWidth, const QSize &available)
{
    return (rows + kMenuMarginRows) * rowHeight <= available.height() * kScreenShare
           && rowWidth <= available.width() * kScreenShare / 2;
}

void MoveToChooser::addTo(QMenu *menu, const PageMenuEntry &entry, void (*fill)(QMenu *, const QList<PageMenuEntry> &))
{
    const QFontMetrics metrics(menu->font());
    int widest = 0;
    for (const PageMenuEntry &child : entry.children)
        widest = std::max(widest, metrics.horizontalAdvance(child.title));
    const QScreen *screen = menu->screen() ? menu->screen() : QGuiApplication::primaryScreen();
    const QSize available = screen ? screen->availableGeometry().size() : QSize(1024, 768);
    // A menu row is the text's height and the style's padding; a little more than the font is close enough.
    const int rowHeight = metrics.height() + 8;
    if (fitsInMenu(int(entry.children.size()), rowHeight, widest, available)) {
        fill(menu->addMenu(entry.title), entry.children);
        return;
    }
    QPointer<QWidget> owner = menu->parentWidget();
    QObject::connect(menu->addAction(entry.title + QStringLiteral("…")), &QAction::triggered, menu,
                     [owner, title = entry.title, children = entry.children] {
                         // After the menu's own loop has ended, so the chooser is not opened inside it.
                         QTimer::singleShot(0, qApp, [owner, title, children] {
                             auto *chooser = new MoveToChooser(title, children, owner ? owner->window() : nullptr);
                             chooser->open();
                         });
                     });
}

bool MoveToChooser::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const int page = std::max(1, m_list->viewport()->height() / std::max(1, m_list->sizeHintForRow(0)));
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Down:
            m_chooser.move(1);
            break;
        case Qt::Key_Up:
            m_chooser.move(-1);
            break;
        case Qt::Key_PageDown:
            m_chooser.move(page);
            break;
        case Qt::Key_PageUp:
            m_chooser.move(-page);
            break;
        default:
            return QDialog::eventFilter(watched, event);
        }
        showHighlight();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void MoveToChooser::rebuild()
{
    m_list->clear();
    const QString accent = palette().color(QPalette::Link).name();
    const QList<MoveChooser::Row> &rows = m_chooser.rows();
    // Places under a heading are set in from it.
    const int indent = std::any_of(rows.begin(), rows.end(), [](const MoveChooser::Row &r) { return r.heading; }) ? 16 : 0;
    for (const MoveChooser::Row &row : rows) {
        auto *item = new QListWidgetItem(m_list);
        if (row.heading) {
            item->setText(row.title);
            QFont font = m_list->font();
            font.setBold(true);
            item->setFont(font);
            item->setFlags(Qt::NoItemFlags);
            continue;
        }
        item->setFlags(row.enabled ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags);
        if (row.ranges.isEmpty()) {
            // Plain rows while nothing is typed: a label per row would be slow on thousands of places.
            item->setText(QString(indent / 4, u' ') + row.title);
            continue;
        }
        // Matched characters drawn as the section finder draws them.
        QList<std::pair<qsizetype, qsizetype>> ranges;
        for (const SectionMatch::TextRange &r : row.ranges)
            ranges.append({r.start, r.end});
        auto *label = new QLabel(SidebarFilterResults::highlightedTitle(row.title, ranges, accent));
        label->setTextFormat(Qt::RichText);
        label->setContentsMargins(indent, 0, 0, 0);
        label->setEnabled(row.enabled);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        item->setToolTip(row.title);
        m_list->setItemWidget(item, label);
    }
    if (m_chooser.rows().isEmpty()) {
        auto *none = new QListWidgetItem(tr("No Results for “%1”").arg(SectionMatch::trimmed(m_field->text())), m_list);
        none->setFlags(Qt::NoItemFlags);
    }
    showHighlight();
}

void MoveToChooser::showHighlight()
{
    const int row = m_chooser.highlighted();
    if (row < 0) {
        m_list->clearSelection();
        return;
    }
    m_list->setCurrentRow(row);
    m_list->scrollToItem(m_list->item(row));
}

void MoveToChooser::chooseHighlighted()
{
    // Closed first: the move rebuilds the library's views, and the chooser must not outlive its entries' owner.
    if (m_chooser.highlighted() < 0)
        return;
    accept();
    m_chooser.choose();
}
