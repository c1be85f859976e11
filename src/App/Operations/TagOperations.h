#pragma once

#include <QObject>

#include <functional>
#include <QString>
#include <QStringList>

class EditorSession;
class LibrarySession;
class LibraryWriter;
class Selection;

// Renaming, merging and removing a tag on every page that carries it. Each page's new tag list is made from
// its file as it is at that moment, so a tag another program added since the last scan stays. Neither
// operation stamps "modified".
// Thread: main thread only. Failure: a page that cannot be read or written is reported to Messages and the
// others are still done.
class TagOperations : public QObject {
    Q_OBJECT
public:
    TagOperations(LibrarySession &library, EditorSession &editor, Selection &selection, LibraryWriter &writer,
                  QObject *parent = nullptr);

    // Renaming to a tag that exists merges the two. Nothing happens when either name normalises to
    // nothing or both to the same tag. The sidebar follows a renamed tag it was showing.
    void renameTag(const QString &from, const QString &to);
    void removeTagEverywhere(const QString &tag);

    // A page's tags with `from` replaced by `to` (both normal), repeats dropped keeping the first.
    static QStringList renamed(const QStringList &tags, const QString &from, const QString &to);
    static QStringList removed(const QStringList &tags, const QString &tag);

Q_SIGNALS:
    // Pages were rewritten; readers of the tag counts should read again.
    void tagsChanged();

private:
    // Rewrites every page whose file carries `tag`; true when any page was written.
    bool rewriteTagged(const QString &tag, const std::function<QStringList(const QStringList &)> &change);

    LibrarySession &m_library;
    EditorSession &m_editor;
    Selection &m_selection;
    LibraryWriter &m_writer;
};
