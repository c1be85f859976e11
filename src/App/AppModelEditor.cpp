// The editor road: a page of the library opened in the editor, what the user types kept and written
// after a pause (or at once whenever the editor is about to show something else), and the editor's
// requests that concern the open page.
#include "App/AppModel.h"

#include "App/EditorTexts.h"
#include "Editor/Core/EditorAddress.h"
#include "Editor/Core/EditorBridge.h"
#include "Platform/FileOps.h"
#include "Platform/Prefs.h"
#include "Storage/DateCoding.h"
#include "Storage/LibraryScanner.h"
#include "Storage/LibraryStore.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>

using namespace std::chrono_literals;

namespace {

const QString kAppAddress = QStringLiteral("velt://app/");

QString standardized(const QString &path) { return FileOps::standardized(path); }

// A page file that reads as nothing at all: no page the library knows looks like that (the scan gives
// every page an id), so it is another program caught halfway through writing it.
bool isBlank(const PageDocument &doc) { return doc.meta.isEmpty() && doc.body.isEmpty(); }

class BlankPageError : public VeltError {
public:
    explicit BlankPageError(const QString &url)
        : VeltError(kQuoteOpen + QFileInfo(url).completeBaseName() + kQuoteClose +
                    QStringLiteral(" was empty on disk just now, so Velt kept your typing and will save it "
                                   "again in a moment."))
    {
    }
};

// Finishes a promise exactly once, whichever path gets there first.
struct Finisher {
    std::shared_ptr<QPromise<void>> promise = std::make_shared<QPromise<void>>();
    Finisher() { promise->start(); }
    void operator()() const
    {
        if (!promise->future().isFinished())
            promise->finish();
    }
    QFuture<void> future() const { return promise->future(); }
};

} // namespace

QString AppModel::libraryAddress(const QString &folder) const
{
    return EditorAddress::libraryURL(folder, m_store->root(), true);
}

std::optional<QString> AppModel::pageURL(const QString &pageID) const
{
    const auto it = m_library.pagesByID.constFind(pageID);
    return it == m_library.pagesByID.constEnd() ? std::nullopt : std::optional<QString>(it->url);
}

// ---------------------------------------------------------------- Wiring

void AppModel::wireEditor()
{
    if (!m_editor)
        return;
    // Links, research and calendar chips are wired by the parts that handle them.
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
    m_editor->onRecovered = [self] {
        if (!self || !self->m_openPage)
            return;
        const auto url = self->pageURL(self->m_openPage->id);
        if (!url)
            return;
        self->flushPendingSave();
        // A save that failed keeps its typing pending: the reloaded page shows that, not the file.
        QString body = self->m_openPage->doc.body;
        if (self->pendingBody && self->pendingBodyPageID == self->m_openPage->id) {
            body = *self->pendingBody;
        } else {
            try {
                body = self->m_store->readPage(*url).body;
            } catch (const std::exception &) {
            }
        }
        self->loadEditorContent(body, *url, true);
    };
    m_editor->onAttachmentData = [self](const QByteArray &data, const QString &name,
                                        const QString &) -> std::optional<QString> {
        if (!self)
            return std::nullopt;
        return self->storeAttachment(
            [&](const QString &page) { return self->m_store->addAttachment(page, data, name); });
    };
    m_editor->onAttachmentFile = [self](const QString &file) -> std::optional<QString> {
        if (!self)
            return std::nullopt;
        return self->storeAttachment(
            [&](const QString &page) { return self->m_store->addAttachmentCopying(page, file); });
    };
}

std::optional<QString> AppModel::storeAttachment(const std::function<QString(const QString &page)> &store)
{
    if (!m_openPage)
        return std::nullopt;
    try {
        const QString reference = store(m_openPage->url);
        const QFileInfo page(m_openPage->url);
        recordOwnWrite(page.absolutePath() + u'/' + page.completeBaseName() + QStringLiteral(".assets"));
        return reference;
    } catch (const std::exception &error) {
        report(error);
        return std::nullopt;
    }
}

// ---------------------------------------------------------------- Opening and closing

void AppModel::openPageByID(const QString &id, bool focusTitle, const std::optional<QString> &reveal)
{
    const auto it = m_library.pagesByID.constFind(id);
    if (it == m_library.pagesByID.constEnd())
        return;
    const PageInfo page = *it;
    if (m_openPage && m_openPage->id != id) {
        flushPendingSave();
        runHooks(onLeavePage, m_openPage->id);
    }
    setSelectedPageID(id);
    if (!m_sidebarSelection || (m_sidebarSelection->sectionID() && *m_sidebarSelection->sectionID() != page.sectionID))
        setSidebarSelection(SidebarItem::section(page.sectionID));
    persistSelection();

    if (m_openPage && m_openPage->id == id) {
        if (reveal && m_editor)
            m_editor->reveal(*reveal);
        // A page that is already open (a selection rule may have opened the new page a moment ago) still
        // takes the title's focus when asked.
        if (focusTitle && !focusTitleRequested())
            setFocusTitleRequested(true);
        return;
    }

    PageDocument doc;
    try {
        doc = m_store->readPage(page.url);
    } catch (const std::exception &error) {
        showReadFailure(error);
        return;
    }
    setOpenPage(OpenPage{id, page.url, doc});
    lastWrittenBody.insert(id, doc.body);
    QString shown = doc.body;
    if (const auto unsaved = unsavedBodies.find(id); unsaved != unsavedBodies.end()) {
        // Typing whose save failed earlier comes back to the editor and is pending again.
        shown = unsaved.value();
        unsavedBodies.erase(unsaved);
        if (pendingBody && pendingBodyPageID && *pendingBodyPageID != id)
            unsavedBodies.insert(*pendingBodyPageID, *pendingBody);
        OpenPage withTyping = *m_openPage;
        withTyping.doc.body = shown;
        setOpenPage(withTyping);
        pendingBody = shown;
        pendingBodyPageID = id;
        saveTask = m_clock.schedule(600ms, this, [this] { flushPendingSave(); });
    }
    runHooks(onOpenPage, id);

    loadEditorContent(shown, page.url, true).then(this, [this, reveal, focusTitle] {
        if (reveal && m_editor)
            m_editor->reveal(*reveal);
        if (focusTitle && !focusTitleRequested())
            setFocusTitleRequested(true);
    });
}

void AppModel::showReadFailure(const std::exception &error)
{
    report(error);
    setOpenPage(std::nullopt);
    // The editor must not go on showing the previous page as if it were this one, where typing would be
    // dropped: it is emptied and locked until a page loads. A load still under way gives up.
    const int token = ++editorLoadToken;
    m_editorLocked = true;
    if (!m_editor) {
        editorPageID.reset();
        editorBase.reset();
        return;
    }
    m_editor->setReadOnly(true);
    m_editor->flush().then(this, [this, token] {
        // Typing the editor still held went to the page it belonged to.
        flushPendingSave();
        if (token != editorLoadToken)
            return;
        editorPageID.reset();
        editorBase.reset();
        m_editor->setContent(QString(), kAppAddress, true, false);
    });
}

QFuture<void> AppModel::loadEditorContent(const QString &body, const QString &pageURL, bool undoable)
{
    const int token = ++editorLoadToken;
    const QString url = standardized(pageURL);
    auto pageIDOf = [this, url]() -> std::optional<QString> {
        for (const PageInfo &page : std::as_const(m_library.pagesByID))
            if (standardized(page.url) == url)
                return page.id;
        return std::nullopt;
    };
    if (!m_editor) {
        flushPendingSave();
        editorBase = libraryAddress(QFileInfo(url).absolutePath());
        editorPageID = pageIDOf();
        m_editorLocked = false;
        return QtFuture::makeReadyFuture();
    }

    Finisher done;
    // The flush waits for the page to be ready and hands over typing in what it shows now, which is
    // written before that content is replaced.
    m_editor->flush().then(this, [this, token, done, body, url, undoable, pageIDOf] {
        if (token != editorLoadToken)
            return done();
        flushPendingSave();
        m_editor->setTheme(m_palette.editorVariables());
        const double stored = m_prefs.number(QStringLiteral("editorFontScale")).value_or(0);
        m_editor->setFontScale(stored > 0 ? stored : 1.0).then(this, [=, this] {
            if (token != editorLoadToken)
                return done();
            const QString base = libraryAddress(QFileInfo(url).absolutePath());
            editorBase = base;
            const std::optional<QString> pageID = pageIDOf();
            const bool fresh = !(pageID && editorPageID && *pageID == *editorPageID);
            if (m_editorLocked) {
                m_editorLocked = false;
                m_editor->setReadOnly(false);
            }
            m_editor->setContent(body, base, fresh, undoable).then(this, [=, this] {
                editorPageID = pageID;
                const bool isFresh = pageID && pageID == freshPageID();
                const EditorPlaceholder placeholder = editorPlaceholder(isFresh);
                m_editor->setPlaceholder(placeholder.text, placeholder.room)
                    .then(this, [=, this] {
                        if (token == editorLoadToken) {
                            runHooks(afterEditorLoad);
                            refreshFindStatus();
                        }
                        done();
                    });
            });
        });
    });
    return done.future();
}

void AppModel::closeEditor()
{
    flushPendingSave();
    setOpenPage(std::nullopt);
    if (m_selectedPageID)
        setSelectedPageID(std::nullopt);
    if (!m_editor) {
        editorPageID.reset();
        editorBase.reset();
        return;
    }
    // The editor is asked for typing it has not reported before its content goes: until then it still
    // holds its page, and whatever it hands over is written to that page.
    const int token = editorLoadToken;
    m_editor->flush().then(this, [this, token] {
        flushPendingSave();
        if (token != editorLoadToken)
            return; // a newer load replaces the content anyway
        editorPageID.reset();
        editorBase.reset();
        m_editor->setContent(QString(), kAppAddress, true, true);
    });
}

void AppModel::refreshFindStatus()
{
    if (!m_findVisible || !m_editor)
        return;
    m_editor->findStatus().then(this, [this](const EditorBridge::FindStatus &status) {
        setFindCount(status.count);
        setFindCurrent(status.current);
    });
}

// ---------------------------------------------------------------- Typing and saving

void AppModel::editorChanged(const QString &text)
{
    const bool holdsAnother = editorPageID && (!m_openPage || *editorPageID != m_openPage->id);
    if (holdsAnother) {
        // The text belongs to the page the editor still holds while another page opens (or while the
        // editor closes): it is written to that page at once.
        if (!m_openPage && !m_library.pagesByID.contains(*editorPageID))
            return;
        flushPendingSave();
        if (pendingBody && pendingBodyPageID)
            unsavedBodies.insert(*pendingBodyPageID, *pendingBody);
        pendingBody = text;
        pendingBodyPageID = editorPageID;
        flushPendingSave();
        return;
    }
    if (!m_openPage)
        return;
    const QString id = m_openPage->id;
    if (pendingBodyPageID && *pendingBodyPageID != id) {
        // Typing of another page that could not be written yet must not be replaced by this page's.
        flushPendingSave();
        if (pendingBody && pendingBodyPageID)
            unsavedBodies.insert(*pendingBodyPageID, *pendingBody);
    }
    pendingBody = text;
    pendingBodyPageID = id;
    OpenPage page = *m_openPage;
    page.doc.body = text;
    setOpenPage(page);
    if (freshPageID() == id && !text.isEmpty())
        setExampleLinkHidden(true);
    refreshFindStatus();
    saveTask = m_clock.schedule(600ms, this, [this] { flushPendingSave(); });
}

void AppModel::flushPendingSave()
{
    saveTask.cancel();
    retryUnsavedBodies();
    if (!pendingBody || !pendingBodyPageID) {
        pendingBody.reset();
        return;
    }
    const QString id = *pendingBodyPageID;
    const QString body = *pendingBody;
    const auto it = m_library.pagesByID.constFind(id);
    if (it == m_library.pagesByID.constEnd()) {
        // Its page left the library: the typing goes into a new page instead of being dropped.
        keepTypingOfVanishedPage();
        return;
    }
    const QString failedURL = standardized(it->url);
    pendingBody.reset();
    pendingBodyPageID.reset();
    switch (writeBody(id, body)) {
    case SaveOutcome::written:
        return;
    case SaveOutcome::failed:
        // Kept, unless newer typing took its place meanwhile; the user has been told.
        if (!pendingBody) {
            pendingBody = body;
            pendingBodyPageID = id;
        }
        return;
    case SaveOutcome::missing:
        break;
    }
    // The file is not where the snapshot says: another program moved or removed it. A rescan finds it
    // at its new place (then it is written there), or keeps the typing in a new page.
    pendingBody = body;
    pendingBodyPageID = id;
    reload();
    if (pendingBodyPageID != id)
        return;
    const auto moved = m_library.pagesByID.constFind(id);
    if (moved != m_library.pagesByID.constEnd() && standardized(moved->url) != failedURL)
        flushPendingSave();
}

AppModel::SaveOutcome AppModel::writeBody(const QString &id, const QString &body)
{
    if (const auto last = lastWrittenBody.constFind(id); last != lastWrittenBody.constEnd() && *last == body)
        return SaveOutcome::written;
    const QString url = m_library.pagesByID.value(id).url;
    recordOwnWrite(url);
    const QDateTime saveTime = m_clock.now();
    PageDocument doc;
    try {
        doc = m_store->readPage(url);
        if (isBlank(doc))
            throw BlankPageError(url);
        if (doc.body != body) {
            doc.body = body;
            doc.meta.setRaw(QStringLiteral("modified"), DateCoding::internet(saveTime));
            m_store->writePage(doc, url);
            noteOwnWriteStamp(url);
        }
    } catch (const LibraryStore::StoreError &error) {
        if (error.kind() == LibraryStore::StoreError::Kind::notFound)
            return SaveOutcome::missing;
        saveFailed(id, error);
        return SaveOutcome::failed;
    } catch (const std::exception &error) {
        saveFailed(id, error);
        return SaveOutcome::failed;
    }

    lastWrittenBody.insert(id, body);
    if (m_failingSaveID == id) {
        m_failingSaveID.reset();
        setStatusMessage(std::nullopt);
    }
    if (m_openPage && m_openPage->id == id) {
        OpenPage page = *m_openPage;
        page.doc = doc;
        setOpenPage(page);
    }
    const QDateTime now = m_clock.now();
    const std::optional<QDateTime> modified =
        DateCoding::parse(YAMLMap::unquote(doc.meta.raw(u"modified").value_or(QString()).trimmed()));
    updatePageInfo(id, [&](PageInfo &info) { info.modified = modified.value_or(now); });
    if (const auto saved = m_library.pagesByID.constFind(id); saved != m_library.pagesByID.constEnd())
        runHooks(afterPageSaved, *saved, doc);
    return SaveOutcome::written;
}

void AppModel::saveFailed(const QString &id, const std::exception &error)
{
    // One alert per run of failures of the same page; the status line keeps saying it until a save works.
    if (m_failingSaveID != id)
        report(error);
    m_failingSaveID = id;
    const QString title = m_library.pagesByID.value(id).title;
    setStatusMessage(kQuoteOpen + (title.isEmpty() ? QStringLiteral("Untitled") : title) + kQuoteClose +
                     QStringLiteral(" isn't saved. Velt keeps your typing and tries again."));
}

void AppModel::retryUnsavedBodies()
{
    if (unsavedBodies.isEmpty())
        return;
    const QHash<QString, QString> waiting = std::exchange(unsavedBodies, {});
    for (auto it = waiting.cbegin(); it != waiting.cend(); ++it) {
        if (!m_library.pagesByID.contains(it.key())) {
            // Rescued like the typing of any page that vanished; kept when that fails too.
            const std::optional<QString> savedID = pendingBodyPageID;
            const std::optional<QString> savedBody = pendingBody;
            pendingBody = it.value();
            pendingBodyPageID = it.key();
            keepTypingOfVanishedPage();
            if (pendingBody)
                unsavedBodies.insert(it.key(), it.value());
            pendingBody = savedBody;
            pendingBodyPageID = savedID;
            continue;
        }
        if (writeBody(it.key(), it.value()) != SaveOutcome::written)
            unsavedBodies.insert(it.key(), it.value());
    }
}

void AppModel::discardPendingSave()
{
    saveTask.cancel();
    pendingBody.reset();
    pendingBodyPageID.reset();
}

QFuture<void> AppModel::flushEditor(std::chrono::milliseconds within)
{
    Finisher done;
    if (!m_editor) {
        done();
        return done.future();
    }
    // Whichever ends first, the editor's answer or the time-out, lets the caller go on.
    auto timeout = std::make_shared<ScheduledCall>(m_clock.schedule(within, this, done));
    m_editor->flush().then(this, [done, timeout] {
        timeout->cancel();
        done();
    });
    return done.future();
}

QFuture<void> AppModel::prepareForQuit()
{
    using namespace std::chrono_literals;
    return flushEditor(2s).then(this, [this] {
        flushPendingSave();
        for (const auto &hook : quitHooks)
            hook();
    });
}

void AppModel::updatePageInfo(const QString &pageID, const std::function<void(PageInfo &)> &change)
{
    const auto it = m_library.pagesByID.constFind(pageID);
    if (it == m_library.pagesByID.constEnd())
        return;
    PageInfo changed = *it;
    change(changed);

    LibrarySnapshot snapshot = m_library;
    std::function<bool(QList<ContainerChild> &)> replaceIn = [&](QList<ContainerChild> &children) {
        for (ContainerChild &child : children) {
            if (SectionInfo *section = child.section()) {
                if (section->id != changed.sectionID)
                    continue;
                for (PageInfo &page : section->pages)
                    if (page.id == changed.id) {
                        page = changed;
                        return true;
                    }
            } else if (GroupInfo *group = child.group()) {
                if (replaceIn(group->children))
                    return true;
            }
        }
        return false;
    };
    for (NotebookInfo &notebook : snapshot.notebooks)
        if (replaceIn(notebook.children))
            break;
    snapshot.rebuildLookups();
    setLibrary(std::move(snapshot));
    m_store->scanner().forgetPage(changed.url);
}
