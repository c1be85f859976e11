#pragma once

#include "Advice/PageAdvice.h"

#include <QStringList>

#include <optional>

// Advice points made in one line, and a list of them read back as their texts.
inline AdviceItem adviceItem(AdviceItem::Kind kind, const QString &text, std::optional<QString> quote = std::nullopt)
{
    AdviceItem item;
    item.kind = kind;
    item.text = text;
    item.quote = std::move(quote);
    return item;
}

inline QStringList texts(const QList<AdviceItem> &items)
{
    QStringList out;
    for (const AdviceItem &item : items)
        out << item.text;
    return out;
}
