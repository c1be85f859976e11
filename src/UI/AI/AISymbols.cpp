#include "UI/AI/AISymbols.h"

#include <QDir>
#include <QDirIterator>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QStandardPaths>

namespace AISymbols {

namespace {

const QHash<QString, QString> &table()
{
    static const QHash<QString, QString> names{
        {QStringLiteral("lightbulb"), QStringLiteral("dialog-information-symbolic")},
        {QStringLiteral("questionmark.circle"), QStringLiteral("help-browser-symbolic")},
        {QStringLiteral("exclamationmark.circle"), QStringLiteral("emblem-important-symbolic")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning-symbolic")},
        {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("document-open-recent-symbolic")},
        {QStringLiteral("person.crop.circle.badge.checkmark"), QStringLiteral("avatar-default-symbolic")},
        {QStringLiteral("lock.shield"), QStringLiteral("security-high-symbolic")},
        {QStringLiteral("ellipsis.circle"), QStringLiteral("view-more-horizontal-symbolic")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh-symbolic")},
        {QStringLiteral("hare"), QStringLiteral("power-profile-performance-symbolic")},
        {QStringLiteral("text.badge.xmark"), QStringLiteral("format-text-strikethrough-symbolic")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("emblem-ok-symbolic")},
        {QStringLiteral("globe"), QStringLiteral("web-browser-symbolic")},
        {QStringLiteral("link"), QStringLiteral("insert-link-symbolic")},
        {QStringLiteral("envelope"), QStringLiteral("mail-unread-symbolic")},
        {QStringLiteral("square.and.arrow.up"), QStringLiteral("document-send-symbolic")},
        // The note types' symbols in the note-type menu.
        {QStringLiteral("checkmark"), QStringLiteral("object-select-symbolic")},
        {QStringLiteral("doc.text"), QStringLiteral("text-x-generic-symbolic")},
        {QStringLiteral("person.3"), QStringLiteral("system-users-symbolic")},
        {QStringLiteral("person.2"), QStringLiteral("avatar-default-symbolic")},
        {QStringLiteral("chart.line.uptrend.xyaxis"), QStringLiteral("x-office-spreadsheet-symbolic")},
        {QStringLiteral("chart.bar.doc.horizontal"), QStringLiteral("x-office-presentation-symbolic")},
        {QStringLiteral("books.vertical"), QStringLiteral("accessories-dictionary-symbolic")},
        {QStringLiteral("hammer"), QStringLiteral("applications-engineering-symbolic")},
        {QStringLiteral("magnifyingglass.circle"), QStringLiteral("system-search-symbolic")},
        {QStringLiteral("play.rectangle"), QStringLiteral("media-playback-start-symbolic")},
        {QStringLiteral("flame"), QStringLiteral("weather-clear-symbolic")},
        {QStringLiteral("flag.checkered"), QStringLiteral("emblem-ok-symbolic")},
        // The meeting template menu.
        {QStringLiteral("rectangle.stack"), QStringLiteral("view-paged-symbolic")},
        // The recorder's sheets and its summary.
        {QStringLiteral("record.circle"), QStringLiteral("media-record-symbolic")},
        {QStringLiteral("waveform"), QStringLiteral("audio-x-generic-symbolic")},
        {QStringLiteral("text.alignleft"), QStringLiteral("format-justify-left-symbolic")},
        {QStringLiteral("checklist"), QStringLiteral("view-list-symbolic")},
        // The event sheet.
        {QStringLiteral("calendar.badge.plus"), QStringLiteral("appointment-new-symbolic")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning-symbolic")},
        // The notes summary sheet.
        {QStringLiteral("text.badge.star"), QStringLiteral("starred-symbolic")},
        {QStringLiteral("lock"), QStringLiteral("system-lock-screen-symbolic")},
        // Ask Notes' send button.
        {QStringLiteral("arrow.up.circle.fill"), QStringLiteral("go-up-symbolic")},
        // The connect-AI steps, their pictures and boxes.
        {QStringLiteral("menubar.rectangle"), QStringLiteral("system-run-symbolic")},
        {QStringLiteral("checkmark.seal"), QStringLiteral("emblem-ok-symbolic")},
        {QStringLiteral("shield.lefthalf.filled.badge.checkmark"), QStringLiteral("security-high-symbolic")},
        {QStringLiteral("list.bullet.rectangle"), QStringLiteral("view-list-bullet-symbolic")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("system-search-symbolic")},
        {QStringLiteral("character.cursor.ibeam"), QStringLiteral("insert-text-symbolic")},
        {QStringLiteral("doc.badge.plus"), QStringLiteral("document-new-symbolic")},
        {QStringLiteral("arrow.down.doc"), QStringLiteral("folder-download-symbolic")},
        {QStringLiteral("list.bullet.clipboard"), QStringLiteral("view-list-bullet-symbolic")},
        {QStringLiteral("square.and.pencil"), QStringLiteral("document-new-symbolic")},
        {QStringLiteral("lock.open"), QStringLiteral("changes-allow-symbolic")},
        {QStringLiteral("macwindow"), QStringLiteral("window-new-symbolic")},
        {QStringLiteral("shippingbox.fill"), QStringLiteral("package-x-generic-symbolic")},
        {QStringLiteral("arrow.right"), QStringLiteral("go-next-symbolic")},
        {QStringLiteral("folder.fill"), QStringLiteral("folder-symbolic")},
        {QStringLiteral("doc.on.clipboard"), QStringLiteral("edit-paste-symbolic")},
        {QStringLiteral("lock.fill"), QStringLiteral("changes-prevent-symbolic")},
        {QStringLiteral("cursorarrow"), QStringLiteral("input-mouse-symbolic")},
        {QStringLiteral("info.circle"), QStringLiteral("dialog-information-symbolic")},
        {QStringLiteral("person.crop.circle"), QStringLiteral("avatar-default-symbolic")},
        {QStringLiteral("key"), QStringLiteral("dialog-password-symbolic")},
        {QStringLiteral("memorychip"), QStringLiteral("computer-symbolic")},
        {QStringLiteral("exclamationmark.octagon.fill"), QStringLiteral("dialog-error-symbolic")},
        // Adwaita draws system-help as a book with a lifebuoy cut out of it, a dark box at a row's size.
        {QStringLiteral("lifepreserver"), QStringLiteral("help-browser-symbolic")},
        {QStringLiteral("arrow.triangle.swap"), QStringLiteral("media-playlist-shuffle-symbolic")},
        {QStringLiteral("wand.and.stars"), QStringLiteral("tools-check-spelling-symbolic")},
        // The user's AIs, by the kind of connection, and those found on this device.
        {QStringLiteral("terminal"), QStringLiteral("utilities-terminal-symbolic")},
        {QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("chat-message-new-symbolic")},
        {QStringLiteral("desktopcomputer"), QStringLiteral("computer-symbolic")},
        {QStringLiteral("cpu"), QStringLiteral("application-x-firmware-symbolic")},
        {QStringLiteral("sparkle.magnifyingglass"), QStringLiteral("edit-find-symbolic")},
        // The Connect-AI tiles: the ChatGPT sign-in and the options reached with a key.
        {QStringLiteral("bubble.left.and.bubble.right.fill"), QStringLiteral("chat-message-new-symbolic")},
        {QStringLiteral("key.fill"), QStringLiteral("dialog-password-symbolic")},
        // The AI status widgets: the AI button's chevron, closing a notice, a switched AI, a lost connection.
        {QStringLiteral("chevron.down"), QStringLiteral("pan-down-symbolic")},
        {QStringLiteral("chevron.left"), QStringLiteral("pan-start-symbolic")},
        {QStringLiteral("xmark"), QStringLiteral("window-close-symbolic")},
        {QStringLiteral("bolt.horizontal.circle"), QStringLiteral("network-offline-symbolic")},
        // The research cards' kinds, note, failure and dismiss.
        {QStringLiteral("person"), QStringLiteral("avatar-default-symbolic")},
        {QStringLiteral("book"), QStringLiteral("accessories-dictionary-symbolic")},
        {QStringLiteral("arrow.left.arrow.right"), QStringLiteral("object-flip-horizontal-symbolic")},
        {QStringLiteral("checkmark.shield"), QStringLiteral("security-medium-symbolic")},
        {QStringLiteral("mappin.and.ellipse"), QStringLiteral("mark-location-symbolic")},
        {QStringLiteral("wifi.slash"), QStringLiteral("network-offline-symbolic")},
        // The Getting Started screens' tiles and lines.
        {QStringLiteral("calendar"), QStringLiteral("x-office-calendar-symbolic")},
        {QStringLiteral("bell.badge"), QStringLiteral("preferences-system-notifications-symbolic")},
        {QStringLiteral("book.closed"), QStringLiteral("accessories-dictionary-symbolic")},
        {QStringLiteral("note.text"), QStringLiteral("accessories-text-editor-symbolic")},
        {QStringLiteral("leaf"), QStringLiteral("emoji-nature-symbolic")},
        {QStringLiteral("square.stack"), QStringLiteral("view-paged-symbolic")},
        {QStringLiteral("doc"), QStringLiteral("text-x-generic-symbolic")},
    };
    return names;
}

// Symbols no freedesktop name stands for, drawn on a 16-unit square.
bool draw(const QString &symbol, QPainter &p, const QColor &tint)
{
    QPen pen(tint, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF circle(2, 2, 12, 12);
    if (symbol == u"sparkles" || symbol == u"sparkle") {
        QPainterPath star;
        auto spark = [&star](QPointF c, qreal r) {
            star.moveTo(c.x(), c.y() - r);
            star.quadTo(c, QPointF(c.x() + r, c.y()));
            star.quadTo(c, QPointF(c.x(), c.y() + r));
            star.quadTo(c, QPointF(c.x() - r, c.y()));
            star.quadTo(c, QPointF(c.x(), c.y() - r));
        };
        if (symbol == u"sparkle") {
            spark({8, 8}, 6.5);
        } else {
            spark({6.5, 9}, 5.5);
            spark({12.5, 4}, 3);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawPath(star);
        return true;
    }
    // Drawn where the icon theme lacks the mapped icon, so a tile never falls back to a bare dot.
    if (symbol == u"key.fill") {
        p.setBrush(tint);
        p.drawEllipse(QRectF(1.5, 4.5, 7, 7));
        p.drawLine(QPointF(8.5, 8), QPointF(14.5, 8));
        p.drawLine(QPointF(12.5, 8), QPointF(12.5, 11));
        p.drawLine(QPointF(14.5, 8), QPointF(14.5, 10.5));
        return true;
    }
    if (symbol == u"bubble.left.and.bubble.right.fill") {
        p.setBrush(tint);
        p.drawRoundedRect(QRectF(1.5, 2, 9, 6.5), 2.5, 2.5);
        p.drawRoundedRect(QRectF(5.5, 7.5, 9, 6.5), 2.5, 2.5);
        return true;
    }
    if (symbol == u"hand.raised") {
        QPainterPath hand;
        hand.moveTo(4, 9);
        for (const qreal x : {5.0, 7.5, 10.0}) {
            hand.lineTo(x, 3.5);
            hand.lineTo(x + 1.5, 3.5);
        }
        hand.lineTo(12.5, 8);
        hand.lineTo(14, 6.5);
        hand.lineTo(13, 11);
        hand.quadTo(11.5, 14.5, 8, 14.5);
        hand.quadTo(4.5, 14.5, 4, 11);
        hand.closeSubpath();
        p.drawPath(hand);
        return true;
    }
    if (symbol == u"dollarsign.circle") {
        p.drawEllipse(circle);
        QFont font = p.font();
        font.setPixelSize(10);
        font.setBold(true);
        p.setFont(font);
        p.drawText(circle, Qt::AlignCenter, QStringLiteral("$"));
        return true;
    }
    if (symbol == u"circle") {
        p.drawEllipse(circle);
        return true;
    }
    if (symbol == u"circle.lefthalf.filled") {
        p.drawEllipse(circle);
        QPainterPath half;
        half.moveTo(8, 2);
        half.arcTo(circle, 90, 180);
        half.closeSubpath();
        p.fillPath(half, tint);
        return true;
    }
    if (symbol == u"hourglass") {
        QPainterPath glass;
        glass.moveTo(4, 2);
        glass.lineTo(12, 2);
        glass.lineTo(4, 14);
        glass.lineTo(12, 14);
        glass.closeSubpath();
        p.drawPath(glass);
        return true;
    }
    return false;
}

// Adwaita ships its symbolic icons as "<name>.symbolic.png", which the theme lookup does not find by name:
// the file of the fallback theme at the smallest size that is not smaller than asked.
QString symbolicFile(const QString &name, int pixels)
{
    static QHash<QString, QString> found;
    const QString key = name + QLatin1Char('@') + QString::number(pixels);
    if (const auto at = found.constFind(key); at != found.cend())
        return *at;
    QList<int> sizes{16, 24, 32, 48, 64, 96, 128, 256, 512};
    std::stable_partition(sizes.begin(), sizes.end(), [pixels](int size) { return size >= pixels; });
    QString path;
    for (const QString &root : QIcon::themeSearchPaths()) {
        for (const int size : sizes) {
            const QString folder = root + QLatin1Char('/') + QIcon::fallbackThemeName() + QLatin1Char('/') +
                                   QString::number(size) + QLatin1Char('x') + QString::number(size);
            QDirIterator files(folder, {name + QStringLiteral(".symbolic.png")}, QDir::Files,
                               QDirIterator::Subdirectories);
            if (files.hasNext()) {
                path = files.next();
                break;
            }
        }
        if (!path.isEmpty())
            break;
    }
    found.insert(key, path);
    return path;
}

QPixmap tinted(const QPixmap &source, const QColor &tint)
{
    QPixmap out = source;
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), tint);
    return out;
}

} // namespace

void useFallbackTheme()
{
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    // Some platform plugins (offscreen among them) look for themes nowhere but in the resources.
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString &data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        if (const QString icons = data + QStringLiteral("/icons"); !paths.contains(icons) && QDir(icons).exists())
            paths.append(icons);
    QIcon::setThemeSearchPaths(paths);
}

QString themeName(const QString &symbol) { return table().value(symbol); }

QPixmap themed(const QString &name, const QColor &tint, int size, qreal devicePixelRatio)
{
    const int pixels = qRound(size * devicePixelRatio);
    QIcon icon = QIcon::fromTheme(name);
    if (const QString file = symbolicFile(name, pixels); !file.isEmpty())
        icon = QIcon(file);
    if (icon.isNull())
        return QPixmap();
    QPixmap shown = tinted(icon.pixmap(QSize(pixels, pixels)), tint);
    shown.setDevicePixelRatio(devicePixelRatio);
    return shown;
}

QPixmap pixmap(const QString &symbol, const QColor &tint, int size, qreal devicePixelRatio)
{
    const int pixels = qRound(size * devicePixelRatio);
    if (const QString name = themeName(symbol); !name.isEmpty())
        if (QPixmap shown = themed(name, tint, size, devicePixelRatio); !shown.isNull())
            return shown;
    QPixmap out(pixels, pixels);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(pixels / 16.0, pixels / 16.0);
    if (!draw(symbol, p, tint)) {
        // A theme without the icon, or a name we do not know: a dot keeps the row's shape.
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawEllipse(QRectF(5, 5, 6, 6));
    }
    p.end();
    out.setDevicePixelRatio(devicePixelRatio);
    return out;
}

QIcon icon(const QString &symbol, const QColor &tint, int size)
{
    QIcon out;
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    out.addPixmap(pixmap(symbol, tint, size, ratio));
    return out;
}

} // namespace AISymbols
