/*
 * Names, loads and saves the two JSON side files of a page, its advice and its polished layer.
 * Both paths are built on `attachmentFolder`, so loading and saving meet at the same place.
 * Loading goes from bytes to a JSON object to the typed value, and a failure at any stage gives
 * none; the log is what tells a damaged file from a missing one. `sideFileWithin` separately
 * checks where a side file really lies in relation to the library.
 */
#include "Advice/AdviceFiles.h"

#include "Advice/AdviceJson.h"
#include "Advice/AdviceLog.h"
#include "Platform/FileOps.h"
#include "Storage/JsonSideFile.h"

#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace AdviceFiles {
namespace {

// The file's bytes; none when it is missing (no advice yet) or cannot be read (logged).
std::optional<QByteArray> bytesOf(const QString &url)
{
    QFile file(url);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcAdvice).noquote() << "A side file could not be read and counts as none:" << url << file.errorString();
        return std::nullopt;
    }
    return file.readAll();
}

// `T` is deduced from the reader passed in, so `readAdvice` and `readPolished` share the same
// handling of missing and damaged files.
template <typename T>
std::optional<T> load(const QString &url, std::optional<T> (*read)(const QByteArray &))
{
    const std::optional<QByteArray> bytes = bytesOf(url);
    if (!bytes)
        return std::nullopt;
    std::optional<T> out = read(*bytes);
    if (!out)
        qCInfo(lcAdvice).noquote() << "A side file does not hold what it should and counts as none (left as it is):" << url;
    return out;
}

} // namespace

QString attachmentFolder(const QString &pageURL)
{
    const QFileInfo info(pageURL);
    const QString name = info.fileName();
    // Only the last suffix goes: "Plan.v2.md" gives "Plan.v2.assets", and "Plan.MD" gives
    // "Plan.assets".
    const QString stem = name.endsWith(".md"_L1, Qt::CaseInsensitive) ? name.chopped(3) : info.completeBaseName();
    return info.path() + u'/' + stem + u".assets"_s;
}

QString adviceFile(const QString &pageURL) { return attachmentFolder(pageURL) + u"/.advice.json"_s; }

QString polishedFile(const QString &pageURL) { return attachmentFolder(pageURL) + u"/.polished.json"_s; }

std::optional<QString> sideFileWithin(const QString &pageURL, const QString &name, const QString &libraryRoot)
{
    const QString folder = attachmentFolder(pageURL);
    const QString file = folder + u'/' + name;
    const std::optional<QString> realRoot = FileOps::realPath(libraryRoot);
    if (!realRoot)
        return std::nullopt;
    // The folder comes before the file in it. A path that does not exist yet ends the loop with
    // success, as there is nothing to resolve, so a file still to be created is allowed.
    for (const QString &path : {folder, file}) {
        const QFileInfo info(path);
        // `exists` follows links and is false for a dangling one. The second test keeps such a
        // link from passing as merely absent.
        if (!info.exists() && !info.isSymLink())
            break;
        if (path == folder && !info.isDir())
            return std::nullopt;
        // Both sides are compared as real paths, so a link leading out of the library is refused
        // even though its own path lies inside.
        const std::optional<QString> real = FileOps::realPath(path);
        if (!real || !FileOps::isWithin(*real, *realRoot))
            return std::nullopt;
    }
    return file;
}

std::optional<PageAdvice> readAdvice(const QByteArray &json)
{
    const std::optional<QJsonObject> object = AdviceJson::parseObject(json);
    return object ? PageAdvice::fromJson(*object) : std::nullopt;
}

std::optional<PolishedLayer> readPolished(const QByteArray &json)
{
    const std::optional<QJsonObject> object = AdviceJson::parseObject(json);
    return object ? PolishedLayer::fromJson(*object) : std::nullopt;
}

std::optional<PageAdvice> loadAdvice(const QString &pageURL) { return load(adviceFile(pageURL), readAdvice); }

std::optional<PolishedLayer> loadPolished(const QString &pageURL) { return load(polishedFile(pageURL), readPolished); }

void saveAdvice(const PageAdvice &advice, const QString &pageURL) { JsonSideFile::save(advice.toJson(), adviceFile(pageURL)); }

void savePolished(const PolishedLayer &layer, const QString &pageURL)
{
    JsonSideFile::save(layer.toJson(), polishedFile(pageURL));
}

} // namespace AdviceFiles
