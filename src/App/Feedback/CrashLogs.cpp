/*
 * Picks the crash report worth offering and reads its text. newest() narrows a folder listing by
 * name, date and readability, sorts what is left, then opens files newest first until
 * fromBuildFolder() says no. read() is the caller's own later step on the chosen path; no state is
 * kept between the two.
 */
#include "App/Feedback/CrashLogs.h"

#include "App/Core/AppLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

QString CrashLogs::compiledBuildTree() { return QStringLiteral(VELT_BUILD_TREE); }

QString CrashLogs::read(const QString &file, qsizetype characters)
{
    // For 10 characters 30 bytes are read: ten three-byte characters fill them, while thirty ASCII
    // letters are trimmed to 10.
    QFile log(file);
    if (!log.open(QIODevice::ReadOnly)) {
        qCWarning(lcApp, "Crash report %s: %s", qPrintable(file), qPrintable(log.errorString()));
        return {};
    }
    // A character of UTF-16 takes three bytes of UTF-8 at most.
    return QString::fromUtf8(log.read(3 * characters)).left(characters);
}

bool CrashLogs::fromBuildFolder(const QString &file, const QString &buildTree)
{
    QFile log(file);
    // An empty tree would become "/" below and match nearly every report.
    if (buildTree.isEmpty() || !log.open(QIODevice::ReadOnly))
        return false;
    // A JSON body cut off by this limit no longer parses, so the plain text search below decides.
    const QString text = QString::fromUtf8(log.read(1 << 20));
    const qsizetype lineFeed = text.indexOf(u'\n');
    // For an ".ips" log the JSON body that follows its one-line header; our own report is not JSON after it.
    QString afterHeader = text;
    if (lineFeed >= 0) {
        const QString rest = text.mid(lineFeed + 1);
        afterHeader = rest.isEmpty() ? text.left(lineFeed) : rest;
    }
    QString procPath;
    const QJsonValue path = QJsonDocument::fromJson(afterHeader.toUtf8()).object().value(QStringLiteral("procPath"));
    if (path.isString())
        procPath = path.toString();
    else
        procPath = QString(text).replace(QStringLiteral("\\/"), QStringLiteral("/"));
    // The closing slash keeps "/src/build" from matching "/src/build2/velt".
    const QString tree = buildTree.endsWith(u'/') ? buildTree : buildTree + u'/';
    return procPath.contains(tree);
}

std::optional<CrashLogs::Found> CrashLogs::newest(const QString &folder, const QString &buildTree)
{
    std::vector<Found> found;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (!name.startsWith(QStringLiteral("Velt"))
            || !(name.endsWith(QStringLiteral(".crash")) || name.endsWith(QStringLiteral(".ips"))))
            continue;
        const QDateTime date = entry.lastModified();
        if (!date.isValid())
            continue;
        // Must be dropped here: fromBuildFolder() answers false for a file it can't open, so the
        // loop below would return it.
        if (!entry.isReadable()) {
            qCWarning(lcApp, "Crash report %s can't be read; it is not offered", qPrintable(entry.filePath()));
            continue;
        }
        found.push_back({entry.filePath(), date});
    }
    // Reports of equal date keep their listing order.
    std::stable_sort(found.begin(), found.end(), [](const Found &a, const Found &b) { return a.date > b.date; });
    for (const Found &log : found) {
        if (!fromBuildFolder(log.file, buildTree))
            return log;
    }
    return std::nullopt;
}
