#pragma once

#include "Platform/LatestRequest.h"
#include "Storage/LibraryModel.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>
#include <utility>

class LibrarySession;
class SearchIndex;
class Selection;

// What the tags view shows: every tag with its page count, read from the search index off the GUI thread and
// kept until the index's revision changes, the tag the sidebar has chosen and that tag's pages, picked out of
// the library snapshot on the thread pool whenever the library or the choice changes.
// Thread: main thread; the counts are read off it and the pages picked out on the thread pool. Failure: none;
// without an index there are no counts.
class TagList : public QObject {
    Q_OBJECT
public:
    TagList(LibrarySession &library, Selection &selection, QObject *parent = nullptr);

    void setIndex(SearchIndex *index);
    void setIndexRevision(quint64 revision);
    void refresh();

    // Most-used first, ties by name.
    const QList<std::pair<QString, qint64>> &counts() const { return m_counts; }
    std::optional<QString> chosenTag() const;
    // The view's title: "#" and the chosen tag, or "Tags".
    QString title() const;
    // Pages whose tags hold the tag, newest first (the snapshot's order among equal times).
    QList<PageInfo> pagesTagged(const QString &tag) const;
    struct TaggedPage {
        PageInfo page;
        QString place; // the section's path, as the row shows it
    };
    // The chosen tag's pages as last read; empty while no tag is chosen.
    const QList<TaggedPage> &chosenPages() const { return m_chosenPages; }
    // "1 page tagged #x", "0 pages tagged #x".
    static QString heading(qsizetype pages, const QString &tag);

Q_SIGNALS:
    void countsChanged();
    void chosenPagesChanged();

private:
    LibrarySession &m_library;
    Selection &m_selection;
    SearchIndex *m_index = nullptr;
    QList<std::pair<QString, qint64>> m_counts;
    LatestRequest m_countsRead;
    void readChosenPages();
    QList<TaggedPage> m_chosenPages;
    LatestRequest m_chosenRead;
};
