// The editor road as far as the model's core needs it: the open page, its pending typing and the
// debounced save, and keeping typing whose page vanished.
#include "App/AppModel.h"

#include "Editor/Core/EditorBridge.h"
#include "Storage/LibraryStore.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QUrl>

using namespace std::chrono_literals;

namespace {

const QString kQuoteOpen = QStringLiteral("\u201c");
const QString kQuoteClose = QStringLiteral("\u201d");

} // namespace

QString AppModel::libraryAddress(const QString &folder) const
{
    const QString root = QDir::cleanPath(m_store->root());
    QString rest = QDir::cleanPath(folder);
    if (rest == root || rest.startsWith(root + u'/'))
        rest = rest.mid(root.size());
    QStringList pieces;
    for (const QString &piece : rest.split(u'/', Qt::SkipEmptyParts))
        pieces << QString::fromLatin1(QUrl::toPercentEncoding(piece, QByteArrayLiteral(":")));
    QString url = QStringLiteral("velt://lib/") + pieces.join(u'/');
    if (!pieces.isEmpty())
        url += u'/';
    return url;
}

std::optional<QString> AppModel::pageURL(const QString &pageID) const
{
    const auto it = m_library.pagesByID.constFind(pageID);
    return it == m_library.pagesByID.constEnd() ? std::nullopt : std::optional<QString>(it->url);
}

void AppModel::wireEditor()
{
    if (!m_editor)
        return;
    QPointer<AppModel> self(this);
    m_editor->onChange = [self](const QString &markdown) {
        if (self)
            self->editorChanged(markdown);
    };
    m_editor->onState = [self](const EditorFormatState &state) {
        if (self)
            self->setFormatState(state);
    };
    m_editor->onTyping = [self] {
        if (self)
            runHooks(self->onEditorTyping);
    };
    m_editor->onParagraphEnd = [self] {
        if (self)
            runHooks(self->onParagraphEnd);
    };
    m_editor->onBlur = [self] {
        if (self)
            self->flushPendingSave();
    };
    m_editor->onEditLink = [self] {
        if (self)
            self->setEditLinkRequest(self->editLinkRequest() + 1);
    };
}

void AppModel::editorChanged(const QString &body)
{
    if (!m_openPage)
        return;
    pendingBody = body;
    pendingBodyPageID = m_openPage->id;
    saveTask = m_clock.schedule(600ms, this, [this] { flushPendingSave(); });
}

void AppModel::flushPendingSave()
{
    saveTask.cancel();
    if (!pendingBody || !pendingBodyPageID)
        return;
    const QString id = *pendingBodyPageID;
    const QString body = *pendingBody;
    std::optional<QString> url = (m_openPage && m_openPage->id == id) ? std::optional<QString>(m_openPage->url)
                                                                      : pageURL(id);
    if (url && !QFileInfo::exists(*url)) {
        // Moved or removed by someone else: a rescan finds it at its new place, or the repair keeps the
        // typing in a new page.
        reload();
        if (!pendingBody || !pendingBodyPageID || *pendingBodyPageID != id)
            return;
        url = (m_openPage && m_openPage->id == id) ? std::optional<QString>(m_openPage->url) : pageURL(id);
        if (!url || !QFileInfo::exists(*url))
            return;
    }
    if (!url)
        return;

    PageDocument doc;
    try {
        doc = m_store->readPage(*url);
        doc.body = body;
        doc.meta.setRaw(QStringLiteral("modified"), DateCoding::internet(m_clock.now()));
        recordOwnWrite(*url);
        m_store->writePage(doc, *url);
    } catch (const std::exception &error) {
        // The typing stays pending, so nothing is lost and the next save tries again.
        report(error);
        return;
    }
    pendingBody.reset();
    pendingBodyPageID.reset();
    lastWrittenBody.insert(id, body);
    if (m_openPage && m_openPage->id == id) {
        OpenPage page = *m_openPage;
        page.doc = doc;
        setOpenPage(page);
    }
    PageInfo info = m_library.pagesByID.value(id);
    if (info.id.isEmpty()) {
        info.id = id;
        info.url = *url;
    }
    info.modified = m_clock.now();
    runHooks(afterPageSaved, info, doc);
}

void AppModel::loadEditorContent(const QString &pageID, const QString &body, const QString &pageURL)
{
    ++editorLoadToken;
    const bool fresh = editorPageID != pageID;
    const QString base = libraryAddress(QFileInfo(pageURL).absolutePath());
    editorPageID = pageID;
    editorBase = base;
    if (!m_editor)
        return;
    m_editor->setTheme(m_palette.editorVariables());
    m_editor->setContent(body, base, fresh, false);
}

void AppModel::openPageByID(const QString &id, bool focusTitle, const std::optional<QString> &reveal)
{
    const auto it = m_library.pagesByID.constFind(id);
    if (it == m_library.pagesByID.constEnd())
        return;
    const PageInfo page = *it;
    flushPendingSave();
    if (m_openPage && m_openPage->id != id)
        runHooks(onLeavePage, m_openPage->id);
    setSelectedPageID(id);
    if (!m_sidebarSelection || (m_sidebarSelection->sectionID() && *m_sidebarSelection->sectionID() != page.sectionID))
        setSidebarSelection(SidebarItem::section(page.sectionID));
    persistSelection();

    PageDocument doc;
    try {
        doc = m_store->readPage(page.url);
    } catch (const std::exception &error) {
        report(error);
        return;
    }
    setOpenPage(OpenPage{id, page.url, doc});
    lastWrittenBody.insert(id, doc.body);
    runHooks(onOpenPage, id);
    loadEditorContent(id, doc.body, page.url);
    if (reveal && m_editor)
        m_editor->reveal(*reveal);
    if (focusTitle)
        setFocusTitleRequested(true);
}

void AppModel::closeEditor()
{
    flushPendingSave();
    setOpenPage(std::nullopt);
    setSelectedPageID(std::nullopt);
    editorPageID.reset();
    editorBase.reset();
    if (m_editor)
        m_editor->setContent(QString(), QStringLiteral("velt://app/"), true, true);
}

void AppModel::reloadOpenPageIfChangedOnDisk()
{
    if (!m_openPage || pendingBody)
        return;
    PageDocument doc;
    try {
        doc = m_store->readPage(m_openPage->url);
    } catch (const std::exception &) {
        return;
    }
    if (doc == m_openPage->doc)
        return;
    const bool bodyChanged = doc.body != m_openPage->doc.body;
    OpenPage page = *m_openPage;
    page.doc = doc;
    setOpenPage(page);
    lastWrittenBody.insert(page.id, doc.body);
    if (bodyChanged)
        loadEditorContent(page.id, doc.body, page.url);
}

void AppModel::keepTypingOfVanishedPage()
{
    if (!pendingBody || !pendingBodyPageID)
        return;
    const QString body = *pendingBody;
    const QString vanishedID = *pendingBodyPageID;
    pendingBody.reset();
    pendingBodyPageID.reset();
    saveTask.cancel();
    if (lastWrittenBody.contains(vanishedID) && lastWrittenBody.value(vanishedID) == body)
        return;

    QString title = QStringLiteral("Untitled");
    std::optional<QString> formerFolder;
    if (m_openPage && m_openPage->id == vanishedID) {
        const QString stored = YAMLMap::unquote(m_openPage->doc.meta.raw(u"title").value_or(QString()).trimmed());
        title = m_openPage->doc.meta.contains(u"title") ? stored : QFileInfo(m_openPage->url).completeBaseName();
        formerFolder = QDir::cleanPath(QFileInfo(m_openPage->url).absolutePath());
    }

    std::optional<QString> section;
    const QList<SectionInfo> sections = m_library.allSections();
    if (formerFolder)
        for (const SectionInfo &s : sections)
            if (QDir::cleanPath(s.url) == *formerFolder)
                section = s.url;
    if (!section && !sections.isEmpty())
        section = sections.first().url;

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
    } catch (const std::exception &error) {
        // The typing must not vanish with its page: keep it pending so that the next save tries again.
        pendingBody = body;
        pendingBodyPageID = vanishedID;
        report(error);
        return;
    }
    setStatusMessage(kQuoteOpen + title + kQuoteClose +
                     QStringLiteral(" was deleted or moved in another app while you were typing. Your typing is kept in ") +
                     kQuoteOpen + newTitle + kQuoteClose +
                     (newNotebook ? QStringLiteral(", in a new notebook ") + kQuoteOpen + *newNotebook + kQuoteClose + u'.'
                                  : QStringLiteral(".")));
    // This runs inside the repair of a reload; the new page joins the library at the next one.
    QMetaObject::invokeMethod(this, [this] { reload(); }, Qt::QueuedConnection);
}
