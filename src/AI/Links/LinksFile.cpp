/*
 * Keeps one page's link record as JSON in a side file. load, store and remove each ask path() for
 * the file's place first and stop when there is none. Failures end here as an empty result, a
 * false or a log line.
 */
#include "AI/Links/LinksFile.h"

#include "AI/AILog.h"
#include "Advice/AdviceFiles.h"
#include "Platform/Error.h"
#include "Storage/JsonSideFile.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Far beyond any page's links; a larger file is not ours to read whole.
constexpr qint64 kLargestLinksFile = 8 * 1024 * 1024;

} // namespace

namespace LinksFile {

QString fileName() { return QStringLiteral(".links.json"); }

std::optional<QString> path(const QString &pageURL, const QString &libraryRoot)
{
    return AdviceFiles::sideFileWithin(pageURL, fileName(), libraryRoot);
}

std::optional<Links::Saved> load(const QString &pageURL, const QString &libraryRoot)
{
    const std::optional<QString> file = path(pageURL, libraryRoot);
    if (!file)
        return std::nullopt;
    QFile in(*file);
    // The size is asked before opening, so a file above 8388608 bytes is never read into memory;
    // one of exactly that size still is. These three cases give none without a log line.
    if (!in.exists() || in.size() > kLargestLinksFile || !in.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<Links::Saved> saved = Links::Saved::read(in.readAll());
    if (!saved)
        qCInfo(lcAI) << "A page's links file does not hold a record and counts as none (left as it is).";
    return saved;
}

bool store(const Links::Saved &saved, const QString &pageURL, const QString &libraryRoot)
{
    const std::optional<QString> file = path(pageURL, libraryRoot);
    if (!file) {
        qCWarning(lcAI) << "A page's links stay in memory: its attachment folder leads elsewhere.";
        return false;
    }
    try {
        JsonSideFile::save(saved.toJson(), *file);
        return true;
    } catch (const VeltError &error) {
        // Caught apart from the other exceptions for its sentence and details. After either
        // handler control reaches the false below.
        qCWarning(lcAI).noquote() << "A page's links were not saved:" << error.sentence() << error.details();
    } catch (const std::exception &error) {
        qCWarning(lcAI).noquote() << "A page's links were not saved:" << error.what();
    }
    return false;
}

void remove(const QString &pageURL, const QString &libraryRoot)
{
    const std::optional<QString> file = path(pageURL, libraryRoot);
    // A file that is not there counts as removed, without a log line.
    if (file && QFileInfo::exists(*file) && !QFile::remove(*file))
        qCInfo(lcAI) << "A page's links file could not be deleted and stays.";
}

} // namespace LinksFile
