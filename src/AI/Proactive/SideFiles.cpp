#include "AI/Proactive/SideFiles.h"

#include "AI/AILog.h"
#include "Advice/AdviceFiles.h"
#include "App/Library/LibrarySession.h"
#include "Index/DeepIndexer.h"
#include "Platform/Clock.h"
#include "Platform/FileOps.h"
#include "Platform/Error.h"
#include "Storage/SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

const QString kHistory = QStringLiteral(".history");
const QString kPolishedMarkdown = QStringLiteral(".polished.md");

QString basisFile(const QString &backup) { return backup + QStringLiteral(".basis"); }
QString afterFile(const QString &backup) { return backup + QStringLiteral(".after"); }

std::optional<QString> readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

// The memory copy, else the file once it reads well; a missing or broken file is not remembered, so the
// next look tries it again.
template <typename T>
std::optional<T> loadOnce(QHash<QString, T> &memory, const QString &pageID, const std::optional<QString> &url,
                          std::optional<T> (*load)(const QString &), const std::function<void()> &told)
{
    if (const auto it = memory.constFind(pageID); it != memory.constEnd())
        return *it;
    if (!url)
        return std::nullopt;
    std::optional<T> value = load(*url);
    if (value) {
        memory.insert(pageID, *value);
        told();
    }
    return value;
}

} // namespace

SideFiles::SideFiles(LibrarySession &library, QObject *parent) : QObject(parent), m_library(library) {}

std::optional<QString> SideFiles::pageURL(const QString &pageID) const
{
    const auto page = m_library.snapshot().pagesByID.constFind(pageID);
    if (page == m_library.snapshot().pagesByID.constEnd())
        return std::nullopt;
    return page->url;
}

std::optional<QString> SideFiles::folder(const QString &pageID) const
{
    const std::optional<QString> url = pageURL(pageID);
    if (!url)
        return std::nullopt;
    return AdviceFiles::attachmentFolder(*url);
}

QString SideFiles::hash(const QString &text) { return DeepIndexer::hash(text); }

bool SideFiles::attempt(const QString &path, const char *what, const std::function<void()> &write)
{
    bool done = true;
    try {
        write();
    } catch (const VeltError &error) {
        qCWarning(lcAI).noquote() << "A page's" << what << "was not written:" << error.sentence() << error.details();
        done = false;
    }
    recorded(path);
    return done;
}

void SideFiles::recorded(const QString &path)
{
    m_library.recordOwnWrite(path);
    // Each file written or deleted moves its folders' stamps too, and the watcher reports them as well.
    const QString folder = QFileInfo(path).absolutePath();
    m_library.recordOwnWrite(folder);
    if (QFileInfo(folder).fileName() == kHistory)
        m_library.recordOwnWrite(QFileInfo(folder).absolutePath());
}

bool SideFiles::write(const QByteArray &data, const QString &path, const char *what)
{
    return attempt(path, what, [&] { SafeWrite::write(data, path); });
}

void SideFiles::remove(const QString &path)
{
    if (QFileInfo::exists(path) && !QFile::remove(path))
        qCWarning(lcAI).noquote() << "A page's side file could not be deleted:" << path;
    recorded(path);
}

std::optional<PageAdvice> SideFiles::loadAdvice(const QString &pageID)
{
    return loadOnce(m_advice, pageID, pageURL(pageID), AdviceFiles::loadAdvice, [&] { Q_EMIT adviceChanged(pageID); });
}

std::optional<PolishedLayer> SideFiles::loadPolished(const QString &pageID)
{
    return loadOnce(m_polished, pageID, pageURL(pageID), AdviceFiles::loadPolished,
                    [&] { Q_EMIT polishedChanged(pageID); });
}

void SideFiles::saveAdvice(const QString &pageID, const PageAdvice &advice)
{
    m_advice.insert(pageID, advice);
    Q_EMIT adviceChanged(pageID);
    if (const std::optional<QString> url = pageURL(pageID))
        attempt(AdviceFiles::adviceFile(*url), "advice", [&] { AdviceFiles::saveAdvice(advice, *url); });
}

void SideFiles::rememberPolished(const QString &pageID, const std::optional<PolishedLayer> &layer)
{
    if (layer)
        m_polished.insert(pageID, *layer);
    else
        m_polished.remove(pageID);
}

void SideFiles::savePolished(const QString &pageID, const PolishedLayer &layer)
{
    m_polished.insert(pageID, layer);
    Q_EMIT polishedChanged(pageID);
    const std::optional<QString> url = pageURL(pageID);
    if (!url)
        return;
    attempt(AdviceFiles::polishedFile(*url), "clean version", [&] { AdviceFiles::savePolished(layer, *url); });
    write(layer.markdown().toUtf8(), AdviceFiles::attachmentFolder(*url) + u'/' + kPolishedMarkdown,
          "clean version's Markdown");
}

bool SideFiles::clearResults(const QString &pageID)
{
    if (!m_advice.contains(pageID) && !loadAdvice(pageID) && !loadPolished(pageID))
        return false;
    m_advice.remove(pageID);
    m_polished.remove(pageID);
    Q_EMIT adviceChanged(pageID);
    Q_EMIT polishedChanged(pageID);
    if (const std::optional<QString> url = pageURL(pageID)) {
        remove(AdviceFiles::adviceFile(*url));
        remove(AdviceFiles::polishedFile(*url));
        remove(AdviceFiles::attachmentFolder(*url) + u'/' + kPolishedMarkdown);
    }
    return true;
}

QString SideFiles::backupRaw(const QString &pageID, const QString &body)
{
    const std::optional<QString> url = pageURL(pageID);
    const QString title = m_library.snapshot().pagesByID.value(pageID).title;
    const QString refused = QStringLiteral("Velt couldn't keep a copy of \u201C%1\u201D before changing it, so the note "
                                           "is left as it was.")
                                .arg(title.isEmpty() ? QStringLiteral("Untitled") : title);
    if (!url)
        throw VeltError(refused, QStringLiteral("The page is no longer in the library."));
    ++m_backupCounter;
    const double seconds = double(m_library.clock().now().toMSecsSinceEpoch()) / 1000.0;
    const QString name = QStringLiteral("raw-%1-%2.md")
                             .arg(seconds, 0, 'f', 3)
                             .arg(m_backupCounter % 10000, 4, 10, QLatin1Char('0'));
    const QString backup = AdviceFiles::attachmentFolder(*url) + u'/' + kHistory + u'/' + name;
    if (!attempt(backup, "backup", [&] { SafeWrite::write(body, backup); }))
        throw VeltError(refused, QStringLiteral("The backup %1 could not be written.").arg(backup));
    if (const std::optional<PolishedLayer> layer = loadPolished(pageID))
        write((layer->basisHash + u'\n' + hash(layer->markdown())).toUtf8(), basisFile(backup), "backup's basis record");
    return backup;
}

void SideFiles::noteAfter(const QString &backup, const QString &body)
{
    write(hash(body).toUtf8(), afterFile(backup), "backup's after record");
}

void SideFiles::noteLayerAfterAccept(const QString &backup, const PolishedLayer &layer)
{
    const QString was = readText(basisFile(backup)).value_or(QString());
    write((was.section(u'\n', 0, 0) + u'\n' + hash(layer.markdown())).toUtf8(), basisFile(backup),
          "backup's basis record");
}

std::optional<SideFiles::Backup> SideFiles::latestBackup(const QString &pageID, const QString &body) const
{
    const std::optional<QString> assets = folder(pageID);
    if (!assets)
        return std::nullopt;
    const QDir history(*assets + u'/' + kHistory);
    QStringList names = history.entryList(QDir::Files | QDir::Hidden);
    names.removeIf([](const QString &name) { return !name.startsWith(u"raw-") || !name.endsWith(u".md"); });
    if (names.isEmpty())
        return std::nullopt;
    std::sort(names.begin(), names.end());
    const QString path = history.filePath(names.last());
    return Backup{path, readText(afterFile(path)) == hash(body)};
}

std::pair<std::optional<QString>, std::optional<QString>> SideFiles::basisOf(const QString &backup)
{
    const QString text = readText(basisFile(backup)).value_or(QString());
    const QStringList lines = text.split(u'\n');
    std::optional<QString> old;
    if (!lines.value(0).isEmpty())
        old = lines[0];
    std::optional<QString> accepted;
    if (lines.size() > 1)
        accepted = lines[1];
    return {old, accepted};
}

void SideFiles::removeBackup(const QString &backup)
{
    remove(backup);
    remove(afterFile(backup));
    remove(basisFile(backup));
}
