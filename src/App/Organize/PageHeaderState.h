#pragma once

#include "Storage/LibraryModel.h"
#include "Storage/LibrarySnapshot.h"
#include "App/Core/ThemePalette.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class EditorBridge;
class LibraryOperations;
struct LibrarySnapshot;

// What the page header shows and does, apart from its widgets: the title draft and its commits, the colour
// bar and the date texts. The header view binds its fields to this and forwards the user's acts.
// Thread: main thread only. Failure: none of its own; the page actions report a commit that fails.
class PageHeaderState {
public:
    // `editor` takes the focus after Return; it may be null.
    PageHeaderState(LibraryOperations &operations, EditorBridge *editor);
    ~PageHeaderState();

    // The page's record from the current snapshot. A new page resets the draft; a new title of the
    // same page replaces the draft unless the user is typing in the title field.
    void setPage(const PageInfo &page);
    const PageInfo &page() const { return m_page; }
    bool hasPage() const { return m_hasPage; }

    QString titleDraft;
    bool titleFocused = false;

    enum class CommitReason { returnKey, focusLoss };
    // Commits the draft as the page's title; Return also hands the keyboard focus to the editor.
    // Returns whether a rename was started.
    bool commitTitle(CommitReason reason);

    // The draft as it is committed: line breaks of a pasted title become spaces.
    static QString committedTitle(const QString &draft);

    // The notebook colour of the page's section; nothing means the secondary text colour.
    static std::optional<RGBColor> barColor(const LibrarySnapshot &library, const QString &sectionID);
    // The creation date in the user's locale: weekday, month, day, year, hour and minutes.
    // `locale` is an ICU locale name; empty means the user's.
    static QString createdText(const QDateTime &created, const QString &locale = {});
    // "Edited " and how long ago, when the page was changed more than a minute after it was made.
    static std::optional<QString> editedText(const QDateTime &created, const QDateTime &modified,
                                             const QDateTime &now, const QString &locale = {});

private:
    LibraryOperations &m_operations;
    EditorBridge *m_editor;
    PageInfo m_page;
    bool m_hasPage = false;
    // The last rename this header asked for, so that the focus loss that follows Return does not
    // ask for the same rename again while the snapshot still shows the old title.
    struct Requested {
        QString pageID;
        QString fromTitle;
        QString toTitle;
        std::shared_ptr<bool> running;
    };
    std::optional<Requested> m_requested;
};

// The tag editor's edits: each gives the page's complete new tag list, or nothing when there is no change.
namespace TagEditing {
// The typed text split at commas and spaces, the pieces appended in typed order.
std::optional<QStringList> added(const QStringList &tags, const QString &draft);
// Every entry equal to the tag removed.
QStringList removed(const QStringList &tags, const QString &tag);
} // namespace TagEditing
