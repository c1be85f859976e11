#pragma once

#include "Platform/Prefs.h"
#include "Storage/LibraryStore.h"
#include "Storage/FolderKind.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

// A small library on disk made through the store, with its own settings file, so that model tests
// start from real folders and pages.
struct LibraryFixture {
    QTemporaryDir dir;
    QString root = QDir::cleanPath(dir.filePath(QStringLiteral("Library")));
    std::unique_ptr<LibraryStore> store = std::make_unique<LibraryStore>(root);
    std::unique_ptr<Prefs> prefs = std::make_unique<Prefs>(dir.filePath(QStringLiteral("settings.json")));

    LibraryFixture() { store->ensureLibrary(); }

    QString notebook(const QString &id, const QString &title, const std::optional<QString> &color = std::nullopt)
    {
        return store->createFolder(title, root, FolderKind::notebook, color, id);
    }
    QString group(const QString &id, const QString &title, const QString &parent)
    {
        return store->createFolder(title, parent, FolderKind::group, std::nullopt, id);
    }
    QString section(const QString &id, const QString &title, const QString &parent)
    {
        return store->createFolder(title, parent, FolderKind::section, std::nullopt, id);
    }
    // Returns the page's file.
    QString page(const QString &id, const QString &title, const QString &section, const QString &body = {})
    {
        LibraryStore::NewPage p;
        p.id = id;
        p.title = title;
        p.body = body.isNull() ? QStringLiteral("Text of ") + title + u'\n' : body;
        return store->createPage(p, section).url;
    }
    // A page under `parent`; returns its file.
    QString subpage(const QString &id, const QString &title, const QString &section, const QString &parent)
    {
        LibraryStore::NewPage p;
        p.id = id;
        p.title = title;
        p.body = QStringLiteral("Text of ") + title + u'\n';
        p.parentID = parent;
        return store->createPage(p, section).url;
    }

    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void write(const QString &path, const QByteArray &data)
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(data);
    }
};

// One notebook "Work" with the sections "Meetings" and "Ideas"; the pages "Monday" and "Tuesday" in the
// first (bodies: the given ones, else "Text of <title>").
struct SmallLibrary : LibraryFixture {
    QString nb, s1, s2, p1, p2;
    explicit SmallLibrary(const QString &mondayBody = {}, const QString &tuesdayBody = {})
    {
        nb = notebook(QStringLiteral("nb"), QStringLiteral("Work"));
        s1 = section(QStringLiteral("s1"), QStringLiteral("Meetings"), nb);
        s2 = section(QStringLiteral("s2"), QStringLiteral("Ideas"), nb);
        p1 = page(QStringLiteral("p1"), QStringLiteral("Monday"), s1, mondayBody);
        p2 = page(QStringLiteral("p2"), QStringLiteral("Tuesday"), s1, tuesdayBody);
    }
};
