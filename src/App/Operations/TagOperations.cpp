#include "App/Operations/TagOperations.h"

#include "App/Core/AppLog.h"
#include "App/Editing/EditorSession.h"
#include "App/Library/LibrarySession.h"
#include "App/Core/Messages.h"
#include "App/Library/Selection.h"
#include "Storage/LibraryStore.h"
#include "Storage/Tagging.h"

TagOperations::TagOperations(LibrarySession &library, EditorSession &editor, Selection &selection, Messages &messages,
                             QObject *parent)
    : QObject(parent), m_library(library), m_editor(editor), m_selection(selection), m_messages(messages)
{
}

QStringList TagOperations::renamed(const QStringList &tags, const QString &from, const QString &to)
{
    QStringList out;
    for (const QString &tag : tags) {
        const QString kept = tag == from ? to : tag;
        if (!out.contains(kept))
            out << kept;
    }
    return out;
}

QStringList TagOperations::removed(const QStringList &tags, const QString &tag)
{
    QStringList out = tags;
    out.removeAll(tag);
    return out;
}

void TagOperations::renameTag(const QString &from, const QString &to)
{
    const QString oldTag = Tagging::normalize(from);
    const QString newTag = Tagging::normalize(to);
    if (oldTag.isEmpty() || newTag.isEmpty() || oldTag == newTag)
        return;
    const bool wrote = rewriteTagged(oldTag, [&](const QStringList &tags) { return renamed(tags, oldTag, newTag); });
    const auto &shown = m_selection.sidebarSelection();
    if (shown && shown->tagName() == oldTag)
        m_selection.setSidebarSelection(SidebarItem::tag(newTag));
    if (wrote)
        Q_EMIT tagsChanged();
}

void TagOperations::removeTagEverywhere(const QString &tag)
{
    const QString normal = Tagging::normalize(tag);
    if (normal.isEmpty())
        return;
    if (rewriteTagged(normal, [&](const QStringList &tags) { return removed(tags, normal); }))
        Q_EMIT tagsChanged();
}

bool TagOperations::rewriteTagged(const QString &tag, const std::function<QStringList(const QStringList &)> &change)
{
    m_editor.flushPendingSave();
    const std::optional<OpenPage> open = m_editor.openPage();
    bool wroteOpen = false;
    bool wrote = false;
    for (const PageInfo &page : m_library.snapshot().allPages()) {
        if (!page.tags.contains(tag))
            continue;
        try {
            // The file, not the scan: another program may have changed the tags since.
            PageDocument doc = m_library.store().readPage(page.url);
            const QStringList before = doc.tags();
            if (!before.contains(tag))
                continue;
            doc.meta.setList(QStringLiteral("tags"), change(before));
            m_library.store().writePage(doc, page.url);
            wrote = true;
            wroteOpen = wroteOpen || (open && open->id == page.id);
        } catch (const VeltError &error) {
            m_messages.report(error);
        }
    }
    if (wroteOpen) {
        try {
            OpenPage reread = *m_editor.openPage();
            reread.doc = m_library.store().readPage(reread.url);
            m_editor.setOpenPage(reread);
        } catch (const VeltError &error) {
            qCWarning(lcApp).noquote() << "Open page not read again:" << error.sentence() << error.details();
        }
    }
    m_library.reload();
    if (wroteOpen)
        m_editor.reportSaved(open->id);
    return wrote;
}
