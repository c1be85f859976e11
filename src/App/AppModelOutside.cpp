// Outside changes: which watcher events count, and the reload once a burst of them is over.
#include "App/AppModel.h"

#include "Editor/Core/EditorBridge.h"
#include "Storage/LibraryScanner.h"
#include "Storage/LibraryStore.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>

using namespace std::chrono_literals;

namespace {

bool counts(const QString &path, const QString &dataMarker, const QHash<QString, QDateTime> &ownWrites)
{
    const QString name = QFileInfo(path).fileName();
    if (name.endsWith(QLatin1String(".tmp")) || name == QLatin1String(".DS_Store"))
        return false;
    // Of the data folder only what the user may edit by hand counts: saved searches, templates, modes.
    if (path.contains(dataMarker) && !path.contains(dataMarker + QLatin1String("saved-searches")) &&
        !path.contains(dataMarker + QLatin1String("templates")) && !path.contains(dataMarker + QLatin1String("modes")))
        return false;
    return !ownWrites.contains(path);
}

} // namespace

void AppModel::filesChanged(const QStringList &paths)
{
    const QDateTime now = m_clock.now();
    for (auto it = ownWrites.begin(); it != ownWrites.end();) {
        if (it.value().msecsTo(now) >= 3000)
            it = ownWrites.erase(it);
        else
            ++it;
    }

    const QString dataMarker = u'/' + QFileInfo(m_store->dataDirectory()).fileName() + u'/';
    QStringList relevant;
    for (const QString &path : paths)
        if (counts(path, dataMarker, ownWrites))
            relevant << path;
    if (relevant.isEmpty())
        return;

    for (const QString &path : relevant)
        m_store->scanner().forgetPage(QDir::cleanPath(path));
    runHooks(externalPathsChanged, relevant);

    cancelReloadTask();
    m_pendingLoad = PendingLoad::debounced;
    const quint64 generation = m_reloadGeneration;
    m_reloadSleep = m_clock.schedule(150ms, this, [this, generation] { debouncedReload(generation); });
}

void AppModel::debouncedReload(quint64 generation)
{
    if (generation != m_reloadGeneration)
        return;
    auto finish = [this, generation] {
        if (generation != m_reloadGeneration)
            return;
        m_pendingLoad = PendingLoad::none;
        reload();
        // Without unsaved typing an outside change of the open page reaches the editor; with it, the
        // typing stays and is saved as usual.
        reloadOpenPageIfChangedOnDisk();
    };
    if (m_openPage && m_editor) {
        // The editor hands over text it has not reported yet, so the reload compares with the latest typing.
        m_editor->flush().then(this, [finish] { finish(); });
        return;
    }
    finish();
}
