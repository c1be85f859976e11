#pragma once

// Small helpers for tests that build a library in a temporary folder and look at what lies on disk.

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QtTest>

#include "Platform/FileStamp.h"
#include "Storage/FileJournal.h"

namespace LibraryFiles {

// The kinds of a journal's entries, in order: "move", "trash" or "write".
inline QStringList journalKinds(const FileJournal &journal)
{
    QStringList out;
    for (const auto &entry : journal.entries())
        out << (std::holds_alternative<FileJournal::Move>(entry)    ? "move"
                : std::holds_alternative<FileJournal::Trash>(entry) ? "trash"
                                                                    : "write");
    return out;
}

inline void put(const QString &path, const QByteArray &content)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(content), content.size());
}

inline QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Names directly in a folder, hidden ones too, in name order.
inline QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

inline QDateTime mtimeOf(const QString &path) { return QFileInfo(path).lastModified().toUTC(); }

inline void setMtime(const QString &path, const QDateTime &date)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(date, QFileDevice::FileModificationTime));
}

// Every file below the root (the data folder left out) with its bytes and modification time (to the
// nanosecond), and every folder by its path: equal pictures mean the same tree, content and dates.
inline QMap<QString, QString> picture(const QString &root)
{
    QMap<QString, QString> result;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        if (relative == u".velt" || relative.startsWith(u".velt/"))
            continue;
        const QFileInfo info(path);
        if (info.isDir())
            result.insert(relative + u'/', QString());
        else
            result.insert(relative, QString::fromUtf8(contentOf(path).toBase64()) + u' ' +
                                        QString::number(FileStamp::of(path)->mtimeNanoseconds));
    }
    return result;
}

} // namespace LibraryFiles
