#pragma once

#include "App/Organize/SectionMatch.h"
#include "Storage/LibraryModel.h"

#include <QObject>
#include <QString>

#include <optional>

struct AppServices;
class LibraryOperations;
class LibrarySession;
class Selection;

// The section finder at the top of the sidebar: the query, the highlighted hit and a request for the field's
// focus; every section of the library prepared once per library version, and the matching sections grouped by
// notebook in sidebar order (not by score).
// Thread: main thread only. Failure: none.
class SidebarFilter : public QObject {
    Q_OBJECT
public:
    struct Entry {
        SectionInfo section;
        // The enclosing section groups' titles, outermost first, joined by " › "; empty directly in a notebook.
        QString path;
        SectionMatch::Prepared prepared;
    };
    struct Hit {
        SectionInfo section;
        // The trimmed title that the ranges point into.
        QString title;
        QString path;
        QList<SectionMatch::TextRange> ranges;
    };
    struct Group {
        NotebookInfo notebook;
        QList<Hit> hits;
    };

    SidebarFilter(LibrarySession &library, LibraryOperations &operations, Selection &selection, QObject *parent = nullptr);

    // Its commands (and the rest of what it brings) into the application's registries.
    void registerWith(AppServices &services);

    const QString &text() const { return m_text; }
    // A different query highlights the first hit again.
    void setText(const QString &text);
    int highlighted() const { return m_highlighted; }
    void setHighlighted(int index);
    bool focusRequested() const { return m_focusRequested; }
    void setFocusRequested(bool requested);

    // The query holds more than white space; the sidebar shows the results instead of the tree.
    bool isActive() const;
    const QList<Group> &results() const;
    QList<Hit> hits() const;
    // Moves the highlight within the hits; to the first with none.
    void move(int delta);
    // Reveals the highlighted hit's section: its notebook and groups expanded, the section selected. The query
    // stays, so the results stay in place.
    void openHighlighted();
    // Empties the query and highlights the first hit (Escape, the clear button).
    void clear();

Q_SIGNALS:
    void textChanged();
    void highlightedChanged();
    void focusRequestedChanged();
    // A section was revealed: the tree scrolls to it.
    void sectionRevealed(const QString &sectionID);

private:
    struct NotebookEntries {
        NotebookInfo notebook;
        QList<Entry> entries;
    };
    const QList<NotebookEntries> &entries() const;
    void walk(const QString &containerID, QStringList groupTitles, QList<Entry> &into) const;

    LibrarySession &m_library;
    LibraryOperations &m_operations;
    Selection &m_selection;
    QString m_text;
    int m_highlighted = 0;
    bool m_focusRequested = false;
    // Both caches key on the library version, so a new snapshot rebuilds them on the next read.
    mutable std::optional<std::pair<int, QList<NotebookEntries>>> m_index;
    struct Results {
        int version = 0;
        QString query;
        QList<Group> groups;
    };
    mutable std::optional<Results> m_lastResults;
};
