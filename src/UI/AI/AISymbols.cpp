#include "UI/AI/AISymbols.h"

#include <QHash>
#include <QPainter>

namespace AISymbols {

QString themeName(const QString &symbol)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("sparkles"), QStringLiteral("starred-symbolic")},
        {QStringLiteral("checkmark"), QStringLiteral("object-select-symbolic")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("emblem-ok-symbolic")},
        {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("document-open-recent-symbolic")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh-symbolic")},
        {QStringLiteral("doc.text"), QStringLiteral("text-x-generic-symbolic")},
        {QStringLiteral("person.3"), QStringLiteral("system-users-symbolic")},
        {QStringLiteral("person.2"), QStringLiteral("avatar-default-symbolic")},
        {QStringLiteral("chart.line.uptrend.xyaxis"), QStringLiteral("x-office-spreadsheet-symbolic")},
        {QStringLiteral("chart.bar.doc.horizontal"), QStringLiteral("x-office-presentation-symbolic")},
        {QStringLiteral("books.vertical"), QStringLiteral("accessories-dictionary-symbolic")},
        {QStringLiteral("hammer"), QStringLiteral("applications-engineering-symbolic")},
        {QStringLiteral("magnifyingglass.circle"), QStringLiteral("system-search-symbolic")},
        {QStringLiteral("play.rectangle"), QStringLiteral("media-playback-start-symbolic")},
        {QStringLiteral("dollarsign.circle"), QStringLiteral("emblem-important-symbolic")},
        {QStringLiteral("flame"), QStringLiteral("weather-clear-symbolic")},
        {QStringLiteral("flag.checkered"), QStringLiteral("emblem-ok-symbolic")},
    };
    return names.value(symbol);
}

QIcon icon(const QString &symbol, const QColor &tint)
{
    const QString name = themeName(symbol);
    if (name.isEmpty())
        return {};
    // Symbolic icons are drawn from SVG, which a bare desktop may not read: the theme's PNG of the same
    // picture stands in, and the tint makes either one colour.
    QString plain = name;
    plain.remove(QStringLiteral("-symbolic"));
    for (const QString &candidate : {name, plain}) {
        const QIcon themed = QIcon::fromTheme(candidate);
        QIcon tinted;
        for (const int size : {16, 24, 32}) {
            QPixmap shape = themed.pixmap(size, size);
            if (shape.isNull())
                continue;
            QPainter p(&shape);
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(shape.rect(), tint);
            p.end();
            tinted.addPixmap(shape);
        }
        if (!tinted.isNull())
            return tinted;
    }
    return {};
}

} // namespace AISymbols
