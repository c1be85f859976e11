#pragma once

#include "Advice/PageAdvice.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class EditorSession;
class LibrarySession;
class Messages;
class SideFiles;

// The road from a page's clean version back into the page: one section accepted, the whole clean version
// accepted, the last accept undone, a block of Markdown added at the end of the page, the questions for
// the next call put under their heading, and a task's box ticked from the AI panel. Each first takes
// the editor's latest typing, keeps the old text as a backup beside the page, writes the new text and brings
// it into the editor only while the editor still holds what it handed over; typing made meanwhile undoes the
// change from the backup and stays. Nothing is marked accepted unless the page was written; a backup is
// deleted by an undo only once the restored text reads back from the file.
// Thread: main; each operation resolves its future on the main thread (true when the page changed). Failure:
// never throws; refusals are one sentence in the status line, a failed write its error's sentence.
class CleanAcceptor : public QObject {
    Q_OBJECT
public:
    CleanAcceptor(SideFiles &files, LibrarySession &library, EditorSession &editor, Messages &messages,
                  QObject *parent = nullptr);

    // Whether a pass is running on a page (its clean version is still coming); none: never.
    std::function<bool(const QString &pageID)> updating;
    // Whether the page's last answer was cut at its length limit; none: never.
    std::function<bool(const QString &pageID)> longNote;

    QFuture<bool> accept(const QString &pageID, const QString &sectionID);
    QFuture<bool> acceptAll(const QString &pageID);
    QFuture<bool> undoLastAccept(const QString &pageID);
    // The Markdown as a block of its own at the end of the page.
    QFuture<bool> appendSection(const QString &markdown, const QString &pageID);
    // The questions for the next call that the page does not hold yet, under their heading
    // (PageQuestions::added); false when none is new.
    QFuture<bool> addQuestionsToPage(const QString &pageID, const QList<AdviceItem> &questions);
    // Ticks or unticks the box of the page's task that an action item with this text stands for
    // (AdviceFinishing::pageTask), with no backup: a box is the user's own undo. True once the page's box says
    // `tick`; false when the page holds no such task or the write did not happen.
    QFuture<bool> tickTask(const QString &pageID, const QString &actionText, bool tick);

    // The page's clean version was made from another text than the page holds now (the open page's as the
    // editor last reported it).
    bool isStale(const QString &pageID);
    // The open page still holds exactly what its newest backup's change wrote.
    bool canUndoAccept() const;

private:
    // What an operation has once the editor handed over its typing and the page was read.
    struct Flushed {
        QString pageID;
        QString body;
        int over = 0;
    };
    // Takes the editor's typing (at most 2 s), writes it, and reads the page; `then` runs unless the page is
    // gone or unreadable (the future is false then).
    QFuture<bool> afterFlush(const QString &pageID, std::function<QFuture<bool>(const Flushed &)> then);
    bool refuseWhileUpdating(const QString &pageID);
    // Writes `body` over `was` and into the editor; false when the write failed (said) or typing came between
    // (the file back to `was`, said, the typing saved).
    QFuture<bool> rewrite(const Flushed &page, const QString &body);
    // rewrite() after a backup of the page: the backup's after record on success, the backup gone otherwise.
    QFuture<bool> changeWithBackup(const Flushed &page, const QString &body, std::function<void(const QString &backup)> done);

    SideFiles &m_files;
    LibrarySession &m_library;
    EditorSession &m_editor;
    Messages &m_messages;
};
