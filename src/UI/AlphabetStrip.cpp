#include "UI/AlphabetStrip.h"

#include "App/Organize/AlphabetIndex.h"
#include "App/Operations/LibraryOperations.h"
#include "App/Library/LibrarySession.h"
#include "App/Library/Selection.h"
#include "App/Organize/SidebarTreeModel.h"
#include "App/Core/WindowState.h"
#include "UI/SidebarTree.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int kColumnWidth = 14;
constexpr int kGap = 8;
constexpr int kTrailing = 2;
} // namespace

AlphabetStrip::AlphabetStrip(LibraryOperations &operations, Selection &selection, WindowState &window, SidebarTree &tree,
                             QWidget *parent)
    : QWidget(parent), m_operations(operations), m_selection(selection), m_window(window), m_tree(tree)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    connect(&operations.library(), &LibrarySession::libraryChanged, this, &AlphabetStrip::refresh);
    connect(&selection, &Selection::expandedIDsChanged, this, &AlphabetStrip::refresh);
    connect(&selection, &Selection::sidebarSelectionChanged, this, &AlphabetStrip::refresh);
    connect(&window, &WindowState::paletteChanged, this, qOverload<>(&QWidget::update));
    refresh();
}

QSize AlphabetStrip::sizeHint() const { return {kColumnWidth + kTrailing, 27 * 12 + 2 * kGap}; }

void AlphabetStrip::refresh()
{
    m_notebookID = AlphabetIndex::stripNotebook(m_operations, m_selection);
    setVisible(m_notebookID.has_value());
    if (m_notebookID) {
        const QString title = m_operations.library().snapshot().notebooksByID.value(*m_notebookID).title;
        setToolTip(QStringLiteral("Jump to a letter in ") + title);
        setAccessibleName(QStringLiteral("Section index for ") + title);
    }
    update();
}

void AlphabetStrip::jumpToLetter(const QString &letter)
{
    if (!m_notebookID)
        return;
    for (const AlphabetIndex::Entry &entry : AlphabetIndex::entries(m_operations, *m_notebookID))
        if (entry.letter == letter) {
            if (!entry.targetID)
                return;
            m_tree.treeModel().setExpanded(*m_notebookID, true);
            m_tree.scrollToID(*entry.targetID);
            return;
        }
}

void AlphabetStrip::paintEvent(QPaintEvent *)
{
    if (!m_notebookID)
        return;
    const ThemePalette &theme = m_window.palette();
    QPainter painter(this);
    QFont font = this->font();
    font.setPointSizeF(7);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    const QList<AlphabetIndex::Entry> entries = AlphabetIndex::entries(m_operations, *m_notebookID);
    const double step = double(height() - 2 * kGap) / entries.size();
    QColor faint = QColor::fromRgb(theme.secondary);
    faint.setAlphaF(0.45);
    for (int i = 0; i < entries.size(); ++i) {
        painter.setPen(entries[i].targetID ? QColor::fromRgb(theme.accent) : faint);
        const QRectF cell(0, kGap + i * step, kColumnWidth, step);
        painter.drawText(cell, Qt::AlignCenter, entries[i].letter);
    }
}

void AlphabetStrip::follow(int y)
{
    const double column = std::max(1, height() - 2 * kGap);
    const int count = int(AlphabetIndex::alphabet().size());
    const int i = std::clamp(int((y - kGap) / column * count), 0, count - 1);
    const QString letter = AlphabetIndex::alphabet().at(i);
    if (m_lastLetter == letter)
        return;
    m_lastLetter = letter;
    jumpToLetter(letter);
}

void AlphabetStrip::mousePressEvent(QMouseEvent *event) { follow(int(event->position().y())); }
void AlphabetStrip::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        follow(int(event->position().y()));
}
void AlphabetStrip::mouseReleaseEvent(QMouseEvent *) { m_lastLetter.reset(); }
