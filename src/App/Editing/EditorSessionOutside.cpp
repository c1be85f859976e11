// The open page after other programs changed the library: the editor hands over its typing before the
// reload, then follows the file; typing that collides with another program's edit keeps the other version
// in a " (conflict)" page, and typing whose page vanished goes into a " (recovered)" page.

#include "App/Editing/EditorSession.h"

#include "App/Core/AppLog.h"
#include "App/Editing/EditorTexts.h"
#include "App/Library/LibrarySession.h"
#include "App/Core/Messages.h"
#include "App/Library/Selection.h"
#include "Editor/Core/EditorBridge.h"
#include "Platform/FileOps.h"
#include "Storage/FolderKind.h"
#include "Storage/LibraryStore.h"
#include "Storage/PageDocument.h"
#include "Storage/YAMLMap.h"

#include <QFileInfo>
#include <QFuture>
#include <QPointer>

void EditorSession::followOutsideChanges(LatestRequest::Ticket burst)
{
    if (!m_library.isCurrentLoad(burst))
        return;
    auto finish = [this, burst] { m_library.finishOutsideReload(burst, this, [this] { openPageChangedOnDisk(); }); };
    if (m_openPage && m_editor) {
        // The editor hands over text it has not reported yet, so the reload compares with the latest typing.
        m_editor->flush().then(this, finish);
        return;
    }
    finish();
}

// ---------------------------------------------------------------- The open page after an outside change

QFuture<void> EditorSession::openPageChangedOnDisk()
{
    if (!m_openPage)
        return QtFuture::makeReadyFuture();
    auto check = [this] {
        // Compared with the file once the save writer's save is in it, else our own write looks like theirs.
        settleSaveUnderWay();
        if (!m_openPage)
            return;
        settlePageWrites(m_openPage->id);
        const auto it = snapshot().pagesByID.constFind(m_openPage->id);
        if (it == snapshot().pagesByID.constEnd())
            return;
        const PageInfo info = *it;
        PageDocument disk;
        try {
            disk = m_library.store().readPage(info.url);
        } catch (const VeltError &error) {
            qCWarning(lcApp).noquote() << "Open page not compared with its file:" << error.sentence() << error.details();
            return; // the next outside change tries again
        }
        if (readsAsBlank(disk))
            return; // another program is halfway through writing it; its next event comes
        const auto last = m_lastWrittenBody.constFind(info.id);
        const bool conflict = m_pendingBody && m_pendingBodyPageID == info.id && last != m_lastWrittenBody.constEnd() &&
                              disk.body != *last && disk.body != *m_pendingBody;
        if (conflict)
            flushPendingSave(); // the save keeps the file's text as a conflict page before it writes the typing
        else
            reloadOpenPageIfChangedOnDisk(std::move(disk));
    };
    if (!m_editor) {
        check();
        return QtFuture::makeReadyFuture();
    }
    return m_editor->flush().then(this, check);
}

QString EditorSession::keepConflictCopy(const PageInfo &page, const QString &diskBody)
{
    LibraryStore::NewPage copy;
    copy.title = page.title + QStringLiteral(" (conflict)");
    copy.body = diskBody;
    // The page's own folder is its section.
    const auto [path, id] = m_library.store().createPage(copy, QFileInfo(page.url).absolutePath());
    m_library.reload();
    const auto created = snapshot().pagesByID.constFind(id);
    return created != snapshot().pagesByID.constEnd() ? created->title : QFileInfo(path).completeBaseName();
}

void EditorSession::reloadOpenPageIfChangedOnDisk(std::optional<PageDocument> disk)
{
    settleSaveUnderWay();
    if (!m_openPage || m_pendingBody)
        return;
    settlePageWrites(m_openPage->id);
    const auto it = snapshot().pagesByID.constFind(m_openPage->id);
    if (it == snapshot().pagesByID.constEnd())
        return;
    PageDocument doc;
    if (disk) {
        doc = std::move(*disk);
    } else {
        try {
            doc = m_library.store().readPage(it->url);
        } catch (const VeltError &error) {
            qCWarning(lcApp).noquote() << "Open page not reloaded from its file:" << error.sentence() << error.details();
            return;
        }
    }
    // A file caught halfway through another program's write is not followed: the editor would empty
    // and the next typing would be saved over the page.
    if (readsAsBlank(doc) && !readsAsBlank(m_openPage->doc))
        return;
    if (doc.body == m_openPage->doc.body && doc.meta == m_openPage->doc.meta)
        return;
    const QString id = m_openPage->id;
    const QString url = it->url;
    if (doc.body != m_openPage->doc.body && m_editor && m_editorPageID == id) {
        followFileInEditor(id, url, doc);
        return;
    }
    // Only the front matter changed, or the editor is still loading the page (its load of the file's
    // text takes the place of the one under way).
    const bool bodyChanged = doc.body != m_openPage->doc.body;
    setOpenPage(OpenPage{id, url, doc});
    m_lastWrittenBody.insert(id, doc.body);
    if (bodyChanged)
        loadEditorContent(doc.body, url, false);
}

void EditorSession::followFileInEditor(const QString &id, const QString &url, const PageDocument &doc)
{
    // The file's text replaces the editor's only on top of the version the session has: typing made
    // since is never overwritten. The file then counts as taken in only once the editor has it, so that
    // typing reported meanwhile is saved as a conflict with the file, never over it.
    const LatestRequest::Ticket token = m_loads.issue();
    const int over = m_editorVersion;
    const std::optional<QString> base = lastWrittenBody(id);
    m_editor->followText(doc.body, over).then(this, [=, this](int version) {
        if (!m_openPage || m_openPage->id != id || m_editorPageID != id)
            return; // another page's load took its place
        if (version > 0) {
            if (lastWrittenBody(id) == base)
                m_lastWrittenBody.insert(id, doc.body);
            if (version >= m_editorVersion) {
                m_editorVersion = version;
                setOpenPage(OpenPage{id, url, doc});
            }
            if (m_loads.isLatest(token))
                Q_EMIT contentLoaded();
            return;
        }
        // The editor kept typing the session had not heard of yet, and has handed it over: it is saved,
        // and the file's text kept as a conflict page. Without any (the editor only told its version),
        // the file is followed again on top of that version.
        m_editor->flush().then(this, [this, over] {
            if (m_pendingBody && m_openPage && m_pendingBodyPageID == m_openPage->id)
                flushPendingSave();
            else if (m_editorVersion != over)
                reloadOpenPageIfChangedOnDisk();
            else
                qCWarning(lcApp) << "The editor did not take in the open page's file; its next save compares with it";
        });
    });
}

// ---------------------------------------------------------------- Typing of a page that vanished

void EditorSession::keepTypingOfVanishedPage()
{
    if (!m_pendingBody || !m_pendingBodyPageID)
        return;
    const QString body = *m_pendingBody;
    const QString vanishedID = *m_pendingBodyPageID;
    m_saveTask.cancel();
    if (const auto last = m_lastWrittenBody.constFind(vanishedID); last != m_lastWrittenBody.constEnd() && *last == body) {
        discardPendingSave();
        return;
    }

    QString title = QStringLiteral("Untitled");
    std::optional<QString> formerFolder;
    if (m_openPage && m_openPage->id == vanishedID) {
        const std::optional<QString> stored = m_openPage->doc.meta.raw(u"title");
        title = stored ? YAMLMap::unquote(stored->trimmed()) : QFileInfo(m_openPage->url).completeBaseName();
        formerFolder = FileOps::standardized(QFileInfo(m_openPage->url).absolutePath());
    }

    const QList<SectionInfo> sections = snapshot().allSections();
    std::optional<QString> section;
    if (formerFolder)
        for (const SectionInfo &s : sections)
            if (FileOps::standardized(s.url) == *formerFolder) {
                section = s.url;
                break;
            }
    if (!section && !sections.isEmpty())
        section = sections.first().url;

    // The rescue page is named among the files on disk: pages still on their way are there first.
    settlePageWrites();
    // The rescue page is made before the typing is let go: when it can't be made, the typing stays
    // pending and the next save tries again.
    const QString newTitle = title + QStringLiteral(" (recovered)");
    std::optional<QString> newNotebook;
    try {
        if (!section) {
            const QString notebook = m_library.store().createFolder(QStringLiteral("My Notebook"), m_library.store().root(),
                                                           FolderKind::notebook, m_library.nextNotebookColor());
            section = m_library.store().createFolder(QStringLiteral("Notes"), notebook, FolderKind::section);
            newNotebook = QStringLiteral("My Notebook");
        }
        LibraryStore::NewPage page;
        page.title = newTitle;
        page.body = body;
        const auto [path, id] = m_library.store().createPage(page, *section);
        if (m_openPage && m_openPage->id == vanishedID && m_editorPageID == vanishedID)
            continueOnRescuedPage(vanishedID, path, id, body);
    } catch (const VeltError &error) {
        if (m_failingSaveID != vanishedID)
            m_messages.report(error);
        m_failingSaveID = vanishedID;
        m_messages.setStatusMessage(kQuoteOpen + title + kQuoteClose +
                         QStringLiteral(" was deleted or moved in another app while you were typing, and Velt "
                                        "couldn't keep your typing in a new page yet. It tries again at the next "
                                        "save."), Messages::StatusKind::aboutData);
        return;
    }
    discardPendingSave();
    if (m_failingSaveID == vanishedID)
        m_failingSaveID.reset();
    m_messages.setStatusMessage(kQuoteOpen + title + kQuoteClose +
                     QStringLiteral(" was deleted or moved in another app while you were typing. Your typing is kept in ") +
                     kQuoteOpen + newTitle + kQuoteClose +
                     (newNotebook ? QStringLiteral(", in a new notebook ") + kQuoteOpen + *newNotebook + kQuoteClose + u'.'
                                  : QStringLiteral(".")), Messages::StatusKind::aboutData);
    // This may run inside the repair of a reload; the new page joins the library at the next one.
    QPointer<EditorSession> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->m_library.reload();
        },
        Qt::QueuedConnection);
}

void EditorSession::continueOnRescuedPage(const QString &vanishedID, const QString &path, const QString &id,
                                          const QString &body)
{
    // The editor keeps its text, caret and undo history; only the page it writes to changes, so the
    // keystrokes after the rescue land in the recovered page too.
    PageDocument doc;
    try {
        doc = m_library.store().readPage(path);
    } catch (const VeltError &error) {
        qCWarning(lcApp) << "the recovered page could not be read back, the editor closes instead:" << error.details();
        return;
    }
    doc.body = body;
    m_lastWrittenBody.remove(vanishedID);
    m_lastWrittenBody.insert(id, body);
    m_rescuedPageID = id;
    m_editorPageID = id;
    setOpenPage(OpenPage{id, path, doc});
    m_selection.setSelectedPageID(id);
    const QString base = libraryAddress(QFileInfo(path).absolutePath());
    if (m_editor && base != m_editorBase) {
        m_editorBase = base;
        m_editor->setBase(base);
    }
    Q_EMIT pageOpened(id);
}
