// The editor road: a page of the library opened in the editor, what the user types kept and written
// after a pause (or at once whenever the editor is about to show something else), the editor's requests
// that concern the open page, and which page a selection opens.

#include "App/Editing/EditorSession.h"

#include "App/Core/AppLog.h"
#include "App/Core/AppSettings.h"
#include "App/Editing/EditorTexts.h"
#include "App/Editing/Finisher.h"
#include "App/Library/LibrarySession.h"
#include "App/Core/Messages.h"
#include "App/Core/Observed.h"
#include "App/Library/Selection.h"
#include "App/Core/WindowState.h"
#include "Editor/Core/EditorAddress.h"
#include "Editor/Core/EditorBridge.h"
#include "Platform/FileOps.h"
#include "Platform/OffThread.h"
#include "Platform/Prefs.h"
#include "Platform/WorkPool.h"
#include "Storage/DateCoding.h"
#include "Storage/LibraryScanner.h"
#include "Storage/LibrarySnapshot.h"
#include "Storage/LibraryStore.h"
#include "Storage/PageDocument.h"
#include "Storage/YAMLMap.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>

using namespace std::chrono_literals;

namespace {

class BlankPageError : public VeltError {
public:
    explicit BlankPageError(const QString &url)
        : VeltError(kQuoteOpen + QFileInfo(url).completeBaseName() + kQuoteClose +
                    QStringLiteral(" was empty on disk just now, so Velt kept your typing and will save it "
                                   "again in a moment."))
    {
    }
};

} // namespace

// One save of typed text: the file is read, compared and written by writeTo(), on whichever thread holds
// the store it is given; what it found and did stays with it for the main thread.
struct EditorSession::TypedSave {
    enum class Kind { written, conflict, missing, failed };
    TypedSave() = default;
    TypedSave(QString url, QString body, std::optional<QString> lastWritten, QDateTime time)
        : url(std::move(url)), body(std::move(body)), lastWritten(std::move(lastWritten)), time(std::move(time))
    {
    }
    QString url;
    QString body;
    // What the session last wrote to or read from the file; a file that holds anything else was changed by
    // another program.
    std::optional<QString> lastWritten;
    QDateTime time;

    Kind kind = Kind::failed;
    PageDocument doc; // written: the file now; conflict: the file as another program left it
    std::exception_ptr error;

    void writeTo(LibraryStore &store)
    {
        try {
            // A file another program replaces between the read and the write is read again, never written
            // over; a program that keeps replacing it wins the last round, and its text is kept as below.
            constexpr int kRounds = 3;
            for (int round = 1;; ++round) {
                QByteArray onDisk;
                doc = store.readPage(url, &onDisk);
                if (EditorSession::readsAsBlank(doc))
                    throw BlankPageError(url);
                kind = Kind::written;
                if (doc.body == body)
                    return;
                // Another program changed the file since the session last wrote or read it (the watcher has
                // not told of it yet, or the editor had typing when it did): its text must be kept before the
                // typing goes over it, which only the main thread can do.
                if ((lastWritten && doc.body != *lastWritten) || round == kRounds) {
                    kind = Kind::conflict;
                    return;
                }
                PageDocument typed = doc;
                typed.body = body;
                typed.meta.setRaw(QStringLiteral("modified"), DateCoding::internet(time));
                if (store.writePageOver(typed, url, onDisk)) {
                    doc = std::move(typed);
                    return;
                }
            }
        } catch (const LibraryStore::StoreError &storeError) {
            kind = storeError.kind() == LibraryStore::StoreError::Kind::notFound ? Kind::missing : Kind::failed;
            error = std::current_exception();
        } catch (const VeltError &) {
            kind = Kind::failed;
            error = std::current_exception();
        }
    }
};

// A save handed to the save writer, held until its outcome is taken in: until then the typing lives here.
struct EditorSession::SaveUnderWay {
    QString pageID;
    QString body;
    QFuture<TypedSave> done;
    bool landed = false;
};

// An operation's page write handed to the save writer, until its outcome is taken in on the main thread.
struct EditorSession::PageWrite {
    QString pageID;
    QFuture<std::exception_ptr> done;
    std::function<void(const VeltError *)> landed;
    bool typingWaits = false;
    bool isLanded = false;
};

QThreadPool &EditorSession::saveWriterThread()
{
    static QThreadPool &writer = poolWaitedForAtTheEnd(QStringLiteral("page saves"), 1);
    return writer;
}

EditorSession::EditorSession(LibrarySession &library, Selection &selection, WindowState &window, Messages &messages,
                             Prefs &prefs, Clock &clock, EditorBridge *editor, QObject *parent)
    : QObject(parent), m_library(library), m_selection(selection), m_window(window), m_messages(messages),
      m_prefs(prefs), m_clock(clock), m_editor(editor)
{
    connect(&m_library, &LibrarySession::reloaded, this, &EditorSession::followReload);
    connect(&m_library, &LibrarySession::outsideChangesSettled, this, &EditorSession::followOutsideChanges);
    connect(&m_selection, &Selection::sidebarSelectionChanged, this, &EditorSession::sidebarSelectionChanged);
    connect(&m_library, &LibrarySession::writesSettling, this, [this] {
        settlePageWrites();
        settleSaveUnderWay();
    });
    // Told for whoever waits to type into a page until the editor shows it (the end-to-end scripts).
    connect(this, &EditorSession::contentLoaded, this, [this] {
        qCDebug(lcApp).noquote() << "The editor shows page" << m_editorPageID.value_or(QStringLiteral("(none)"));
    });
    wireEditor();
}

EditorSession::~EditorSession()
{
    m_saveTask.cancel();
    // Pages and typing handed to the writer are on the disk before the session goes.
    for (const std::shared_ptr<PageWrite> &write : m_pageWrites) {
        write->done.waitForFinished();
        m_library.releaseWatcherPaths();
    }
    if (m_saveUnderWay) {
        m_saveUnderWay->done.waitForFinished();
        m_library.releaseWatcherPaths();
    }
}

const LibrarySnapshot &EditorSession::snapshot() const { return m_library.snapshot(); }

void EditorSession::setOpenPage(const std::optional<OpenPage> &page)
{
    if (assignChanged(m_openPage, page))
        Q_EMIT openPageChanged();
}

std::optional<QString> EditorSession::lastWrittenBody(const QString &pageID) const
{
    const auto it = m_lastWrittenBody.constFind(pageID);
    return it == m_lastWrittenBody.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

void EditorSession::noteWrittenBody(const QString &pageID, const QString &body) { m_lastWrittenBody.insert(pageID, body); }

void EditorSession::reportSaved(const QString &pageID)
{
    const auto page = snapshot().pagesByID.constFind(pageID);
    if (m_openPage && m_openPage->id == pageID && page != snapshot().pagesByID.constEnd())
        Q_EMIT pageSaved(*page, m_openPage->doc);
}

void EditorSession::scheduleSave()
{
    // A pause of 0.6 s writes the typing; a burst that never pauses is written 2 s after its first
    // unsaved change all the same, so a session that ends without warning loses little.
    constexpr std::chrono::milliseconds kPause = 600ms;
    constexpr std::chrono::milliseconds kLongestUnsaved = 2000ms;
    const QDateTime now = m_clock.now();
    if (!m_unsavedSince)
        m_unsavedSince = now;
    const std::chrono::milliseconds waited(m_unsavedSince->msecsTo(now));
    const std::chrono::milliseconds delay = std::clamp(kLongestUnsaved - waited, 0ms, kPause);
    m_saveTask = m_clock.schedule(delay, this, [this] { saveAfterPause(); });
}

QString EditorSession::libraryAddress(const QString &folder) const
{
    return EditorAddress::libraryURL(folder, m_library.store().root(), true);
}

std::optional<QString> EditorSession::pageURL(const QString &pageID) const
{
    const auto it = snapshot().pagesByID.constFind(pageID);
    return it == snapshot().pagesByID.constEnd() ? std::nullopt : std::optional<QString>(it->url);
}

// ---------------------------------------------------------------- Wiring

void EditorSession::wireEditor()
{
    if (!m_editor)
        return;
    // Links, research, format state and calendar chips go to the parts that handle them.
    connect(m_editor, &EditorBridge::changed, this, &EditorSession::editorChanged);
    connect(m_editor, &EditorBridge::blurred, this, &EditorSession::saveAfterPause);
    connect(m_editor, &EditorBridge::recovered, this, [this] {
        if (!m_openPage)
            return;
        const auto url = pageURL(m_openPage->id);
        if (!url)
            return;
        flushPendingSave();
        // The reloaded page counts its versions from the start again.
        m_editorVersion = 0;
        // A save that failed keeps its typing pending: the reloaded page shows that, not the file.
        QString body = m_openPage->doc.body;
        if (m_pendingBody && m_pendingBodyPageID == m_openPage->id) {
            body = *m_pendingBody;
        } else {
            try {
                body = m_library.store().readPage(*url).body;
            } catch (const VeltError &error) {
                // The open document's body stands in; the next save tells of a file that can't be read.
                qCWarning(lcApp).noquote() << "Recovered editor shows the open document:" << error.sentence() << error.details();
            }
        }
        loadEditorContent(body, *url, true);
    });
    connect(&m_window, &WindowState::paletteChanged, this, [this] { m_editor->setTheme(m_window.palette().editorVariables()); });
    QPointer<EditorSession> self(this);
    m_editor->onAttachmentData = [self](const QByteArray &data, const QString &name,
                                        const QString &) -> std::optional<QString> {
        if (!self)
            return std::nullopt;
        return self->storeAttachment(
            [&](const QString &page) { return self->m_library.store().addAttachment(page, data, name); });
    };
    m_editor->onAttachmentFile = [self](const QString &file) -> std::optional<QString> {
        if (!self)
            return std::nullopt;
        return self->storeAttachment(
            [&](const QString &page) { return self->m_library.store().addAttachmentCopying(page, file); });
    };
}

std::optional<QString> EditorSession::storeAttachment(const std::function<QString(const QString &page)> &store)
{
    if (!m_openPage)
        return std::nullopt;
    // The page's attachment folder is named after its file, which may still be on its way.
    settlePageWrites(m_openPage->id);
    try {
        return store(m_openPage->url);
    } catch (const VeltError &error) {
        m_messages.report(error);
        return std::nullopt;
    }
}

// ---------------------------------------------------------------- Typing and saving

void EditorSession::editorChanged(const QString &shownText, int version)
{
    // Typing made before the editor took in the session's last load of text (its answer came first)
    // belongs to the page the editor held until then.
    const bool beforeLoad = version < m_editorVersion;
    const std::optional<QString> holder = beforeLoad ? m_editorPageBefore : m_editorPageID;
    QString text = shownText;
    if (const auto moving = holder ? m_linksMoving.constFind(*holder) : m_linksMoving.cend(); moving != m_linksMoving.cend())
        text = AssetLinks::rewrite(text, moving->first, moving->second);
    if (!beforeLoad)
        m_editorVersion = version;
    const bool holdsAnother = holder && (!m_openPage || *holder != m_openPage->id);
    if (holdsAnother) {
        // The text belongs to the page the editor still holds while another page opens (or while the
        // editor closes): it is written to that page at once.
        if (!m_openPage && !snapshot().pagesByID.contains(*holder))
            return;
        flushPendingSave();
        if (m_pendingBody && m_pendingBodyPageID)
            m_unsavedBodies.insert(*m_pendingBodyPageID, *m_pendingBody);
        m_pendingBody = text;
        m_pendingBodyPageID = holder;
        flushPendingSave();
        return;
    }
    if (!m_openPage)
        return;
    const QString id = m_openPage->id;
    // The editor telling its version with the text the session already has: no typing, nothing to save
    // (and nothing to collide with another program's change).
    if (!beforeLoad && !m_pendingBody && text == m_openPage->doc.body)
        return;
    if (m_pendingBodyPageID && *m_pendingBodyPageID != id) {
        // Typing of another page that could not be written yet must not be replaced by this page's.
        flushPendingSave();
        if (m_pendingBody && m_pendingBodyPageID)
            m_unsavedBodies.insert(*m_pendingBodyPageID, *m_pendingBody);
    }
    m_pendingBody = text;
    m_pendingBodyPageID = id;
    OpenPage page = *m_openPage;
    page.doc.body = text;
    setOpenPage(page);
    if (m_window.freshPageID() == id && !text.isEmpty())
        m_window.setExampleLinkHidden(true);
    Q_EMIT bodyEdited();
    scheduleSave();
}

void EditorSession::flushPendingSave()
{
    settleSaveUnderWay();
    // A rename of the typing's page lands first: it may point the typing at a moved attachment folder.
    if (m_pendingBodyPageID)
        settlePageWrites(*m_pendingBodyPageID);
    for (const QString &unsavedID : m_unsavedBodies.keys())
        settlePageWrites(unsavedID);
    m_saveAgain = false;
    m_saveTask.cancel();
    m_unsavedSince.reset();
    retryUnsavedBodies();
    if (!m_pendingBody || !m_pendingBodyPageID) {
        m_pendingBody.reset();
        return;
    }
    const QString id = *m_pendingBodyPageID;
    const QString body = *m_pendingBody;
    auto it = snapshot().pagesByID.constFind(id);
    if (it == snapshot().pagesByID.constEnd() && id == m_rescuedPageID) {
        // The recovered page is made, but the library has not read it yet: it is no vanished page.
        m_library.reload();
        it = snapshot().pagesByID.constFind(id);
    }
    if (it == snapshot().pagesByID.constEnd()) {
        // Its page left the library: the typing goes into a new page instead of being dropped.
        keepTypingOfVanishedPage();
        return;
    }
    const QString failedURL = FileOps::standardized(it->url);
    m_pendingBody.reset();
    m_pendingBodyPageID.reset();
    switch (writeBody(id, body)) {
    case SaveOutcome::written:
        return;
    case SaveOutcome::failed:
        // Kept, unless newer typing took its place meanwhile; the user has been told.
        if (!m_pendingBody) {
            m_pendingBody = body;
            m_pendingBodyPageID = id;
        }
        return;
    case SaveOutcome::missing:
        break;
    }
    // The file is not where the snapshot says: another program moved or removed it. A rescan finds it
    // at its new place (then it is written there), or keeps the typing in a new page.
    m_pendingBody = body;
    m_pendingBodyPageID = id;
    m_library.reload();
    if (m_pendingBodyPageID != id)
        return;
    const auto moved = snapshot().pagesByID.constFind(id);
    if (moved != snapshot().pagesByID.constEnd() && FileOps::standardized(moved->url) != failedURL)
        flushPendingSave();
}

EditorSession::SaveOutcome EditorSession::writeBody(const QString &id, const QString &body)
{
    // The page's file may still be on its way (a new page, a rename): written here, the typing goes after it.
    settlePageWrites(id);
    if (const auto last = m_lastWrittenBody.constFind(id); last != m_lastWrittenBody.constEnd() && *last == body)
        return SaveOutcome::written;
    const PageInfo info = snapshot().pagesByID.value(id);
    TypedSave save{info.url, body, lastWrittenBody(id), m_clock.now()};
    save.writeTo(m_library.store());
    std::optional<QString> conflictCopy;
    if (save.kind == TypedSave::Kind::conflict) {
        // Another program's text is kept beside the page before the typing is written over it, or nothing is.
        try {
            conflictCopy = keepConflictCopy(info, save.doc.body);
        } catch (const VeltError &error) {
            saveFailed(id, error);
            return SaveOutcome::failed;
        }
        // Kept: a retry after a failed write below must not keep it a second time.
        m_lastWrittenBody.insert(id, save.doc.body);
        save.lastWritten = save.doc.body;
        save.writeTo(m_library.store());
    }
    return saveReached(id, save, conflictCopy);
}

EditorSession::SaveOutcome EditorSession::saveReached(const QString &id, const TypedSave &save,
                                                      const std::optional<QString> &conflictCopy)
{
    switch (save.kind) {
    case TypedSave::Kind::written:
        break;
    case TypedSave::Kind::missing:
        return SaveOutcome::missing;
    case TypedSave::Kind::conflict:
        // Changed again by another program between the copy and the write: the typing waits for the next save.
        qCWarning(lcApp) << "The page changed again while its other version was kept; the typing waits";
        return SaveOutcome::failed;
    case TypedSave::Kind::failed:
        try {
            std::rethrow_exception(save.error);
        } catch (const VeltError &error) {
            saveFailed(id, error);
        }
        return SaveOutcome::failed;
    }

    m_lastWrittenBody.insert(id, save.body);
    if (m_failingSaveID == id) {
        m_failingSaveID.reset();
        m_messages.setStatusMessage(std::nullopt);
    }
    if (conflictCopy)
        m_messages.setStatusMessage(kQuoteOpen + snapshot().pagesByID.value(id).title + kQuoteClose +
                                        QStringLiteral(" changed in another app while you were typing. Your typing is "
                                                       "kept; the other version is saved as ") +
                                        kQuoteOpen + *conflictCopy + kQuoteClose + u'.',
                                    Messages::StatusKind::aboutData);
    pageWritten(id, save.doc);
    return SaveOutcome::written;
}

// ---------------------------------------------------------------- The save writer

std::optional<QString> EditorSession::pageBeingSaved() const
{
    return m_saveUnderWay ? std::optional<QString>(m_saveUnderWay->pageID) : std::nullopt;
}

std::shared_ptr<LibraryStore> EditorSession::writerStore()
{
    if (!m_writerStore) {
        m_writerStore = std::make_shared<LibraryStore>(m_library.store().root(), m_library.clock());
        m_writerStore->onWrite = m_library.offThreadWriteRecorder();
    }
    return m_writerStore;
}

void EditorSession::saveAfterPause()
{
    if (!m_saveWriter)
        return flushPendingSave();
    if (m_saveUnderWay) {
        m_saveTask.cancel();
        m_saveAgain = true;
        return;
    }
    // Typing of a page that left the library, or other pages' typing waiting for a retry, take the main
    // thread's road (a rescue page, a reload); so does a body already on disk, which costs no write.
    if (!m_pendingBody || !m_pendingBodyPageID || !m_unsavedBodies.isEmpty())
        return flushPendingSave();
    const QString id = *m_pendingBodyPageID;
    // Handed over when the page's rename lands, which may point the typing at its moved attachment folder.
    if (typingWaitsFor(id))
        return;
    const auto page = snapshot().pagesByID.constFind(id);
    if (page == snapshot().pagesByID.constEnd() || lastWrittenBody(id) == m_pendingBody)
        return flushPendingSave();

    m_saveTask.cancel();
    m_unsavedSince.reset();
    auto underWay = std::make_shared<SaveUnderWay>();
    underWay->pageID = id;
    underWay->body = *m_pendingBody;
    TypedSave save{page->url, *m_pendingBody, lastWrittenBody(id), m_clock.now()};
    m_pendingBody.reset();
    m_pendingBodyPageID.reset();
    // The watcher's echo of the write waits until the write is counted as ours.
    m_library.holdWatcherPaths();
    m_saveUnderWay = underWay;
    underWay->done = QtConcurrent::run(m_saveWriter, [store = writerStore(), save]() mutable {
        save.writeTo(*store);
        return save;
    });
    OffThread::then(this, underWay->done, [this, underWay](TypedSave) { saveLanded(underWay, false); });
}

void EditorSession::settleSaveUnderWay()
{
    if (const std::shared_ptr<SaveUnderWay> underWay = m_saveUnderWay) {
        underWay->done.waitForFinished();
        saveLanded(underWay, true);
    }
}

// `waited`: inside settleSaveUnderWay(), whose caller goes on with the pending typing itself.
void EditorSession::saveLanded(const std::shared_ptr<SaveUnderWay> &underWay, bool waited)
{
    if (std::exchange(underWay->landed, true))
        return;
    if (m_saveUnderWay == underWay)
        m_saveUnderWay.reset();
    const TypedSave save = underWay->done.result();
    const QString &id = underWay->pageID;
    if (save.kind == TypedSave::Kind::written)
        m_library.store().scanner().forgetPage(QDir::cleanPath(save.url));
    if (save.kind == TypedSave::Kind::written || save.kind == TypedSave::Kind::failed)
        saveReached(id, save, std::nullopt);
    if (m_openPage && m_openPage->id == id && m_pendingBody && m_pendingBodyPageID == id &&
        m_openPage->doc.body != *m_pendingBody) {
        // Typing that came while the writer wrote is newer than the file.
        OpenPage page = *m_openPage;
        page.doc.body = *m_pendingBody;
        setOpenPage(page);
    }
    const bool mainThreadRoad = save.kind == TypedSave::Kind::conflict || save.kind == TypedSave::Kind::missing;
    if (save.kind != TypedSave::Kind::written) {
        // Not on disk: the typing is pending again, unless newer typing of the page took its place meanwhile.
        if (!m_pendingBody || !m_pendingBodyPageID) {
            m_pendingBody = underWay->body;
            m_pendingBodyPageID = id;
        } else if (*m_pendingBodyPageID != id && !m_unsavedBodies.contains(id)) {
            m_unsavedBodies.insert(id, underWay->body);
        }
    }
    m_library.releaseWatcherPaths();
    if (waited) {
        if (std::exchange(m_saveAgain, false) && m_pendingBody)
            scheduleSave();
        return;
    }
    // Another program's text to keep, or a file moved away: the main thread's road keeps and reloads.
    if (mainThreadRoad)
        flushPendingSave();
    else if (std::exchange(m_saveAgain, false) && m_pendingBody)
        saveAfterPause();
}

void EditorSession::writePageAhead(const QString &pageID, std::function<void(LibraryStore &)> write,
                                   std::function<void(const VeltError *)> landed, const std::optional<PageDocument> &opensAs)
{
    if (!m_saveWriter) {
        try {
            write(m_library.store());
        } catch (const VeltError &error) {
            landed(&error);
            return;
        }
        landed(nullptr);
        return;
    }
    if (opensAs)
        m_documentsAhead.insert(pageID, *opensAs);
    auto underWay = std::make_shared<PageWrite>();
    underWay->pageID = pageID;
    underWay->landed = std::move(landed);
    underWay->typingWaits = !opensAs;
    // The watcher's echo of the write waits until the write is counted as ours.
    m_library.holdWatcherPaths();
    m_pageWrites.push_back(underWay);
    underWay->done = QtConcurrent::run(m_saveWriter, [store = writerStore(), write = std::move(write)]() -> std::exception_ptr {
        try {
            write(*store);
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    });
    OffThread::then(this, underWay->done, [this, underWay](std::exception_ptr) { pageWriteLanded(underWay); });
}

void EditorSession::settlePageWrites(const std::optional<QString> &pageID)
{
    const auto last = [&] {
        return std::find_if(m_pageWrites.rbegin(), m_pageWrites.rend(), [&](const std::shared_ptr<PageWrite> &write) {
            return !pageID || write->pageID == *pageID;
        });
    };
    // The oldest first, as they were written; a landing may hand over more, which a wait for all takes in too.
    for (auto until = last(); until != m_pageWrites.rend(); until = last()) {
        const std::shared_ptr<PageWrite> target = *until;
        while (!target->isLanded && !m_pageWrites.empty()) {
            const std::shared_ptr<PageWrite> oldest = m_pageWrites.front();
            oldest->done.waitForFinished();
            pageWriteLanded(oldest);
        }
        if (pageID)
            return;
    }
}

void EditorSession::pageWriteLanded(const std::shared_ptr<PageWrite> &write)
{
    if (std::exchange(write->isLanded, true))
        return;
    m_pageWrites.erase(std::find(m_pageWrites.begin(), m_pageWrites.end(), write));
    if (std::none_of(m_pageWrites.begin(), m_pageWrites.end(),
                     [&](const std::shared_ptr<PageWrite> &other) { return other->pageID == write->pageID; }))
        m_documentsAhead.remove(write->pageID);
    m_library.releaseWatcherPaths();
    // A save of the page handed to the writer before this write is done too: its landing, telling what the
    // file held before, goes first.
    if (m_saveUnderWay && m_saveUnderWay->pageID == write->pageID && m_saveUnderWay->done.isFinished())
        settleSaveUnderWay();
    const std::exception_ptr failure = write->done.result();
    if (!failure) {
        write->landed(nullptr);
    } else {
        try {
            std::rethrow_exception(failure);
        } catch (const VeltError &error) {
            write->landed(&error);
        } catch (const std::exception &error) {
            const VeltError unexpected(QStringLiteral("Velt couldn't write the page."), QString::fromLocal8Bit(error.what()));
            write->landed(&unexpected);
        }
    }
    // The typing that waited for the rename goes to the writer after the usual pause.
    if (write->typingWaits && m_pendingBody && m_pendingBodyPageID == write->pageID && !typingWaitsFor(write->pageID))
        scheduleSave();
}

bool EditorSession::typingWaitsFor(const QString &pageID) const
{
    return std::any_of(m_pageWrites.begin(), m_pageWrites.end(), [&](const std::shared_ptr<PageWrite> &write) {
        return write->typingWaits && write->pageID == pageID;
    });
}

void EditorSession::pageLinksMoved(const QString &pageID, const QString &url, const PageDocument &written,
                                   const QString &fromStem, const QString &toStem)
{
    const auto follow = [&](const QString &body) { return AssetLinks::rewrite(body, fromStem, toStem); };
    m_lastWrittenBody.insert(pageID, written.body);
    if (m_pendingBody && m_pendingBodyPageID == pageID)
        m_pendingBody = follow(*m_pendingBody);
    if (const auto unsaved = m_unsavedBodies.find(pageID); unsaved != m_unsavedBodies.end())
        *unsaved = follow(*unsaved);
    if (!m_openPage || m_openPage->id != pageID)
        return;
    OpenPage moved = *m_openPage;
    moved.url = url;
    moved.doc.meta = written.meta;
    moved.doc.body = follow(moved.doc.body);
    setOpenPage(moved);
    if (!m_editor || m_editorPageID != pageID)
        return;
    m_linksMoving.insert(pageID, {fromStem, toStem});
    followMovedLinksInEditor(pageID);
}

void EditorSession::followMovedLinksInEditor(const QString &pageID)
{
    // On top of the version the session has only: typing the editor holds comes over first, followed on its
    // way in, and the text is offered again on top of it.
    const int over = m_editorVersion;
    m_editor->followText(m_openPage->doc.body, over).then(this, [this, pageID, over](int version) {
        const bool stillShown = m_openPage && m_openPage->id == pageID && m_editorPageID == pageID;
        if (!stillShown || !m_linksMoving.contains(pageID)) {
            m_linksMoving.remove(pageID);
            return;
        }
        if (version > 0) {
            if (version >= m_editorVersion)
                m_editorVersion = version;
            m_linksMoving.remove(pageID);
            return;
        }
        m_editor->flush().then(this, [this, pageID, over] {
            const bool stillShown = m_openPage && m_openPage->id == pageID && m_editorPageID == pageID;
            if (stillShown && m_linksMoving.contains(pageID) && m_editorVersion != over)
                return followMovedLinksInEditor(pageID);
            if (stillShown && m_linksMoving.contains(pageID))
                qCWarning(lcApp) << "The editor did not take the moved attachment links; its typing is followed as it comes";
            else
                m_linksMoving.remove(pageID);
        });
    });
}

void EditorSession::pageWritten(const QString &id, const PageDocument &doc)
{
    if (m_openPage && m_openPage->id == id) {
        OpenPage page = *m_openPage;
        page.doc = doc;
        setOpenPage(page);
    }
    const QDateTime now = m_clock.now();
    const std::optional<QDateTime> modified =
        DateCoding::parse(YAMLMap::unquote(doc.meta.raw(u"modified").value_or(QString()).trimmed()));
    m_library.updatePageInfo(id, [&](PageInfo &info) { info.modified = modified.value_or(now); });
    if (const auto saved = snapshot().pagesByID.constFind(id); saved != snapshot().pagesByID.constEnd())
        Q_EMIT pageSaved(*saved, doc);
}

PageDocument EditorSession::writeOnBehalf(const QString &pageID, const QString &body)
{
    settlePageWrites(pageID);
    settleSaveUnderWay();
    const auto info = snapshot().pagesByID.constFind(pageID);
    if (info == snapshot().pagesByID.constEnd())
        throw LibraryStore::StoreError::notFound(QStringLiteral("The note"));
    PageDocument doc = m_library.store().readPage(info->url);
    if (doc.body != body) {
        doc.body = body;
        doc.meta.setRaw(QStringLiteral("modified"), DateCoding::internet(m_clock.now()));
        m_library.store().writePage(doc, info->url);
    }
    if (m_openPage && m_openPage->id == pageID)
        m_lastWrittenBody.insert(pageID, body);
    pageWritten(pageID, doc);
    return doc;
}

QFuture<bool> EditorSession::followOnBehalf(const QString &pageID, const QString &body, int over)
{
    if (!m_editor || m_editorPageID != pageID)
        return QtFuture::makeReadyFuture(true);
    return m_editor->followText(body, over).then(this, [this, pageID](int version) {
        if (version <= 0)
            return false;
        if (m_editorPageID == pageID && version >= m_editorVersion)
            m_editorVersion = version;
        return true;
    });
}

void EditorSession::saveFailed(const QString &id, const VeltError &error)
{
    // One alert per run of failures of the same page; the status line keeps saying it until a save works.
    if (m_failingSaveID != id)
        m_messages.report(error);
    m_failingSaveID = id;
    const QString title = snapshot().pagesByID.value(id).title;
    m_messages.setStatusMessage(kQuoteOpen + (title.isEmpty() ? QStringLiteral("Untitled") : title) + kQuoteClose +
                     QStringLiteral(" isn't saved. Velt keeps your typing and tries again."), Messages::StatusKind::aboutData);
}

void EditorSession::retryUnsavedBodies()
{
    if (m_unsavedBodies.isEmpty())
        return;
    const QHash<QString, QString> waiting = std::exchange(m_unsavedBodies, {});
    for (auto it = waiting.cbegin(); it != waiting.cend(); ++it) {
        if (!snapshot().pagesByID.contains(it.key())) {
            // Rescued like the typing of any page that vanished; kept when that fails too.
            const std::optional<QString> savedID = m_pendingBodyPageID;
            const std::optional<QString> savedBody = m_pendingBody;
            m_pendingBody = it.value();
            m_pendingBodyPageID = it.key();
            keepTypingOfVanishedPage();
            if (m_pendingBody)
                m_unsavedBodies.insert(it.key(), it.value());
            m_pendingBody = savedBody;
            m_pendingBodyPageID = savedID;
            continue;
        }
        if (writeBody(it.key(), it.value()) != SaveOutcome::written)
            m_unsavedBodies.insert(it.key(), it.value());
    }
}

void EditorSession::discardPendingSave()
{
    m_saveTask.cancel();
    m_pendingBody.reset();
    m_pendingBodyPageID.reset();
}

QFuture<void> EditorSession::flushEditor(std::chrono::milliseconds within)
{
    Finisher done;
    // The caller reads or writes the page next: the save writer's save is on disk first.
    auto finish = [this, done] {
        settlePageWrites();
        settleSaveUnderWay();
        done();
    };
    if (!m_editor) {
        finish();
        return done.future();
    }
    // Whichever ends first, the editor's answer or the time-out, lets the caller go on.
    auto timeout = std::make_shared<ScheduledCall>(m_clock.schedule(within, this, finish));
    m_editor->flush().then(this, [finish, timeout] {
        timeout->cancel();
        finish();
    });
    return done.future();
}

QFuture<void> EditorSession::prepareForQuit()
{
    using namespace std::chrono_literals;
    return flushEditor(2s).then(this, [this] {
        flushPendingSave();
        Q_EMIT quitting();
    });
}
