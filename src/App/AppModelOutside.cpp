// Outside changes: which watcher events count, the reload once a burst of them is over, and what then
// happens to the open page and to typing not yet written: the editor follows the file, typing that
// collides with another program's edit keeps the other version in a " (conflict)" page, and typing
// whose page vanished goes into a " (recovered)" page.
#include "App/AppModel.h"

#include "App/EditorTexts.h"
#include "Editor/Core/EditorBridge.h"
#include "Platform/FileOps.h"
#include "Storage/LibraryScanner.h"
#include "Storage/LibraryStore.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>

using namespace std::chrono_literals;

namespace {


QString standardized(const QString &path) { return FileOps::standardized(path); }

bool isLitter(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    return name.endsWith(QLatin1String(".tmp")) || name == QLatin1String(".DS_Store");
}

// Of the data folder only what the user may edit by hand counts: saved searches, templates, modes.
bool isIgnoredDataFile(const QString &path, const QString &dataMarker)
{
    return path.contains(dataMarker) && !path.contains(dataMarker + QLatin1String("saved-searches")) &&
           !path.contains(dataMarker + QLatin1String("templates")) && !path.contains(dataMarker + QLatin1String("modes"));
}

} // namespace

// ---------------------------------------------------------------- Own writes

void AppModel::recordOwnWrite(const QString &path)
{
    const QString key = standardized(path);
    ownWrites.insert(key, m_clock.now());
    m_ownWriteStamps.remove(key);
    // Writers record first and write in the same turn of the event loop; what the file looks like right
    // after that turn is what the model wrote.
    QPointer<AppModel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, key] {
            if (self && self->ownWrites.contains(key) && !self->m_ownWriteStamps.contains(key))
                self->noteOwnWriteStamp(key);
        },
        Qt::QueuedConnection);
}

AppModel::OwnWriteStamp AppModel::stampOf(const QString &path)
{
    const std::optional<FileStamp> stamp = FileStamp::of(path);
    if (!stamp)
        return {};
    return {stamp->mtimeNanoseconds, stamp->size};
}

void AppModel::noteOwnWriteStamp(const QString &path)
{
    const QString key = standardized(path);
    m_ownWriteStamps.insert(key, stampOf(key));
}

// ---------------------------------------------------------------- The watcher's batches

void AppModel::filesChanged(const QStringList &paths)
{
    const QDateTime now = m_clock.now();
    for (auto it = ownWrites.begin(); it != ownWrites.end();) {
        if (it.value().msecsTo(now) >= 3000) {
            m_ownWriteStamps.remove(it.key());
            it = ownWrites.erase(it);
        } else {
            ++it;
        }
    }

    const QString dataMarker = u'/' + QFileInfo(m_store->dataDirectory()).fileName() + u'/';
    QStringList relevant;
    for (const QString &path : paths) {
        if (isLitter(path) || isIgnoredDataFile(path, dataMarker))
            continue;
        if (ownWrites.contains(path)) {
            // The echo of the model's own write, unless the file no longer looks the way the model left
            // it: then another program wrote it since, and that must not hide behind the time window.
            const auto stamp = m_ownWriteStamps.constFind(path);
            if (stamp == m_ownWriteStamps.constEnd() || *stamp == stampOf(path))
                continue;
            ownWrites.remove(path);
            m_ownWriteStamps.remove(path);
        }
        relevant << path;
    }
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
        openPageChangedOnDisk();
    };
    if (m_openPage && m_editor) {
        // The editor hands over text it has not reported yet, so the reload compares with the latest typing.
        m_editor->flush().then(this, finish);
        return;
    }
    finish();
}

// ---------------------------------------------------------------- The open page after an outside change

QFuture<void> AppModel::openPageChangedOnDisk()
{
    if (!m_openPage)
        return QtFuture::makeReadyFuture();
    auto check = [this] {
        if (!m_openPage)
            return;
        const auto it = m_library.pagesByID.constFind(m_openPage->id);
        if (it == m_library.pagesByID.constEnd())
            return;
        const PageInfo info = *it;
        PageDocument disk;
        try {
            disk = m_store->readPage(info.url);
        } catch (const std::exception &) {
            return; // the next outside change tries again
        }
        if (disk.meta.isEmpty() && disk.body.isEmpty())
            return; // another program is halfway through writing it; its next event comes
        const auto last = lastWrittenBody.constFind(info.id);
        const bool conflict = pendingBody && pendingBodyPageID == info.id && last != lastWrittenBody.constEnd() &&
                              disk.body != *last && disk.body != *pendingBody;
        if (conflict)
            keepConflictCopy(info, disk.body);
        else
            reloadOpenPageIfChangedOnDisk();
    };
    if (!m_editor) {
        check();
        return QtFuture::makeReadyFuture();
    }
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    m_editor->flush().then(this, [check, promise] {
        check();
        promise->finish();
    });
    return promise->future();
}

void AppModel::keepConflictCopy(const PageInfo &page, const QString &diskBody)
{
    const auto section = m_library.sectionsByID.constFind(page.sectionID);
    if (section == m_library.sectionsByID.constEnd()) {
        setErrorMessage(QStringLiteral("Create a notebook first."));
        reload();
        return;
    }
    LibraryStore::NewPage copy;
    copy.title = page.title + QStringLiteral(" (conflict)");
    copy.body = diskBody;
    std::optional<qint64> largest;
    for (const PageInfo &p : section->pages)
        if (p.order && (!largest || *p.order > *largest))
            largest = p.order;
    copy.order = largest ? *largest + 1 : 0;

    QString newID;
    try {
        const auto [path, id] = m_store->createPage(copy, section->url);
        recordOwnWrite(path);
        noteOwnWriteStamp(path);
        newID = id;
    } catch (const std::exception &error) {
        // The typing stays pending and is written by the next save; the other version is still on disk.
        report(error);
        reload();
        return;
    }
    reload();
    const auto created = m_library.pagesByID.constFind(newID);
    if (created != m_library.pagesByID.constEnd()) {
        const QString copyTitle = created->title;
        flushPendingSave();
        setStatusMessage(kQuoteOpen + page.title + kQuoteClose +
                         QStringLiteral(" changed in another app while you were typing. Your typing is kept; the "
                                        "other version is saved as ") +
                         kQuoteOpen + copyTitle + kQuoteClose + u'.');
    }
    reload();
}

void AppModel::reloadOpenPageIfChangedOnDisk()
{
    if (!m_openPage || pendingBody)
        return;
    const auto it = m_library.pagesByID.constFind(m_openPage->id);
    if (it == m_library.pagesByID.constEnd())
        return;
    PageDocument doc;
    try {
        doc = m_store->readPage(it->url);
    } catch (const std::exception &) {
        return;
    }
    // A file caught halfway through another program's write is not followed: the editor would empty
    // and the next typing would be saved over the page.
    if (doc.meta.isEmpty() && doc.body.isEmpty() && !(m_openPage->doc.meta.isEmpty() && m_openPage->doc.body.isEmpty()))
        return;
    if (doc.body == m_openPage->doc.body && doc.meta == m_openPage->doc.meta)
        return;
    const bool bodyChanged = doc.body != m_openPage->doc.body;
    const QString id = m_openPage->id;
    const QString url = it->url;
    setOpenPage(OpenPage{id, url, doc});
    lastWrittenBody.insert(id, doc.body);
    if (bodyChanged)
        loadEditorContent(doc.body, url, false);
}

// ---------------------------------------------------------------- Typing of a page that vanished

void AppModel::keepTypingOfVanishedPage()
{
    if (!pendingBody || !pendingBodyPageID)
        return;
    const QString body = *pendingBody;
    const QString vanishedID = *pendingBodyPageID;
    saveTask.cancel();
    if (const auto last = lastWrittenBody.constFind(vanishedID); last != lastWrittenBody.constEnd() && *last == body) {
        discardPendingSave();
        return;
    }

    QString title = QStringLiteral("Untitled");
    std::optional<QString> formerFolder;
    if (m_openPage && m_openPage->id == vanishedID) {
        const std::optional<QString> stored = m_openPage->doc.meta.raw(u"title");
        title = stored ? YAMLMap::unquote(stored->trimmed()) : QFileInfo(m_openPage->url).completeBaseName();
        formerFolder = standardized(QFileInfo(m_openPage->url).absolutePath());
    }

    const QList<SectionInfo> sections = m_library.allSections();
    std::optional<QString> section;
    if (formerFolder)
        for (const SectionInfo &s : sections)
            if (standardized(s.url) == *formerFolder) {
                section = s.url;
                break;
            }
    if (!section && !sections.isEmpty())
        section = sections.first().url;

    // The rescue page is made before the typing is let go: when it can't be made, the typing stays
    // pending and the next save tries again.
    const QString newTitle = title + QStringLiteral(" (recovered)");
    std::optional<QString> newNotebook;
    try {
        if (!section) {
            const QString notebook = m_store->createFolder(QStringLiteral("My Notebook"), m_store->root(),
                                                           FolderKind::notebook, nextNotebookColor());
            recordOwnWrite(notebook);
            section = m_store->createFolder(QStringLiteral("Notes"), notebook, FolderKind::section);
            recordOwnWrite(*section);
            newNotebook = QStringLiteral("My Notebook");
        }
        LibraryStore::NewPage page;
        page.title = newTitle;
        page.body = body;
        const auto [path, id] = m_store->createPage(page, *section);
        recordOwnWrite(path);
        noteOwnWriteStamp(path);
    } catch (const std::exception &error) {
        if (m_failingSaveID != vanishedID)
            report(error);
        m_failingSaveID = vanishedID;
        setStatusMessage(kQuoteOpen + title + kQuoteClose +
                         QStringLiteral(" was deleted or moved in another app while you were typing, and Velt "
                                        "couldn't keep your typing in a new page yet. It tries again at the next "
                                        "save."));
        return;
    }
    discardPendingSave();
    if (m_failingSaveID == vanishedID)
        m_failingSaveID.reset();
    setStatusMessage(kQuoteOpen + title + kQuoteClose +
                     QStringLiteral(" was deleted or moved in another app while you were typing. Your typing is kept in ") +
                     kQuoteOpen + newTitle + kQuoteClose +
                     (newNotebook ? QStringLiteral(", in a new notebook ") + kQuoteOpen + *newNotebook + kQuoteClose + u'.'
                                  : QStringLiteral(".")));
    // This may run inside the repair of a reload; the new page joins the library at the next one.
    QPointer<AppModel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->reload();
        },
        Qt::QueuedConnection);
}
