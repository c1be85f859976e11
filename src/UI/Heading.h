#pragma once

#include <QFont>
#include <QLabel>

// A heading over a group of a pane or a sheet: its text as written, in the bold of the body font.
// Thread: main thread only. Failure: none.
inline QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}
