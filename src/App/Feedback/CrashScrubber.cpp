/*
 * Takes personal data out of a crash report in two stages. `run` first rewrites the text with
 * patterns for paths, names, identifiers, addresses and keys, then replaces the titles and page
 * lines of the user's notes found in it. Those come from the lists the struct carries and, when
 * there is one, from the library snapshot. The page files are read during `run`, in chunks on a
 * small thread pool, while the calling thread waits.
 */
#include "App/Feedback/CrashScrubber.h"

#include "App/Feedback/Feedback.h"
#include "App/Feedback/NoteTextMatcher.h"
#include "Platform/Graphemes.h"
#include "Platform/KeyFormats.h"
#include "Platform/WorkPool.h"
#include "Storage/PageDocument.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QtConcurrent>

namespace {

// Most lines hold no combining marks or surrogates: their length in characters is their length in code units.
qsizetype characters(const QString &text)
{
    // A single code unit from 0x300 up, where the combining marks begin, sends the whole string to
    // the slower grapheme count.
    for (const QChar c : text) {
        if (c.unicode() >= 0x300)
            return Graphemes::count(text);
    }
    return text.size();
}

// Drops spaces and tabs at both ends and nothing else; a line made of blanks gives an empty
// string.
QString trimmedOfBlanks(QStringView line)
{
    qsizetype from = 0;
    qsizetype to = line.size();
    while (from < to && (line[from] == u' ' || line[from] == u'\t'))
        ++from;
    while (to > from && (line[to - 1] == u' ' || line[to - 1] == u'\t'))
        --to;
    return line.mid(from, to - from).toString();
}

// `with` is a regular expression replacement, so \1 in it stands for the first captured group.
void replaceEach(QString &text, const QString &pattern, const QString &with)
{
    text.replace(QRegularExpression(pattern), with);
}

// JSON keys whose values `run` replaces. They go into the pattern unescaped, so a new key must
// hold no regular expression characters.
const QString kIdentifiers[] = {QStringLiteral("crashReporterKey"), QStringLiteral("sessionID"),
                                QStringLiteral("deviceIdentifierForVendor"), QStringLiteral("userID"),
                                QStringLiteral("sleepWakeUUID"),    QStringLiteral("systemID"),
                                QStringLiteral("serialNumber")};

} // namespace

QStringList CrashScrubber::titlesOf(const LibrarySnapshot &library)
{
    QSet<QString> titles;
    auto add = [&titles](const QString &title) {
        // The cheap length test comes first because a string never has more characters than code
        // units. Two emoji of two units each pass it with 4, then fail the second test with 2
        // characters.
        if (title.size() >= 4 && characters(title) >= 4)
            titles.insert(title);
    };
    for (const PageInfo &page : library.pagesByID)
        add(page.title);
    for (const SectionInfo &section : library.sectionsByID)
        add(section.title);
    for (const NotebookInfo &notebook : library.notebooks)
        add(notebook.title);
    return titles.values();
}

QStringList CrashScrubber::pagesOf(const LibrarySnapshot &library)
{
    QStringList pages;
    pages.reserve(library.pagesByID.size());
    for (const PageInfo &page : library.pagesByID)
        pages << page.url;
    return pages;
}

QStringList CrashScrubber::noteLines(const QStringList &pages)
{
    // Opening tens of thousands of files is most of the scrub's time, so they are read on a few threads.
    static QThreadPool &readers = poolWaitedForAtTheEnd(QStringLiteral("Crash report pages"), 4);
    // 600 pages make chunks of 256, 256 and 88, so a thread takes a batch of files at a time
    // instead of one task per file.
    constexpr qsizetype kChunk = 256;
    QList<QStringList> chunks;
    for (qsizetype from = 0; from < pages.size(); from += kChunk)
        chunks << pages.mid(from, kChunk);
    // Blocks until all chunks are done. The reducing function is run by one thread at a time, so
    // `all` needs no lock, and a line found in several chunks is kept once.
    const QSet<QString> lines = QtConcurrent::blockingMappedReduced<QSet<QString>>(
        &readers, chunks, &linesOf, [](QSet<QString> &all, const QSet<QString> &some) { all.unite(some); });
    return lines.values();
}

QSet<QString> CrashScrubber::linesOf(const QStringList &pages)
{
    QSet<QString> lines;
    for (const QString &path : pages) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QString text = QString::fromUtf8(file.readAll());
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        // A CR left at a line's end would survive `trimmedOfBlanks` and become part of the text
        // searched for.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // When the page splits into parts, its body alone is used; otherwise the whole text is.
        if (std::optional<PageDocument::Parts> parts = PageDocument::split(text))
            text = std::move(parts->body);
        for (const QStringView line : QStringView(text).split(u'\n')) {
            // Spares the copy for lines that are too short even before trimming. Four blanks and
            // ten letters pass here with 14, then fail below with 10.
            if (line.size() < 12)
                continue;
            QString trimmed = trimmedOfBlanks(line);
            if (trimmed.size() >= 12 && characters(trimmed) >= 12)
                lines.insert(std::move(trimmed));
        }
    }
    return lines;
}

QString CrashScrubber::run(QString text) const
{
    // JSON may write "/" as "\/". The path patterns below look for plain slashes, so this has to
    // come first.
    text.replace(QStringLiteral("\\/"), QStringLiteral("/"));
    // Must run before the home folder becomes "~", or a library inside the home would no longer
    // match its full path. The match goes on to a quote or line end, so names with spaces go too.
    // An empty root is skipped because its pattern would match everywhere.
    if (root && !root->isEmpty())
        replaceEach(text, QRegularExpression::escape(*root) + QStringLiteral(R"([^"'\n]*)"),
                    QStringLiteral("[notes folder]/[removed]"));
    text = Feedback::withHomeAsTilde(text, home);
    replaceEach(text, QStringLiteral(R"(/Users/[^/\s"]+)"), QStringLiteral("/Users/USER"));
    // Other people's homes on this system.
    replaceEach(text, QStringLiteral(R"(/home/[^/\s"]+)"), QStringLiteral("/home/USER"));
    // The folder's name stays and the rest goes: "~/Documents/Taxes/2023.pdf" becomes
    // "~/Documents/[removed]".
    replaceEach(text, QStringLiteral(R"((Notes Library|Documents)/[^"\n]*)"), QStringLiteral("\\1/[removed]"));
    // Names are replaced as plain substrings in any case. Those under three characters are
    // skipped, since they would turn up inside too many ordinary words.
    for (const QString &name : names) {
        if (characters(name) >= 3)
            text.replace(name, QStringLiteral("USER"), Qt::CaseInsensitive);
    }
    // The value may be a quoted string or bare digits: "userID" : 501 becomes "userID" :
    // "[removed]", which is still valid JSON.
    for (const QString &key : kIdentifiers)
        replaceEach(text, u'"' + key + QStringLiteral(R"("\s*:\s*("[^"]*"|\d+))"),
                    u'"' + key + QStringLiteral(R"(" : "[removed]")"));
    replaceEach(text, QStringLiteral(R"("asi"\s*:\s*\{[^}]*\})"), QStringLiteral(R"("asi" : {"[removed]"})"));
    // The block's lines may end in CR LF, and its last line may end the text.
    replaceEach(text, QStringLiteral(R"((?m)^(Application Specific Information:)\r?\n(?:[^\r\n]+(?:\r?\n|\z))*)"),
                QStringLiteral("\\1\n[removed]\n"));
    replaceEach(text, QStringLiteral(R"([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,})"),
                QStringLiteral("[email removed]"));
    text = KeyFormats::redactKeys(text);

    // Copies, because `run` is const; the snapshot's titles and pages are added to the ones
    // carried directly.
    QStringList candidates = titles;
    QStringList files = pages;
    if (library) {
        candidates += titlesOf(*library);
        files += pagesOf(*library);
    }
    candidates += noteLines(files);
    return NoteTextMatcher(candidates).replaceAll(text, QStringLiteral("[note text removed]"));
}
