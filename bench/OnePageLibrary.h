#pragma once

// A library of one notebook ("nb"), one section ("s1") and one page ("p1"), for the benchmarks that run the
// application's model over a page.

#include "Storage/FolderKind.h"
#include "Storage/LibraryStore.h"

#include <QString>

#include <optional>

// Makes the library at `root` and returns the page as written.
inline LibraryStore::NewPage onePageLibrary(const QString &root, const QString &title, const QString &body = {})
{
    LibraryStore store(root);
    store.ensureLibrary();
    const QString notebook =
        store.createFolder(QStringLiteral("Work"), root, FolderKind::notebook, std::nullopt, QStringLiteral("nb"));
    const QString section = store.createFolder(QStringLiteral("Notes"), notebook, FolderKind::section, std::nullopt,
                                               QStringLiteral("s1"));
    LibraryStore::NewPage page;
    page.id = QStringLiteral("p1");
    page.title = title;
    page.body = body;
    store.createPage(page, section);
    return page;
}
