/*
 * Gives index tests a library on disk with a SearchIndex over it, both gone when the fixture is. A
 * test calls add() for its pages, hands the returned infos to snapshotOf() when it needs a library
 * tree, and looks at the outcome through search with ids() or through plain SQL with rows() and
 * count(). The ids s1 and nb recur in info(), snapshotOf() and add() and have to agree.
 */
#pragma once

#include "Index/SearchIndex.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

// An index in a temporary folder, and pages written beside it whose rows go in through update(),
// as they do after a save.
struct IndexFixture {
    // The order of these members matters: the paths are derived from dir, and the index from both
    // paths. Destruction runs backwards, so the index goes before its folder is deleted.
    QTemporaryDir dir;
    QString root = dir.filePath(QStringLiteral("Library"));
    QString indexURL = dir.filePath(QStringLiteral("support/index.sqlite"));
    std::unique_ptr<SearchIndex> index = std::make_unique<SearchIndex>(indexURL, root);

    IndexFixture() { QDir().mkpath(root + QStringLiteral("/Work/Ideas")); }

    static PageInfo info(const QString &id, const QString &title, const QString &url)
    {
        PageInfo page;
        page.id = id;
        page.title = title;
        page.url = url;
        page.sectionID = QStringLiteral("s1");
        page.created = QDateTime(QDate(2025, 3, 1), QTime(10, 0), Qt::UTC);
        page.modified = page.created;
        return page;
    }
    // One notebook with one section holding the pages.
    static LibrarySnapshot snapshotOf(const QList<PageInfo> &pages)
    {
        // Each level is filled before it is put into the one above, and the lookups are rebuilt
        // once the tree is complete.
        SectionInfo section;
        section.id = QStringLiteral("s1");
        section.pages = pages;
        section.notebookID = QStringLiteral("nb");
        NotebookInfo notebook;
        notebook.id = QStringLiteral("nb");
        notebook.children.append(ContainerChild(section));
        LibrarySnapshot snapshot;
        snapshot.notebooks.append(notebook);
        snapshot.rebuildLookups();
        return snapshot;
    }
    QString pageURL(const QString &title) const { return root + QStringLiteral("/Work/Ideas/") + title + ".md"; }

    // Writes the page file (front matter and body) and indexes it; returns when the row has landed.
    PageInfo add(const QString &id, const QString &title, const QString &body, const QStringList &tags = {},
                 const std::function<void(PageInfo &)> &edit = {})
    {
        PageInfo page = info(id, title, pageURL(title));
        page.tags = tags;
        // The edit comes before the write, so a changed url moves the file as well. The front
        // matter and body still come from the arguments, so a title changed here reaches the row
        // but not the file.
        if (edit)
            edit(page);
        write(page.url, "---\nid: " + id.toUtf8() + "\ntitle: " + title.toUtf8() + "\n---\n\n" + body.toUtf8());
        index->update(page, QStringLiteral("nb"), body).waitForFinished();
        return page;
    }

    static void write(const QString &path, const QByteArray &bytes)
    {
        // Missing folders are made on the way, so a test can write straight into an assets folder
        // that isn't there yet.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
    }

    QList<QStringList> rows(const QString &sql)
    {
        return index->read([&](SQLiteDB &db) {
            QList<QStringList> out;
            db.query(sql, {}, false, [&](const SQLiteDB::Row &row) {
                QStringList values;
                // Takes as many columns as the statement has, each as text, so SELECT kind gives
                // lists of one string.
                for (int c = 0; c < sqlite3_column_count(row.statement()); ++c)
                    values.append(row.text(c));
                out.append(values);
            });
            return out;
        });
    }
    qint64 count(const QString &sql) { return index->read([&](SQLiteDB &db) { return db.scalarInt(sql); }); }

    // Keeps the order of the search results, so comparing with a list checks the ranking too.
    QStringList ids(const SearchQuery &query)
    {
        QStringList out;
        for (const auto &result : index->search(query).results)
            out.append(result.id);
        return out;
    }
    QStringList ids(const QString &text)
    {
        SearchQuery query;
        query.text = text;
        return ids(query);
    }
};
