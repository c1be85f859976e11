#pragma once

#include "Platform/Error.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class Clock;
class LibraryStore;

// Turns one folder of Markdown files (a vault, or a staging folder the staging writer filled) into one new
// notebook: its folders become sections and groups, every ".md" file a page with its title, dates and
// order, and then links between the notes, embeds, attachments and inline tags are rewritten to work in the
// library. The notebook is built in a hidden folder of the library and appears by one rename once whole; a
// failed or stopped run trashes it, so the library never shows half an import. Pages already in the library
// and the imported folder are never written.
// Thread: run() works synchronously on its caller's thread (a background task) with a store no other thread
// uses meanwhile; the text helpers are pure and any thread may call them. Failure: run() throws the store's
// VeltError, a Refused one for a folder it may not import, or Cancelled when `progress` says stop; trouble
// with single files and links is listed in the report instead.
class MarkdownFolderImporter {
public:
    struct Report {
        QString notebookID;
        QString notebookTitle;
        QString notebookPath; // where the notebook lies once revealed
        int pages = 0;
        int sections = 0;
        int groups = 0;
        int attachments = 0;
        QStringList unresolved; // "Title: [[target]]", "Title: ![[target]]", "Title: destination"
        QStringList warnings;   // files read in another encoding, unreadable or too large
        bool operator==(const Report &) const = default;
    };

    // A run stopped by its caller: a kind of its own, told apart from every failure.
    class Cancelled : public VeltError {
    public:
        Cancelled();
    };

    // A run's steps, each counted in its own items: the folders found (looking), the pages (reading and
    // writing), the files written (syncing).
    enum class Step { looking, reading, writing, syncing };

    struct Options {
        std::optional<QString> notebookTitle; // the folder's name when absent
        // A staging folder: its "_files" folders hold attachments only and never become sections.
        bool staged = false;
        // Called as each step goes on with the items of that step done and their number: while the folder is
        // looked through and its sections made (every 256 items, so a large folder neither falls silent nor
        // ignores a stop), before each page of both passes, and as the written files reach the disk. The number
        // is never 0 nor fewer than those done; false stops the run.
        std::function<bool(Step step, qsizetype done, qsizetype total)> progress;
    };

    // `clock` gives the dates of files whose own can't be read.
    MarkdownFolderImporter(LibraryStore &store, Clock &clock) : m_store(store), m_clock(clock) {}
    Report run(const QString &folder, const Options &options);
    Report run(const QString &folder) { return run(folder, Options()); }

    // The folders never entered, read or used for attachments (besides any whose name begins with ".").
    static const QStringList &skippedFolders();
    // Why `folder` may not be imported into the library at `root` (it is, holds or lies in the library),
    // as a sentence; nothing when it may.
    static std::optional<QString> refusal(const QString &folder, const QString &root);

    // ---- Text helpers shared with the readers

    // Every match of the pattern, as its whole text followed by each group's (empty for a group that took no
    // part); none for an invalid pattern.
    static QList<QStringList> matches(const QString &text, const QRegularExpression &pattern);
    // Every match replaced by what `transform` makes of its groups (called once per match, in order); the
    // text unchanged, without calling it, for an invalid pattern.
    static QString replace(const QString &text, const QRegularExpression &pattern,
                           const std::function<QString(const QStringList &)> &transform);
    // `transform` applied to every stretch outside fenced code blocks and inline code spans; the line
    // structure is kept exactly.
    static QString transformOutsideCode(const QString &text, const std::function<QString(const QString &)> &transform);
    // No scheme ("mailto:", "tel:", "data:", …), no anchor and no absolute path.
    static bool isRelativeLink(const QString &destination);

    static const QRegularExpression &embedPattern();
    static const QRegularExpression &wikiLinkPattern();
    static const QRegularExpression &markdownLinkPattern();
    static const QRegularExpression &tagPattern();

private:
    LibraryStore &m_store;
    Clock &m_clock;
};
