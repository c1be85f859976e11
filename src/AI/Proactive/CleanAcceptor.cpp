#include "AI/Proactive/CleanAcceptor.h"

#include "AI/AILog.h"
#include "AI/Proactive/AdviceFinishing.h"
#include "AI/Proactive/PageQuestions.h"
#include "AI/Proactive/SideFiles.h"
#include "Advice/AdviceRules.h"
#include "Advice/PolishedMerge.h"
#include "App/Core/Messages.h"
#include "App/Editing/EditorSession.h"
#include "App/Library/LibrarySession.h"
#include "Platform/Error.h"
#include "Storage/LibraryStore.h"
#include "Storage/PageBody.h"

#include <QFile>
#include <QPromise>

#include <memory>

using namespace std::chrono_literals;

namespace {

const QString kStillUpdating = QStringLiteral("The clean version is still updating. Accept it when it's done.");
const QString kStale = QStringLiteral(
    "The clean version is from an earlier version of this note. Run a pass (Ctrl+Alt+P), then accept.");
const QString kLongNote = QStringLiteral("The clean version may leave out the end of this long note, so it can't "
                                         "replace the whole note. Accept it section by section.");
const QString kChangedSince = QStringLiteral(
    "The note has changed since then, so Undo Accept would lose that writing. Use Edit \u25B8 Undo instead.");

QFuture<bool> done(bool value) { return QtFuture::makeReadyFuture(value); }

} // namespace

CleanAcceptor::CleanAcceptor(SideFiles &files, LibrarySession &library, EditorSession &editor, Messages &messages,
                             QObject *parent)
    : QObject(parent), m_files(files), m_library(library), m_editor(editor), m_messages(messages)
{
}

bool CleanAcceptor::refuseWhileUpdating(const QString &pageID)
{
    if (!updating || !updating(pageID))
        return false;
    m_messages.setStatusMessage(kStillUpdating);
    return true;
}

bool CleanAcceptor::isStale(const QString &pageID)
{
    const std::optional<PolishedLayer> layer = m_files.loadPolished(pageID);
    const auto page = m_library.snapshot().pagesByID.constFind(pageID);
    if (!layer || page == m_library.snapshot().pagesByID.constEnd())
        return false;
    QString body;
    if (m_editor.openPage() && m_editor.openPage()->id == pageID) {
        body = m_editor.openPage()->doc.body;
    } else {
        try {
            body = m_library.store().readPage(page->url).body;
        } catch (const VeltError &error) {
            qCInfo(lcAI).noquote() << "A clean version's page could not be read to compare:" << error.sentence();
            return false;
        }
    }
    return SideFiles::hash(body) != layer->basisHash;
}

bool CleanAcceptor::canUndoAccept() const
{
    const std::optional<OpenPage> &open = m_editor.openPage();
    if (!open || !m_library.snapshot().pagesByID.contains(open->id))
        return false;
    // Typing the editor reported but the session has not written yet already counts.
    const QString body = m_editor.pendingBodyPageID() == open->id && m_editor.pendingBody() ? *m_editor.pendingBody()
                                                                                              : open->doc.body;
    const std::optional<SideFiles::Backup> backup = m_files.latestBackup(open->id, body);
    return backup && backup->current;
}

QFuture<bool> CleanAcceptor::afterFlush(const QString &pageID, std::function<QFuture<bool>(const Flushed &)> then)
{
    return m_editor.flushEditor(2s)
        .then(this,
              [this, pageID, then = std::move(then)]() -> QFuture<bool> {
                  m_editor.flushPendingSave();
                  const int over = m_editor.editorVersion();
                  const auto page = m_library.snapshot().pagesByID.constFind(pageID);
                  if (page == m_library.snapshot().pagesByID.constEnd())
                      return done(false);
                  QString body;
                  try {
                      body = m_library.store().readPage(page->url).body;
                  } catch (const VeltError &error) {
                      qCInfo(lcAI).noquote() << "A page to change on the user's behalf could not be read:"
                                             << error.sentence() << error.details();
                      return done(false);
                  }
                  return then(Flushed{pageID, body, over});
              })
        .unwrap();
}

QFuture<bool> CleanAcceptor::rewrite(const Flushed &page, const QString &body)
{
    try {
        m_editor.writeOnBehalf(page.pageID, body);
    } catch (const VeltError &error) {
        m_messages.report(error);
        return done(false);
    }
    return m_editor.followOnBehalf(page.pageID, body, page.over).then(this, [this, page, body](bool followed) {
        if (followed)
            return true;
        // The user typed after the flush, on top of the old text: the file goes back to it (unless that typing
        // is already saved over the change) and the typing is written as the page.
        // Copied: the writes below put a new snapshot in place.
        const PageInfo info = m_library.snapshot().pagesByID.value(page.pageID);
        try {
            if (!info.url.isEmpty() && m_library.store().readPage(info.url).body == body)
                m_editor.writeOnBehalf(page.pageID, page.body);
        } catch (const VeltError &error) {
            qCWarning(lcAI).noquote() << "A change made while the user typed was not taken back:" << error.sentence()
                                      << error.details();
        }
        m_editor.flushPendingSave();
        const QString title = info.title;
        m_messages.setStatusMessage(
            QStringLiteral("You typed in \u201C%1\u201D while Velt was changing it, so the change is undone and your "
                           "typing kept.")
                .arg(title.isEmpty() ? QStringLiteral("Untitled") : title),
            Messages::StatusKind::aboutData);
        return false;
    });
}

QFuture<bool> CleanAcceptor::changeWithBackup(const Flushed &page, const QString &body,
                                              std::function<void(const QString &backup)> then)
{
    QString backup;
    try {
        backup = m_files.backupRaw(page.pageID, page.body);
    } catch (const VeltError &error) {
        m_messages.report(error);
        return done(false);
    }
    return rewrite(page, body).then(this, [this, backup, body, then = std::move(then)](bool changed) {
        if (!changed) {
            m_files.removeBackup(backup);
            return false;
        }
        m_files.noteAfter(backup, body);
        if (then)
            then(backup);
        return true;
    });
}

QFuture<bool> CleanAcceptor::accept(const QString &pageID, const QString &sectionID)
{
    if (!m_library.snapshot().pagesByID.contains(pageID) || refuseWhileUpdating(pageID))
        return done(false);
    return afterFlush(pageID, [this, sectionID](const Flushed &page) {
        if (refuseWhileUpdating(page.pageID))
            return done(false);
        std::optional<PolishedLayer> layer = m_files.loadPolished(page.pageID);
        if (!layer)
            return done(false);
        const auto at = std::find_if(layer->sections.cbegin(), layer->sections.cend(),
                                     [&](const PolishedSection &s) { return s.id == sectionID; });
        if (at == layer->sections.cend())
            return done(false);
        const qsizetype index = at - layer->sections.cbegin();
        // The file's text counts as well as the editor's: an outside edit is never written over.
        if (isStale(page.pageID) || SideFiles::hash(page.body) != layer->basisHash) {
            m_messages.setStatusMessage(kStale);
            return done(false);
        }
        PolishedSection section = AdviceRules::withoutPlaceholders(*at, page.body);
        section = PolishedMerge::keepingTasks({section}, PolishedMerge::tasksReplaced(section, page.body)).first();
        layer->sections[index] = section;
        const QString merged = PolishedMerge::apply(section, page.body);
        return changeWithBackup(page, merged, [this, layer, index, merged, pageID = page.pageID](const QString &backup) {
            PolishedLayer accepted = *layer;
            accepted.sections[index].accepted = true;
            accepted.basisHash = SideFiles::hash(merged);
            m_files.savePolished(pageID, accepted);
            m_files.noteLayerAfterAccept(backup, accepted);
        });
    });
}

QFuture<bool> CleanAcceptor::acceptAll(const QString &pageID)
{
    if (!m_library.snapshot().pagesByID.contains(pageID) || refuseWhileUpdating(pageID))
        return done(false);
    return afterFlush(pageID, [this](const Flushed &page) {
        if (refuseWhileUpdating(page.pageID))
            return done(false);
        const std::optional<PolishedLayer> layer = m_files.loadPolished(page.pageID);
        if (!layer)
            return done(false);
        // The file's text counts as well as the editor's: an outside edit is never written over.
        if (isStale(page.pageID) || SideFiles::hash(page.body) != layer->basisHash) {
            m_messages.setStatusMessage(longNote && longNote(page.pageID) ? kLongNote : kStale);
            return done(false);
        }
        PolishedLayer tidied = *layer;
        AdviceRules::OwnPlaceholders own(page.body.toLower());
        for (PolishedSection &section : tidied.sections)
            section = AdviceRules::withoutPlaceholders(section, page.body, &own);
        // The whole page is replaced, so every task it holds must come through, ticked as it was.
        tidied.sections = PolishedMerge::keepingTasks(tidied.sections, PolishedMerge::boxedLines(page.body));
        const QString markdown = tidied.markdown();
        return changeWithBackup(page, markdown, [this, tidied, markdown, pageID = page.pageID](const QString &backup) {
            PolishedLayer accepted = tidied;
            for (PolishedSection &section : accepted.sections)
                section.accepted = true;
            accepted.basisHash = SideFiles::hash(markdown);
            m_files.savePolished(pageID, accepted);
            m_files.noteLayerAfterAccept(backup, accepted);
        });
    });
}

QFuture<bool> CleanAcceptor::appendSection(const QString &markdown, const QString &pageID)
{
    if (!m_library.snapshot().pagesByID.contains(pageID))
        return done(false);
    return afterFlush(pageID, [this, markdown](const Flushed &page) {
        return changeWithBackup(page, PageBody::appended(page.body, markdown.trimmed() + u'\n'), {});
    });
}

QFuture<bool> CleanAcceptor::addQuestionsToPage(const QString &pageID, const QList<AdviceItem> &questions)
{
    if (!m_library.snapshot().pagesByID.contains(pageID))
        return done(false);
    return afterFlush(pageID, [this, questions](const Flushed &page) {
        const std::optional<QString> body = PageQuestions::added(page.body, questions);
        if (!body)
            return done(false);
        return changeWithBackup(page, *body, {});
    });
}

QFuture<bool> CleanAcceptor::tickTask(const QString &pageID, const QString &actionText, bool tick)
{
    if (!m_library.snapshot().pagesByID.contains(pageID))
        return done(false);
    return afterFlush(pageID, [this, actionText, tick](const Flushed &page) {
        const std::optional<QString> task = AdviceFinishing::pageTask(actionText, page.body);
        if (!task)
            return done(false);
        if (PolishedMerge::ticked(*task) == tick)
            return done(true);
        QStringList lines = page.body.split(u'\n');
        const qsizetype at = lines.indexOf(*task);
        lines[at] = PolishedMerge::boxed(*task, tick);
        return rewrite(page, lines.join(u'\n'));
    });
}

QFuture<bool> CleanAcceptor::undoLastAccept(const QString &pageID)
{
    if (!m_library.snapshot().pagesByID.contains(pageID))
        return done(false);
    return afterFlush(pageID, [this](const Flushed &page) {
        const std::optional<SideFiles::Backup> backup = m_files.latestBackup(page.pageID, page.body);
        if (!backup)
            return done(false);
        QFile file(backup->path);
        if (!file.open(QIODevice::ReadOnly)) {
            qCWarning(lcAI).noquote() << "A backup to restore could not be read:" << backup->path << file.errorString();
            return done(false);
        }
        const QString restored = QString::fromUtf8(file.readAll());
        if (!backup->current) {
            m_messages.setStatusMessage(kChangedSince);
            return done(false);
        }
        const auto basis = SideFiles::basisOf(backup->path);
        return rewrite(page, restored).then(this, [this, page, restored, path = backup->path, basis](bool ok) {
            const auto &[oldBasis, acceptedHash] = basis;
            if (!ok)
                return false;
            // The backup is the only copy of that text until the page file is seen to hold it.
            const QString url = m_library.snapshot().pagesByID.value(page.pageID).url;
            bool onDisk = false;
            try {
                onDisk = !url.isEmpty() && m_library.store().readPage(url).body == restored;
            } catch (const VeltError &error) {
                qCWarning(lcAI).noquote() << "A restored page could not be read back; its backup stays:"
                                          << error.sentence() << error.details();
            }
            if (!onDisk)
                return true;
            m_files.removeBackup(path);
            std::optional<PolishedLayer> layer = m_files.loadPolished(page.pageID);
            if (!layer)
                return true;
            for (PolishedSection &section : layer->sections) {
                const QString markdown = section.markdown.trimmed();
                section.accepted = !markdown.isEmpty() && restored.contains(markdown);
            }
            if (oldBasis && acceptedHash && SideFiles::hash(layer->markdown()) == *acceptedHash)
                layer->basisHash = *oldBasis;
            m_files.savePolished(page.pageID, *layer);
            return true;
        });
    });
}
