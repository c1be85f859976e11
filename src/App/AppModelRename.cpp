// Renaming a page from its header. (The library operations' own file takes this over when it lands.)
#include "App/AppModel.h"

#include "Editor/Core/EditorBridge.h"
#include "Storage/LibraryStore.h"

#include <QFuture>

QFuture<void> AppModel::renamePage(const QString &pageID, const QString &title)
{
    const auto it = m_library.pagesByID.constFind(pageID);
    const QString trimmed = title.trimmed();
    // Decided before anything waits, on the title the snapshot has now.
    if (it == m_library.pagesByID.constEnd() || trimmed.isEmpty() || trimmed == it->title)
        return QtFuture::makeReadyFuture();

    QPointer<AppModel> self(this);
    const auto rename = [self, pageID, trimmed] {
        if (!self)
            return;
        const auto page = self->m_library.pagesByID.constFind(pageID);
        if (page == self->m_library.pagesByID.constEnd())
            return;
        const QString oldURL = page->url;
        self->undoable(QStringLiteral("Rename ") + self->undoTitle(pageID), [&] {
            self->flushPendingSave();
            QString newURL;
            try {
                self->recordOwnWrite(oldURL);
                newURL = self->m_store->renamePage(oldURL, trimmed);
                self->recordOwnWrite(newURL);
            } catch (const std::exception &error) {
                self->report(error);
                return;
            }
            if (self->m_openPage && self->m_openPage->id == pageID) {
                OpenPage open = *self->m_openPage;
                open.url = newURL;
                try {
                    open.doc = self->m_store->readPage(newURL);
                } catch (const std::exception &) {
                    // The editor still holds the body; the document follows at the next read.
                }
                self->setOpenPage(open);
            }
            self->reload();
        });
    };
    if (m_openPage && m_openPage->id == pageID && m_editor)
        return m_editor->flush().then(this, rename);
    rename();
    return QtFuture::makeReadyFuture();
}
