/*
 * Changes one tag on many pages through a single path: renaming and removing each normalise their
 * input and pass rewriteTagged a function from old tag list to new. The library snapshot picks the
 * candidate pages, while the lists being changed come from the files. Pending typing is saved
 * before the first page is touched, and an open page that was rewritten is read back into the
 * editor and reported saved afterwards. The tagsChanged signal goes out at most once per
 * operation, after all pages.
 */
#include "App/Operations/TagOperations.h"

#include "App/Core/AppLog.h"
#include "App/Editing/EditorSession.h"
#include "App/Library/LibrarySession.h"
#include "App/Editing/LibraryWriter.h"
#include "App/Library/Selection.h"
#include "Storage/LibraryStore.h"
#include "Storage/Tagging.h"

#include <QFileInfo>

TagOperations::TagOperations(LibrarySession &library, EditorSession &editor, Selection &selection,
                             LibraryWriter &writer, QObject *parent)
    : QObject(parent), m_library(library), m_editor(editor), m_selection(selection), m_writer(writer)
{
}

// Building a new list lets a rename double as a merge: renaming "a" to "c" in {a, b, c} gives {c,
// b}, because the later "c" is already in the output.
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
    // Tags are compared exactly from here on, so both names must already be in normal form.
    const bool wrote = rewriteTagged(oldTag, [&](const QStringList &tags) { return renamed(tags, oldTag, newTag); });
    const auto &shown = m_selection.sidebarSelection();
    // This doesn't depend on whether a page was written, and it comes before the signal so that
    // directly connected readers find the sidebar on the new tag.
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
    // Unsaved typing must reach the file first, since the open page is later replaced by what is
    // read back from that file.
    m_editor.flushPendingSave();
    const std::optional<OpenPage> open = m_editor.openPage();
    bool wroteOpen = false;
    bool wrote = false;
    m_writer.change({}, [&](LibraryWriter::Change &rewrite) {
        for (const PageInfo &page : m_library.snapshot().allPages()) {
            if (!page.tags.contains(tag))
                continue;
            // The scan's section is read again even when the file no longer has the tag.
            rewrite.readSections({QFileInfo(page.url).path()});
            // Each page on its own: one that fails is reported and the others are still written.
            m_writer.change({}, [&](LibraryStore &store) {
                // The file, not the scan: another program may have changed the tags since.
                const bool rewritten = store.rewritePage(page.url, [&](PageDocument &doc) {
                    const QStringList before = doc.tags();
                    // Returning false marks a page whose file has lost the tag as not rewritten,
                    // so it doesn't count towards the result.
                    if (!before.contains(tag))
                        return false;
                    doc.meta.setList(QStringLiteral("tags"), change(before));
                    return true;
                });
                if (!rewritten)
                    return;
                wrote = true;
                wroteOpen = wroteOpen || (open && open->id == page.id);
            });
        }
        // Without this the editor would keep the old tag list in its document.
        if (wroteOpen) {
            try {
                OpenPage reread = *m_editor.openPage();
                reread.doc = rewrite.store.readPage(reread.url);
                m_editor.setOpenPage(reread);
            } catch (const VeltError &error) {
                // The tags are already on disk by now, so a failed read is logged and the result
                // stays true.
                qCWarning(lcApp).noquote() << "Open page not read again:" << error.sentence() << error.details();
            }
        }
    });
    // Reached once the outer change has ended. The flag is set only when a page was open, so the
    // optional holds a value here.
    if (wroteOpen)
        m_editor.reportSaved(open->id);
    return wrote;
}
