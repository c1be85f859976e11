#pragma once

#include "Storage/FolderMeta.h"
#include "Storage/LibraryModel.h"
#include "Storage/PageLookup.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// The whole library as one value. Only root, meta and notebooks are primary; the maps are derived and
// filled by rebuildLookups(), so an edited copy must call it before it is published. A value: copies cross
// threads freely, one copy is changed on one thread at a time. Failure: none; an unknown id finds nothing.
struct LibrarySnapshot {
    QString root;
    FolderMeta meta;
    QList<NotebookInfo> notebooks;

    PageLookup pagesByID; // shared in shards: a changed copy copies only the shards it changes
    QHash<QString, SectionInfo> sectionsByID;
    QHash<QString, GroupInfo> groupsByID;
    QHash<QString, NotebookInfo> notebooksByID;
    QHash<QString, QString> notebookOf;  // section or group id -> notebook id
    QHash<QString, QString> containerOf; // section or group id -> id of the folder directly above

    void rebuildLookups();
    // The same, with the lookup of pages by id already built, in the order of the walk, by the caller.
    void rebuildLookups(PageLookup &&pagesFiled);

    // Gives the section `pages` in the tree and in every lookup that holds a copy of it, its groups and its
    // notebook: what rebuildLookups() would give, at a cost that follows the section rather than the
    // library. False, with no value changed, when the lookups don't lead to the section.
    bool replaceSectionPages(const QString &sectionID, QList<PageInfo> pages);
    // The same for one page, put in place of the page with its id in the section it names; false, with no
    // value changed, when the page is not there.
    bool replacePage(const PageInfo &changed);

    QList<SectionInfo> allSections() const;
    QList<PageInfo> allPages() const;
    // Works for a group id too.
    std::optional<NotebookInfo> notebook(const QString &sectionID) const;
    std::optional<QList<ContainerChild>> children(const QString &containerID) const;
    // Titles from the notebook down, joined by " › ".
    QString path(const QString &sectionID) const;
    QList<PageInfo> subpages(const QString &pageID) const;
    // The page, then each subpage with all its descendants, depth first; every page at most once.
    QList<PageInfo> pageFamily(const QString &pageID) const;
};
