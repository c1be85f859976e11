#pragma once

#include "App/Organize/SmartFolders.h"
#include "Platform/LatestRequest.h"

#include <QObject>

class Clock;
class LibrarySession;
class Messages;
class SearchIndex;
class Selection;

// The library's smart folders: the list in the user's order, kept in "saved-searches.json" and read again
// when another program changes that file; and the pages the selected folder finds, searched off the GUI
// thread and kept until the index's revision or the folder changes.
// Thread: main thread only. Failure: failures to save go to Messages and the list keeps the change.
class SmartFolderList : public QObject {
    Q_OBJECT
public:
    SmartFolderList(LibrarySession &library, Selection &selection, Messages &messages, Clock &clock,
                    QObject *parent = nullptr);

    const QList<SmartFolder> &folders() const { return m_folders; }
    const SmartFolder *find(const QString &id) const;

    // Reads the file again; done at creation and when the watcher reports the file.
    void load();

    // A blank name becomes "Smart Folder"; any other name is kept as typed.
    SmartFolder add(const QString &name, const SearchQuery &query);
    // The search pane's query as a folder named after its text, else its first tag, else "Smart Folder";
    // the sidebar then shows it and opens its name for editing (renamingRequested). Returns its id.
    QString addFromSearch(const SearchQuery &query);
    // A name of spaces and tabs only is ignored.
    void rename(const QString &id, const QString &name);
    // Clears the sidebar selection when it showed the folder.
    void remove(const QString &id);

    // The pages the folder finds; the index may be null (then nothing is found).
    void setIndex(SearchIndex *index);
    void setIndexRevision(quint64 revision);
    // The folder whose results are wanted (the one the sidebar shows); none clears them.
    void setShownFolder(const std::optional<QString> &id);
    const QList<SearchResult> &results() const { return m_results; }

Q_SIGNALS:
    void foldersChanged();
    void resultsChanged();
    // A folder just made from a search wants its name typed in place in the sidebar.
    void renamingRequested(const QString &id);

private:
    void save();
    void search();

    LibrarySession &m_library;
    Selection &m_selection;
    Messages &m_messages;
    Clock &m_clock;
    QList<SmartFolder> m_folders;
    SearchIndex *m_index = nullptr;
    std::optional<QString> m_shown;
    QList<SearchResult> m_results;
    LatestRequest m_searches;
};
