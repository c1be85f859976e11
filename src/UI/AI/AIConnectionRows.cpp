#include "UI/AI/AIConnectionRows.h"

#include "UI/AI/AIBadges.h"
#include "UI/AI/AISymbols.h"

#include <QHBoxLayout>
#include <QLabel>

namespace AIConnectionRows {

QString symbol(const AIConnection &connection)
{
    switch (connection.kind()) {
    case AIConnection::Case::claudeCode:
    case AIConnection::Case::geminiCLI:
        return QStringLiteral("terminal");
    case AIConnection::Case::chatGPT:
        return QStringLiteral("bubble.left.and.bubble.right");
    case AIConnection::Case::ollama:
        return QStringLiteral("desktopcomputer");
    case AIConnection::Case::builtIn:
        return QStringLiteral("cpu");
    case AIConnection::Case::key:
        break;
    }
    return QStringLiteral("key");
}

QWidget *nameWithBadge(const AIConnection &connection, const Prefs &prefs, const ThemePalette &palette, QWidget *parent)
{
    auto *pair = new QWidget(parent);
    auto *across = new QHBoxLayout(pair);
    across->setContentsMargins(0, 0, 0, 0);
    across->setSpacing(6);
    auto *name = new QLabel(connection.name(prefs), pair);
    name->setObjectName(QStringLiteral("aiName"));
    name->setTextFormat(Qt::PlainText);
    name->setWordWrap(true);
    across->addWidget(name, 1);
    across->addWidget(new AIBadges(palette, connection, pair), 0, Qt::AlignVCenter);
    return pair;
}

QLabel *icon(const AIConnection &connection, QWidget *parent, const QColor &tint, int size)
{
    auto *label = new QLabel(parent);
    label->setFixedWidth(size);
    label->setAlignment(Qt::AlignCenter);
    const QColor colour = tint.isValid() ? tint : label->palette().color(QPalette::PlaceholderText);
    label->setPixmap(AISymbols::icon(symbol(connection), colour, size - 4).pixmap(size - 4));
    return label;
}

} // namespace AIConnectionRows
