#pragma once

#include <QLabel>

// The panel a list shows in its place when it has nothing: a title over a quieter description.
// Thread: the label on the main thread only, the text on any. Failure: none.
inline QString emptyStateText(const QString &title, const QString &description)
{
    return QStringLiteral("<h3>%1</h3>").arg(title.toHtmlEscaped()) +
           (description.isEmpty() ? QString() : QStringLiteral("<p>%1</p>").arg(description.toHtmlEscaped()));
}

inline QLabel *emptyStateLabel(const QString &title, const QString &description, QWidget *parent)
{
    auto *label = new QLabel(emptyStateText(title, description), parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}
