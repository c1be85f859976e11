// Opening a page in the editor and closing it: its content loaded behind the typing it holds, the keyboard given
// once the page shows, and a page that cannot be read told about.
#include "App/Editing/EditorSession.h"

#include "App/Core/AppSettings.h"
#include "App/Core/Messages.h"
#include "App/Core/WindowState.h"
#include "App/Editing/EditorTexts.h"
#include "App/Editing/Finisher.h"
#include "App/Library/LibrarySession.h"
#include "App/Library/Selection.h"
#include "Editor/Core/EditorBridge.h"
#include "Platform/FileOps.h"
#include "Storage/LibraryStore.h"

#include <QFileInfo>
#include <QPointer>

namespace {

const QString kAppAddress = QStringLiteral("velt://app/");

} // namespace

void EditorSession::openPageByID(const QString &id, bool focusTitle, const std::optional<QString> &reveal)
{
    const auto it = snapshot().pagesByID.constFind(id);
    if (it == snapshot().pagesByID.constEnd())
        return;
    const PageInfo page = *it;
    m_keyboardAfterLoad.reset();
    if (m_openPage && m_openPage->id != id) {
        flushPendingSave();
        Q_EMIT leavingPage(m_openPage->id);
    }
    m_selection.setSelectedPageID(id);
    if (!m_selection.sidebarSelection() || (m_selection.sidebarSelection()->sectionID() && *m_selection.sidebarSelection()->sectionID() != page.sectionID))
        m_selection.setSidebarSelection(SidebarItem::section(page.sectionID));
    m_selection.persist();

    if (m_openPage && m_openPage->id == id) {
        if (reveal && m_editor)
            m_editor->reveal(*reveal);
        // A page that is already open (a selection rule may have opened the new page a moment ago) still
        // takes the title's focus when asked, once it is shown.
        if (focusTitle)
            keyboardOnceShown(id, KeyboardTo::title);
        return;
    }

    PageDocument doc;
    if (const auto ahead = m_documentsAhead.constFind(id); ahead != m_documentsAhead.cend()) {
        doc = *ahead;
    } else {
        try {
            doc = m_library.store().readPage(page.url);
        } catch (const VeltError &error) {
            showReadFailure(error);
            return;
        }
    }
    setOpenPage(OpenPage{id, page.url, doc});
    m_lastWrittenBody.insert(id, doc.body);
    QString shown = doc.body;
    if (const auto unsaved = m_unsavedBodies.find(id); unsaved != m_unsavedBodies.end()) {
        // Typing whose save failed earlier comes back to the editor and is pending again.
        shown = unsaved.value();
        m_unsavedBodies.erase(unsaved);
        if (m_pendingBody && m_pendingBodyPageID && *m_pendingBodyPageID != id)
            m_unsavedBodies.insert(*m_pendingBodyPageID, *m_pendingBody);
        OpenPage withTyping = *m_openPage;
        withTyping.doc.body = shown;
        setOpenPage(withTyping);
        m_pendingBody = shown;
        m_pendingBodyPageID = id;
        scheduleSave();
    }
    Q_EMIT pageOpened(id);

    loadEditorContent(shown, page.url, true).then(this, [this, reveal] {
        if (reveal && m_editor)
            m_editor->reveal(*reveal);
    });
    if (focusTitle)
        keyboardOnceShown(id, KeyboardTo::title);
}

void EditorSession::openPageForTyping(const QString &id)
{
    openPageByID(id, false);
    if (m_openPage && m_openPage->id == id)
        keyboardOnceShown(id, KeyboardTo::body);
}

void EditorSession::keyboardOnceShown(const QString &pageID, KeyboardTo where)
{
    const bool loading = m_loadUnderWay && m_loads.isLatest(*m_loadUnderWay);
    const bool shown = !m_editor || (m_editorPageID == pageID && !loading);
    if (shown) {
        m_keyboardAfterLoad.reset();
        giveKeyboard(where);
        return;
    }
    // Until then the view has the keyboard and keeps what is typed, which goes where the keyboard is once
    // the page is shown: a title field given the focus now would still show the last page's title, and
    // the body is not there yet.
    m_keyboardAfterLoad = std::make_pair(pageID, where);
    m_editor->takeKeyboard();
}

void EditorSession::giveKeyboard(KeyboardTo where)
{
    if (where == KeyboardTo::title) {
        if (!m_window.focusTitleRequested())
            m_window.setFocusTitleRequested(true);
    } else if (m_editor) {
        m_editor->focus();
    }
}

void EditorSession::showReadFailure(const VeltError &error)
{
    m_messages.report(error);
    setOpenPage(std::nullopt);
    // The editor must not go on showing the previous page as if it were this one, where typing would be
    // dropped: it is emptied and locked until a page loads. A load still under way gives up.
    const LatestRequest::Ticket token = m_loads.issue();
    m_editorLocked = true;
    if (!m_editor) {
        m_editorPageID.reset();
        m_editorBase.reset();
        return;
    }
    m_editor->setReadOnly(true);
    m_editor->flush().then(this, [this, token] {
        // Typing the editor still held went to the page it belonged to.
        flushPendingSave();
        if (!m_loads.isLatest(token))
            return;
        m_editorBase.reset();
        m_editor->setContent(QString(), kAppAddress, true, false).then(this, [this](int version) {
            editorTook(std::nullopt, version);
        });
    });
}

QFuture<void> EditorSession::loadEditorContent(const QString &body, const QString &pageURL, bool undoable)
{
    const LatestRequest::Ticket token = m_loads.issue();
    const QString url = FileOps::standardized(pageURL);
    // The scanner lists pages by standardized paths, so they are compared as they are: standardizing every
    // page of a large library took tens of milliseconds each time a page opened.
    auto pageIDOf = [this, url]() -> std::optional<QString> {
        for (const PageInfo &page : snapshot().pagesByID)
            if (page.url == url)
                return page.id;
        return std::nullopt;
    };
    if (!m_editor) {
        flushPendingSave();
        m_editorBase = libraryAddress(QFileInfo(url).absolutePath());
        m_editorPageID = pageIDOf();
        m_editorLocked = false;
        return QtFuture::makeReadyFuture();
    }

    // What the user types from now on is meant for this content: the view keeps it until the content is
    // in, where the old text would take it (to be replaced) or a page not ready yet would drop it.
    m_editor->holdTyping();
    m_loadUnderWay = token;
    Finisher done([editor = QPointer<EditorBridge>(m_editor)] {
        if (editor)
            editor->releaseTyping();
    });
    // The flush waits for the page to be ready and hands over typing in what it shows now, which is
    // written before that content is replaced.
    m_editor->flush().then(this, [this, token, done, body, url, undoable, pageIDOf] {
        if (!m_loads.isLatest(token))
            return done();
        flushPendingSave();
        // The editor's typing is in, followed to any moved attachment folder: what it shows next is the session's.
        m_linksMoving.clear();
        m_editor->setTheme(m_window.palette().editorVariables());
        m_editor->setFontScale(AppSettings::editorFontScale(m_prefs)).then(this, [=, this] {
            if (!m_loads.isLatest(token))
                return done();
            const QString base = libraryAddress(QFileInfo(url).absolutePath());
            m_editorBase = base;
            const std::optional<QString> pageID = pageIDOf();
            const bool fresh = !(pageID && m_editorPageID && *pageID == *m_editorPageID);
            if (m_editorLocked) {
                m_editorLocked = false;
                m_editor->setReadOnly(false);
            }
            m_editor->setContent(body, base, fresh, undoable).then(this, [=, this](int version) {
                editorTook(pageID, version);
                const bool isFresh = pageID && pageID == m_window.freshPageID();
                const EditorPlaceholder placeholder = editorPlaceholder(isFresh);
                m_editor->setPlaceholder(placeholder.text, placeholder.room)
                    .then(this, [=, this] {
                        if (m_loads.isLatest(token)) {
                            m_loadUnderWay.reset();
                            Q_EMIT contentLoaded();
                            // After the header has taken the page and before the held typing is let
                            // go, so that the typing lands where the keyboard was asked for.
                            if (m_keyboardAfterLoad && pageID == m_keyboardAfterLoad->first)
                                giveKeyboard(std::exchange(m_keyboardAfterLoad, std::nullopt)->second);
                        }
                        done();
                    });
            });
        });
    });
    return done.future();
}

void EditorSession::closeEditor()
{
    flushPendingSave();
    setOpenPage(std::nullopt);
    if (m_selection.selectedPageID())
        m_selection.setSelectedPageID(std::nullopt);
    if (!m_editor) {
        m_editorPageID.reset();
        m_editorBase.reset();
        return;
    }
    // The editor is asked for typing it has not reported before its content goes: until the empty text
    // is set it still holds its page, and whatever it hands over is written to that page.
    const LatestRequest::Ticket token = m_loads.current();
    m_editor->flush().then(this, [this, token] {
        flushPendingSave();
        if (!m_loads.isLatest(token))
            return; // a newer load replaces the content anyway
        m_editorBase.reset();
        m_editor->setContent(QString(), kAppAddress, true, true).then(this, [this](int version) {
            editorTook(std::nullopt, version);
        });
    });
}

void EditorSession::editorTook(const std::optional<QString> &pageID, int version)
{
    m_editorPageBefore = m_editorPageID;
    m_editorPageID = pageID;
    m_editorVersion = version;
}
