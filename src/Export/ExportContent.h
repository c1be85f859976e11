#pragma once

#include "Export/ExportFormat.h"
#include "Storage/LibraryModel.h"
#include "Storage/LibrarySnapshot.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QString>

#include <memory>

class LibraryStore;

// One export's reading of the library, from the snapshot taken as it started: the target's title and pages in
// export order, each page's text read once, and what is made of them (the Markdown folder, the HTML document,
// the meta line of a Word page). It only reads the library: a destination inside the library gets new files
// and folders only, never a replaced or removed one, and links in attachment folders are followed only while
// they stay inside the library (each folder once), so nothing from outside it is copied and a loop ends.
// Thread: made and used by one thread at a time, off the main thread (it reads and copies files).
// Failure: writing throws a VeltError naming the file (FileError, SafeWrite::Failure, a copy's sentence);
// a page that can't be read is exported empty and counted in emptyPages().
class ExportContent {
public:
    ExportContent(LibrarySnapshot snapshot, ExportTarget target, QLocale locale = QLocale());
    ~ExportContent();
    ExportContent(const ExportContent &) = delete;
    ExportContent &operator=(const ExportContent &) = delete;

    // The target's title, or "Page", "Section", "Section Group", "Notebook" when it is gone.
    static QString title(const LibrarySnapshot &snapshot, const ExportTarget &target);
    // The target's pages in export order: a page's family depth first; a section's rows in its sort mode;
    // a group's or notebook's children in their container's mode, each section's pages in turn.
    static QList<PageInfo> pages(const LibrarySnapshot &snapshot, const ExportTarget &target);

    const QString &title() const { return m_title; }
    const QList<PageInfo> &pages() const { return m_pages; }
    const QString &libraryRoot() const { return m_snapshot.root; }
    const QLocale &locale() const { return m_locale; }

    // The page's Markdown after its front matter, read on first ask; empty when the file can't be read.
    QString body(const PageInfo &page);
    // How many pages could not be read and came out empty, so far.
    int emptyPages() const { return m_unreadable.size(); }

    // The whole HTML document, pictures inside the library embedded.
    QByteArray html();
    // The Word document, dated `moment`; throws ZipWriter::TooBig rather than hand out a package with parts
    // left out.
    QByteArray docx(const QDateTime &moment);
    // "Created " and the date, then " · " and the tags as "#tag" when there are some: a Word page's grey line.
    QString wordMeta(const PageInfo &page) const;

    // Copies the page files and their attachment folders into `folder`, which stands for the target: in the
    // library's folders below the target's own folder (a page's: the folder holding it). Outside the library, same-named items are replaced and
    // every other item stays; inside it, an item already there is never touched and the copy stops with a
    // sentence saying so.
    void writeMarkdown(const QString &folder);

    // Whether `path`, with the links of its existing part followed, lies in the library or is the library.
    bool isInsideLibrary(const QString &path) const;

private:
    void copyItem(const QString &source, const QString &destination, bool replace, QList<QPair<quint64, quint64>> &seen,
                  const QString &exportFolder);
    void makeRoomFor(const QString &destination, bool replace);

    LibrarySnapshot m_snapshot;
    ExportTarget m_target;
    QLocale m_locale;
    QString m_title;
    QList<PageInfo> m_pages;
    QHash<QString, QString> m_bodies;
    QSet<QString> m_unreadable;
    QString m_realRoot;
    std::unique_ptr<LibraryStore> m_reader;
};
