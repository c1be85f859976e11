#include "Import/OneNoteImporter.h"

#include "Import/ImportLog.h"
#include "Import/ImportWords.h"
#include "Import/Redaction.h"
#include "Platform/FileOps.h"
#include "Storage/FolderMeta.h"
#include "Storage/HeaderReading.h"
#include "Storage/JsonEncoder.h"
#include "Storage/LibraryScanner.h"
#include "Storage/Naming.h"
#include "Storage/SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString join(const QString &location, const QString &name) { return location + ImportWords::kPlaceSeparator + name; }

} // namespace

OneNoteImporter::OneNoteImporter(GraphClient &client, const QString &libraryRoot, Options options)
    : m_client(client), m_store(libraryRoot), m_options(std::move(options))
{
    if (!m_options.now)
        m_options.now = [] { return QDateTime::currentDateTimeUtc(); };
    m_report.startedAt = m_options.now();
    loadState();
}

std::optional<OneNoteImportState> OneNoteImporter::readState(const QString &dataDirectory)
{
    QFile file(dataDirectory + u'/' + OneNoteImportState::fileName());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return OneNoteImportState::decode(file.readAll());
}

void OneNoteImporter::loadState()
{
    const QString path = m_store.dataDirectory() + u'/' + OneNoteImportState::fileName();
    if (std::optional<OneNoteImportState> state = readState(m_store.dataDirectory())) {
        m_state = std::move(*state);
        return;
    }
    m_state = {};
    // A file that is there but can't be read is kept aside before anything replaces it: it holds the map
    // that stops a run from making every notebook again.
    m_stateUnreadable = QFileInfo::exists(path);
}

void OneNoteImporter::saveState(SafeWrite::Batch *batch)
{
    const QString path = m_store.dataDirectory() + u'/' + OneNoteImportState::fileName();
    try {
        if (m_stateUnreadable) {
            const QFileInfo info(path);
            const QString aside = Naming::unique(info.completeBaseName() + QStringLiteral(" (unreadable)"),
                                                 QStringLiteral("json"), info.path());
            if (const int error = FileOps::moveNoReplace(path, aside))
                throw FileError(FileError::Operation::move, path, error, aside);
            m_setAside = aside;
            m_stateUnreadable = false;
        }
        const QByteArray bytes = JsonEncoder::encode(m_state.toJson());
        if (batch)
            batch->add(bytes, path);
        else
            SafeWrite::write(bytes, path);
        m_stateBytesWritten += bytes.size();
        m_unsavedPages = 0;
        m_lastSave = m_options.now();
    } catch (const VeltError &error) {
        // The state in memory stays whole; the next save writes all of it again.
        qCInfo(lcImport).noquote() << "The OneNote import state was not saved:" << error.sentence() << error.details();
    }
}

void OneNoteImporter::pageStored()
{
    // Every save rewrites and syncs the whole file, so saving after each page would cost the run time
    // that grows with the square of its pages. A page written but not yet in the saved state is found
    // again by the "onenote_id" of its front matter, and updated rather than made twice.
    ++m_unsavedPages;
    if (m_unsavedPages >= kSaveAfterPages || !m_lastSave.isValid() || m_lastSave.secsTo(m_options.now()) >= kSaveAfterSeconds)
        saveState();
}

void OneNoteImporter::notify(const std::optional<QString> &phase, const std::optional<QString> &current)
{
    if (phase)
        m_progress.phase = *phase;
    if (current)
        m_progress.current = *current;
    if (onProgress)
        onProgress(m_progress);
}

void OneNoteImporter::addIssue(const QString &location, const QString &message)
{
    m_report.issues.append({location, redactSecrets(message, m_client.secrets())});
}

QString OneNoteImporter::describe(const std::exception &error) const
{
    if (m_options.describe)
        return m_options.describe(error);
    if (const auto *ours = dynamic_cast<const VeltError *>(&error))
        return ours->sentence();
    return QString::fromUtf8(error.what());
}

// ---- The run

OneNoteImportReport OneNoteImporter::run(const QList<ONItem> &notebooks)
{
    m_report = {};
    m_report.startedAt = m_options.now();
    m_state.lastRunStarted = m_options.now();
    m_state.runInProgress = true;
    // Saved once the run has made something (a folder, a page) and at its end: a run that changes nothing
    // writes the state once.
    m_snapshot.reset();
    m_sectionPages.clear();
    m_childFolders.clear();
    notify(QStringLiteral("Reading notebook structure\u2026"), std::nullopt);
    try {
        QList<CollectedSection> collected;
        for (const ONItem &notebook : notebooks) {
            m_client.stopSignal().check();
            const QString folder = folderFor(notebook, FolderKind::notebook, m_store.root());
            ++m_report.notebooks;
            collect(notebook, folder, std::nullopt, notebook.name, collected);
        }
        // The folders just made are in the state before any page: a run ended now finds them again.
        if (m_foldersMade > 0)
            saveState();
        m_progress.done = 0;
        m_progress.total = 0;
        for (const CollectedSection &section : collected)
            m_progress.total += int(section.pages.size());
        notify(QStringLiteral("Importing pages\u2026"), std::nullopt);
        for (const CollectedSection &section : collected)
            importPages(section.pages, section.folder, section.location);
        m_state.lastRunFinished = m_options.now();
        m_state.runInProgress = false;
    } catch (const StopSignal::Stopped &) {
        m_report.cancelled = true;
    } catch (const GraphAuth::AuthError &error) {
        addIssue(QStringLiteral("Sign-in"), error.description());
        m_report.cancelled = true;
    } catch (const std::exception &error) {
        addIssue(QStringLiteral("Import"), describe(error));
        m_report.cancelled = true;
    }
    // The state and the report share one round of syncs; each is whole, old or new, after a crash.
    SafeWrite::Batch closing;
    saveState(&closing);
    m_report.finishedAt = m_options.now();
    try {
        closing.add(m_report.markdown().toUtf8(), m_store.dataDirectory() + u'/' + OneNoteImportReport::fileName());
    } catch (const VeltError &error) {
        qCInfo(lcImport).noquote() << "The OneNote import report was not written:" << error.sentence() << error.details();
    }
    closing.commit();
    notify(m_report.cancelled ? QStringLiteral("Stopped") : QStringLiteral("Done"), QString());
    return m_report;
}

void OneNoteImporter::collect(const std::optional<ONItem> &notebook, const QString &container,
                              const std::optional<QString> &groupID, const QString &location,
                              QList<CollectedSection> &into)
{
    QList<ONItem> sections;
    QList<ONItem> groups;
    if (notebook) {
        sections = m_client.sectionsInNotebook(notebook->id);
        groups = m_client.sectionGroupsInNotebook(notebook->id);
    } else if (groupID) {
        sections = m_client.sectionsInGroup(*groupID);
        groups = m_client.sectionGroupsInGroup(*groupID);
    } else {
        return;
    }
    for (const ONItem &section : sections) {
        m_client.stopSignal().check();
        const QString sectionLocation = join(location, section.name);
        notify(std::nullopt, sectionLocation);
        try {
            const QList<ONItem> pages = m_client.pages(section.id);
            const QString folder = folderFor(section, FolderKind::section, container);
            ++m_report.sections;
            into.append({section, folder, sectionLocation, pages});
        } catch (const GraphError &error) {
            addIssue(sectionLocation,
                     error.looksPasswordProtected()
                         ? QStringLiteral("Password-protected section \u2014 unlock it in OneNote (or remove the password) and "
                                          "run the import again.")
                         : QStringLiteral("Section could not be read: ") + error.description());
        }
    }
    for (const ONItem &group : groups) {
        m_client.stopSignal().check();
        const QString folder = folderFor(group, FolderKind::group, container);
        collect(std::nullopt, folder, group.id, join(location, group.name), into);
    }
}

const LibrarySnapshot &OneNoteImporter::snapshot()
{
    if (!m_snapshot)
        m_snapshot = m_store.scanner().scan();
    return *m_snapshot;
}

OneNoteImporter::ChildFolders &OneNoteImporter::childFolders(const QString &parent, FolderKind kind)
{
    const ChildFoldersKey key{parent, int(kind)};
    if (const auto known = m_childFolders.find(key); known != m_childFolders.end())
        return *known;
    // Only read: a folder without an id is not given one here. Read once per run, as a notebook of many
    // sections would otherwise read every sibling's meta file again for each of them.
    ChildFolders children;
    const QString marker = metaFileName(kind);
    for (const QString &folder : m_store.scanner().subfolders(parent)) {
        const std::optional<QString> text = HeaderReading::readTextFile(folder + u'/' + marker);
        if (!text)
            continue;
        const FolderMeta meta = FolderMeta::parse(*text);
        const std::optional<QString> id = meta.id();
        if (!id || children.byID.contains(*id))
            continue;
        children.byID.insert(*id, folder);
        if (const std::optional<QString> remoteID = meta.map.value(u"onenote_id"); remoteID && !children.byRemoteID.contains(*remoteID))
            children.byRemoteID.insert(*remoteID, *id);
    }
    return *m_childFolders.insert(key, std::move(children));
}

std::optional<QString> OneNoteImporter::childFolder(const QString &parent, const QString &id, FolderKind kind)
{
    const QHash<QString, QString> &byID = childFolders(parent, kind).byID;
    if (const auto found = byID.constFind(id); found != byID.constEnd())
        return *found;
    return std::nullopt;
}

QString OneNoteImporter::folderFor(const ONItem &item, FolderKind kind, const QString &parent)
{
    QMap<QString, QString> &map = kind == FolderKind::notebook ? m_state.notebooks
                                  : kind == FolderKind::group  ? m_state.groups
                                                               : m_state.sections;
    if (const auto mapped = map.constFind(item.id); mapped != map.constEnd()) {
        // Where the last run left it, else wherever the user moved it in the library.
        std::optional<QString> url = childFolder(parent, *mapped, kind);
        if (!url) {
            const LibrarySnapshot &library = snapshot();
            if (kind == FolderKind::notebook && library.notebooksByID.contains(*mapped))
                url = library.notebooksByID.value(*mapped).url;
            else if (kind == FolderKind::group && library.groupsByID.contains(*mapped))
                url = library.groupsByID.value(*mapped).url;
            else if (kind == FolderKind::section && library.sectionsByID.contains(*mapped))
                url = library.sectionsByID.value(*mapped).url;
        }
        if (url && QFileInfo(*url).isDir())
            return *url;
    }
    // The state doesn't know it (deleted, or set aside as unreadable), yet a folder here says it is this
    // item: making another beside it would bring the whole notebook in twice.
    const ChildFolders &children = childFolders(parent, kind);
    if (const auto found = children.byRemoteID.constFind(item.id); found != children.byRemoteID.constEnd()) {
        const QString url = children.byID.value(*found);
        if (QFileInfo(url).isDir()) {
            map.insert(item.id, *found);
            return url;
        }
    }
    // A name of only spaces would make no folder; the run goes on with one named as the library names
    // what has no name.
    const QString title = item.name.trimmed().isEmpty() ? QStringLiteral("Untitled") : item.name;
    const QString folder = m_store.createFolder(title, parent, kind, std::nullopt, std::nullopt, item.created);
    m_store.updateFolderMeta(folder, kind, false,
                             [&item](YAMLMap &meta) { meta.setRaw(QStringLiteral("onenote_id"), YAMLMap::quoteIfNeeded(item.id)); });
    if (const std::optional<QString> id = m_store.scanner().folderMeta(folder, kind).id()) {
        map.insert(item.id, *id);
        childFolders(parent, kind).byID.insert(*id, folder);
        childFolders(parent, kind).byRemoteID.insert(item.id, *id);
    }
    ++m_foldersMade;
    return folder;
}

const OneNoteImporter::SectionPages &OneNoteImporter::sectionPages(const QString &folder)
{
    if (const auto known = m_sectionPages.constFind(folder); known != m_sectionPages.constEnd())
        return *known;
    SectionPages pages;
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Unsorted);
    for (const QString &name : names) {
        if (!name.endsWith(QLatin1String(".md")))
            continue;
        const QString url = folder + u'/' + name;
        const PageDocument header = LibraryScanner::readHeader(url);
        if (const std::optional<QString> id = header.id())
            pages.byLocalID.insert(*id, {url, header.parent(), header.meta.intValue(u"order")});
        if (const std::optional<QString> raw = header.meta.raw(u"onenote_id"))
            pages.byRemoteID.insert(YAMLMap::unquote(raw->trimmed()), url);
    }
    return *m_sectionPages.insert(folder, std::move(pages));
}

std::optional<QString> OneNoteImporter::currentURL(const QString &localID, const QString &sectionFolder)
{
    // Listed and read this run.
    if (const auto here = sectionPages(sectionFolder).byLocalID.constFind(localID);
        here != sectionPages(sectionFolder).byLocalID.constEnd())
        return here->url;
    // Moved to another section by the user: updated where it is now.
    if (snapshot().pagesByID.contains(localID)) {
        const QString url = snapshot().pagesByID.value(localID).url;
        if (QFileInfo(url).isFile())
            return url;
    }
    return std::nullopt;
}

void OneNoteImporter::syncStructure(const QString &page, const std::optional<QString> &parentLocal, int order)
{
    const PageDocument header = LibraryScanner::readHeader(page);
    if (header.parent() == parentLocal && header.meta.intValue(u"order") == order)
        return;
    const QDateTime stamp = QFileInfo(page).lastModified();
    PageDocument document = m_store.readPage(page);
    document.meta.setRaw(QStringLiteral("parent"),
                         parentLocal ? std::optional<QString>(YAMLMap::quoteIfNeeded(*parentLocal)) : std::nullopt);
    document.meta.setRaw(QStringLiteral("order"), QString::number(order));
    m_store.writePage(document, page);
    if (stamp.isValid())
        LibraryStore::setModificationDate(page, stamp);
}
