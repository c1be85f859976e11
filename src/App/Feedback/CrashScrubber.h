#pragma once

#include "Storage/LibrarySnapshot.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// Everything needed to take the personal data out of one crash report, taken on the main thread and used off
// it: the home folder, the user's names, the library's folder, its titles and page files. `run` applies the
// steps in their fixed order: escaped slashes, the library's paths, the home folder, other people's homes,
// paths under "Notes Library" or "Documents", the names, seven device and session identifiers, the "asi"
// block, the lines under "Application Specific Information:", e-mail addresses, key-like text and, last, every
// title and page line of the user's notes found in the report.
// Thread: a value; `run` on any thread (it reads the page files). Failure: none; an unreadable page adds no
// note text and the scrub goes on.
struct CrashScrubber {
    QString home;
    // The full name, then the login name.
    QStringList names;
    std::optional<QString> root;
    // Titles of pages, sections and notebooks, 4 characters or more, each once.
    QStringList titles;
    // Every page file of the library.
    QStringList pages;
    // The library as it stood on the main thread; `run` takes its titles and page files from it, so that the
    // window does not walk tens of thousands of pages. Held rather than copied: a copy writes to each of the
    // page lookup's thousand shards, and after a child process has been started every such write to memory
    // the fork left shared is a page fault, tens of milliseconds of the main thread in all.
    std::shared_ptr<const LibrarySnapshot> library;

    QString run(QString text) const;

    // The title set of a library: pages, sections and notebooks, 4 characters or more, duplicates collapsed.
    static QStringList titlesOf(const LibrarySnapshot &library);
    static QStringList pagesOf(const LibrarySnapshot &library);
    // The trimmed body lines of 12 characters or more of the page files (an unreadable one adds nothing).
    static QStringList noteLines(const QStringList &pages);

private:
    static QSet<QString> linesOf(const QStringList &pages);
};
