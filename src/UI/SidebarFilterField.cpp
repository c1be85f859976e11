#include "UI/SidebarFilterField.h"

#include "App/Organize/SidebarFilter.h"
#include "UI/ThemedStyle.h"

#include <QKeyEvent>

SidebarFilterField::SidebarFilterField(SidebarFilter &filter, QWidget *parent) : QLineEdit(parent), m_filter(filter)
{
    setPlaceholderText(tr("Find a section by name"));
    setToolTip(tr("Find a section by name (Shift+Ctrl+J)"));
    // The clear button shows while the field holds anything, spaces too, and leaves the focus where it is.
    setClearButtonEnabled(true);
    // Drawn by the style from the palette, so the field looks the same on a light and on a dark sidebar.
    ThemedStyle::markAsSearchField(this);
    setTextMargins(6, 3, 4, 3);
    setText(m_filter.text());
    connect(this, &QLineEdit::textEdited, &m_filter, &SidebarFilter::setText);
    connect(this, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text.isEmpty() && !m_filter.text().isEmpty())
            m_filter.clear();
    });
    connect(this, &QLineEdit::returnPressed, &m_filter, &SidebarFilter::openHighlighted);
    connect(&m_filter, &SidebarFilter::textChanged, this, [this] {
        if (text() != m_filter.text())
            setText(m_filter.text());
    });
    connect(&m_filter, &SidebarFilter::focusRequestedChanged, this, &SidebarFilterField::takeRequestedFocus);
}

void SidebarFilterField::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Down:
        m_filter.move(1);
        return;
    case Qt::Key_Up:
        m_filter.move(-1);
        return;
    case Qt::Key_Escape:
        // Taken also when the field is already empty, so that Escape never reaches the window.
        m_filter.clear();
        clearFocus();
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

void SidebarFilterField::showEvent(QShowEvent *event)
{
    QLineEdit::showEvent(event);
    // A request raised while the sidebar was hidden is honoured when the field shows.
    takeRequestedFocus();
}

void SidebarFilterField::takeRequestedFocus()
{
    if (!m_filter.focusRequested() || !isVisible())
        return;
    setFocus(Qt::ShortcutFocusReason);
    m_filter.setFocusRequested(false);
}
