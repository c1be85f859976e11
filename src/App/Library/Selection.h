#pragma once

#include "App/Core/SidebarItem.h"
#include "Storage/LibraryModel.h"
#include "Storage/LibrarySnapshot.h"

#include <QObject>
#include <QSet>
#include <QStringList>

#include <optional>

struct AppServices;
class LibrarySession;
class Prefs;

// What the user has selected: a sidebar item, the selected page, the expanded rows and the pages of a
// multi-selection; stored so that the next launch opens where the user left off. Which page a selection opens
// is the editor session's rule.
// Thread: main thread only. Failure: none; a stored selection that no longer exists is dropped.
class Selection : public QObject {
    Q_OBJECT
public:
    Selection(LibrarySession &library, Prefs &prefs, QObject *parent = nullptr);

    // Its commands (and the rest of what it brings) into the application's registries.
    void registerWith(AppServices &services);

    const std::optional<SidebarItem> &sidebarSelection() const { return m_sidebarSelection; }
    // A different item clears the multi-selection, tells sidebarSelectionChanged() (whose receivers open
    // a page) and stores the selection.
    void setSidebarSelection(const std::optional<SidebarItem> &item);
    const std::optional<QString> &selectedPageID() const { return m_selectedPageID; }
    void setSelectedPageID(const std::optional<QString> &id);
    const QSet<QString> &expandedIDs() const { return m_expandedIDs; }
    // Also writes "expandedIDs", on every assignment.
    void setExpandedIDs(const QSet<QString> &ids);
    const QStringList &selectedPageOrder() const { return m_selectedPageOrder; }
    void setSelectedPageOrder(const QStringList &ids);

    std::optional<PageInfo> selectedPage() const;
    std::optional<QString> selectedSectionID() const;
    std::optional<SectionInfo> selectedSection() const;
    std::optional<QString> selectedNotebookID() const;
    // "Summarize 3 notes" while several pages are selected.
    std::optional<QString> summarizeTitle() const;

    // Stores the sidebar item, the selected page and the page its section last showed.
    void persist();
    // The page selected at the end of the last run, and the page a section last showed.
    std::optional<QString> storedPage() const;
    std::optional<QString> lastPageOf(const QString &sectionID) const;
    // Drops a sidebar item that is no longer in the library.
    void dropVanishedItem();

    // The sections below a notebook in the order the sidebar shows them, a group's sections where the
    // group stands; and the first of them in the whole library.
    static QList<SectionInfo> sidebarSections(const NotebookInfo &notebook);
    static std::optional<SectionInfo> firstSidebarSection(const LibrarySnapshot &library);

Q_SIGNALS:
    void sidebarSelectionChanged(const std::optional<SidebarItem> &previous);
    void selectedPageIDChanged();
    void expandedIDsChanged();
    void selectedPageOrderChanged();

private:
    LibrarySession &m_library;
    Prefs &m_prefs;
    std::optional<SidebarItem> m_sidebarSelection;
    std::optional<QString> m_selectedPageID;
    QSet<QString> m_expandedIDs;
    QStringList m_selectedPageOrder;
};
