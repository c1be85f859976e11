/*
 * Picks the page best suited for a first AI pass, guesses the company it is about, and drives one
 * guided pass over that page or a sample. The static half works on a library snapshot: candidates
 * are sorted newest first, the beginnings of their files are searched for meeting words, and the
 * section title or the body gives the company. The other half holds the state a view shows:
 * `prepare` settles on page or sample, and `accept` then acts on that choice, so it has to come
 * second. The rest of the application is reached through the `Peers` functions, which are tested
 * for being set before they are called.
 */
#include "AI/Onboarding/NotesTour.h"

#include "Platform/OffThread.h"
#include "Storage/HeaderReading.h"
#include "Storage/PageDocument.h"

#include <QRegularExpression>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A section whose notebook the snapshot doesn't know counts as private, so a page of unclear
// ownership is left out of the candidates.
bool inPrivateNotebook(const LibrarySnapshot &snapshot, const PageInfo &page)
{
    const std::optional<NotebookInfo> notebook = snapshot.notebook(page.sectionID);
    return !notebook || notebook->meta.aiPrivate();
}

} // namespace

NotesTour::NotesTour(Peers peers, QObject *parent) : QObject(parent), m_peers(std::move(peers)) {}

const QSet<QString> &NotesTour::genericSections()
{
    static const QSet<QString> names{
        QStringLiteral("notes"),   QStringLiteral("quick notes"), QStringLiteral("untitled"),
        QStringLiteral("general"), QStringLiteral("inbox"),       QStringLiteral("misc"),
        QStringLiteral("journal"), QStringLiteral("journals"),    QStringLiteral("pages"),
    };
    return names;
}

const QStringList &NotesTour::meetingWords()
{
    // Compared by plain substring with lowered text, so an entry with a capital would never match,
    // and "sync" is found in "syncing" too.
    static const QStringList words{
        QStringLiteral("meeting"),   QStringLiteral("call"),      QStringLiteral("sync"),
        QStringLiteral("1:1"),       QStringLiteral("one-on-one"), QStringLiteral("standup"),
        QStringLiteral("stand-up"),  QStringLiteral("agenda"),    QStringLiteral("attendees"),
        QStringLiteral("kickoff"),   QStringLiteral("kick-off"),  QStringLiteral("discovery"),
        QStringLiteral("demo"),      QStringLiteral("interview"), QStringLiteral("catch-up"),
        QStringLiteral("catch up"),  QStringLiteral("check-in"),  QStringLiteral("retro"),
        QStringLiteral("notes from"), QStringLiteral("met with"),
    };
    return words;
}

QString NotesTour::bodyPrefix(const QString &pageFile)
{
    // Only the first bytes: a page of hundreds of megabytes, or a binary file, costs no more than a note. A
    // pipe or a device is never waited on.
    const HeaderReading::NativePath path(pageFile);
    // Opening a pipe for reading would wait for a writer; with `O_NONBLOCK` it returns at once,
    // and the regular-file test below then leaves the pipe unread.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    struct stat examined {};
    QByteArray bytes;
    // Asked of the open descriptor and not of the path, so the file examined is the file read even
    // if the path is replaced meanwhile.
    if (::fstat(fd, &examined) == 0 && S_ISREG(examined.st_mode)) {
        bytes.resize(prefixBytes);
        const qsizetype got = HeaderReading::readUpTo(fd, bytes.data(), prefixBytes);
        // A negative result from the read counts as no bytes, which gives an empty body.
        bytes.resize(std::max<qsizetype>(got, 0));
    }
    ::close(fd);
    // Only split off the front matter: parsing its keys would cost more than the scan it serves.
    QString text = QString::fromUtf8(bytes);
    // A UTF-16 unit comes from at most 3 bytes of UTF-8, so 3000 characters need at most 9000 of
    // the 32768 bytes read. That leaves 23768 bytes for front matter before the body returned here
    // could be cut short.
    if (std::optional<PageDocument::Parts> parts = PageDocument::split(text))
        return parts->body.left(bodyChars);
    // Text that doesn't split into parts is taken as body from its first character.
    return text.left(bodyChars);
}

bool NotesTour::meetingLike(const QString &title, const QString &bodyPrefix)
{
    // Title and body are lowered to suit the lower-case word list; the body is cut to `bodyChars`
    // again because a caller may pass a longer text than `bodyPrefix` gives.
    const QString loweredTitle = title.toLower();
    const QString loweredBody = bodyPrefix.left(bodyChars).toLower();
    return std::any_of(meetingWords().cbegin(), meetingWords().cend(), [&](const QString &word) {
        return loweredTitle.contains(word) || loweredBody.contains(word);
    });
}

std::optional<QString> NotesTour::companyIn(const QString &body)
{
    // One or two capitalised words before a company suffix: "call with Acme Corp today" gives
    // "Acme Corp". For "Acme Corporation" the shorter "Corp" is tried first, fails at the closing
    // word boundary, and the longer suffix then matches. The match is case-sensitive, so "acme
    // corp" gives nothing.
    static const QRegularExpression pattern(QStringLiteral(
        R"(\b([A-Z][A-Za-z0-9&]+(?:\s[A-Z][A-Za-z0-9&]+)?\s(?:Inc|Corp|Corporation|Ltd|LLC|GmbH|Group|Technologies|Labs|Systems))\b)"));
    const QRegularExpressionMatch match = pattern.match(body);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

QList<PageInfo> NotesTour::candidates(const LibrarySnapshot &snapshot)
{
    QList<PageInfo> pages;
    pages.reserve(snapshot.pagesByID.size());
    for (const PageInfo &page : snapshot.pagesByID) {
        if (!inPrivateNotebook(snapshot, page))
            pages.append(page);
    }
    // The page table's order is a hash's: the path settles equal times, so the same library gives the same page.
    std::sort(pages.begin(), pages.end(), [](const PageInfo &a, const PageInfo &b) {
        if (a.modified != b.modified)
            return a.modified > b.modified;
        return a.url < b.url;
    });
    return pages;
}

std::optional<PageInfo> NotesTour::pickFrom(const LibrarySnapshot &snapshot, const std::optional<QString> &preferNotebook)
{
    // The tries below run in order of preference, and a page's file is read when its turn comes,
    // so the cost ends at the first match. When the preferred notebook has no match, its pages are
    // read a second time in the search of all notebooks.
    const QList<PageInfo> pages = candidates(snapshot);
    const auto inPreferred = [&](const PageInfo &page) {
        return preferNotebook && snapshot.notebookOf.value(page.sectionID) == *preferNotebook;
    };
    const auto firstMeeting = [&](bool preferredOnly) -> std::optional<PageInfo> {
        for (const PageInfo &page : pages) {
            if (preferredOnly && !inPreferred(page))
                continue;
            if (meetingLike(page.title, bodyPrefix(page.url)))
                return page;
        }
        return std::nullopt;
    };
    if (preferNotebook) {
        if (auto page = firstMeeting(true))
            return page;
    }
    if (auto page = firstMeeting(false))
        return page;
    // With no meeting-like page anywhere, a preferred notebook still offers its newest page.
    // Without a preference the answer is none, and `prepare` turns to the sample.
    if (preferNotebook) {
        const auto newest = std::find_if(pages.cbegin(), pages.cend(), inPreferred);
        if (newest != pages.cend())
            return *newest;
    }
    return std::nullopt;
}

QFuture<std::optional<PageInfo>> NotesTour::pickPage(QObject *owner, const LibrarySnapshot &snapshot,
                                                     const std::optional<QString> &preferNotebook)
{
    // The work holds copies of the snapshot and the notebook ID, since the caller's references may
    // be gone by the time it runs.
    return OffThread::run(
        owner, [snapshot, preferNotebook] { return pickFrom(snapshot, preferNotebook); },
        [](std::optional<PageInfo> page) { return page; });
}

QFuture<std::optional<QString>> NotesTour::companyMentioned(QObject *owner, const LibrarySnapshot &snapshot,
                                                            const PageInfo &page)
{
    const auto section = snapshot.sectionsByID.constFind(page.sectionID);
    if (section != snapshot.sectionsByID.constEnd()) {
        // A section called "Acme" answers at once without reading a file. "Inbox" is lowered to
        // "inbox", found generic, and the body is searched instead; a title beginning with "From "
        // is treated the same way.
        const QString title = section->title.trimmed();
        if (!genericSections().contains(title.toLower()) && !title.startsWith(QLatin1String("From ")))
            return QtFuture::makeReadyFuture(std::optional<QString>(title));
    }
    return OffThread::run(
        owner, [url = page.url] { return companyIn(bodyPrefix(url)); },
        [](std::optional<QString> company) { return company; });
}

// ---- the guided pass ----------------------------------------------------------------------------------------

template <class T>
void NotesTour::set(T &field, T value)
{
    // An equal value isn't announced. Several fields set in a row give one signal for each that
    // changed, so a listener also sees the states in between.
    if (field == value)
        return;
    field = std::move(value);
    Q_EMIT changed();
}

// The page ID stays empty here: `accept` fills it once the sample page has been made.
void NotesTour::useSample()
{
    set(m_pageID, {});
    set(m_usingSample, true);
    set(m_company, std::optional<QString>(QStringLiteral("Acme Corp")));
}

QFuture<void> NotesTour::prepare(const std::optional<QString> &preferNotebook, bool sampleOnly)
{
    set(m_stage, Stage::offer);
    set(m_problem, {});
    if (sampleOnly || !m_peers.snapshot) {
        useSample();
        return QtFuture::makeReadyFuture();
    }
    // One snapshot serves both searches, so the company is looked up in the same state of the
    // library the page was picked from.
    const LibrarySnapshot snapshot = m_peers.snapshot();
    // The continuation returns a future itself, and `unwrap` flattens the two: the caller's future
    // finishes once the company is set, not when the page is found.
    return OffThread::then(this, pickPage(this, snapshot, preferNotebook), [this, snapshot](std::optional<PageInfo> page) {
        if (!page) {
            useSample();
            return QtFuture::makeReadyFuture();
        }
        set(m_pageID, std::optional<QString>(page->id));
        set(m_usingSample, false);
        return OffThread::then(this, companyMentioned(this, snapshot, *page), [this](std::optional<QString> company) {
            set(m_company, company);
        });
    }).unwrap();
}

QFuture<void> NotesTour::accept()
{
    if (m_usingSample) {
        // Shared by the missing and the working `ensureSample`. A failure leaves the stage as it
        // is with a problem sentence, so the user can try again.
        const auto made = [this](const std::optional<QString> &sample) {
            if (!sample) {
                set(m_problem, std::optional<QString>(QStringLiteral("Velt couldn't create the sample page.")));
                return;
            }
            set(m_pageID, sample);
            set(m_problem, {});
            if (m_peers.showSample)
                m_peers.showSample(*sample);
            set(m_stage, Stage::clean);
        };
        if (!m_peers.ensureSample) {
            made(std::nullopt);
            return QtFuture::makeReadyFuture();
        }
        return OffThread::then(this, m_peers.ensureSample(), made);
    }
    if (!m_pageID)
        return QtFuture::makeReadyFuture();
    const QString pageID = *m_pageID;
    // Asked again although the candidates left private notebooks out: that was the snapshot taken
    // in `prepare`, and the page's notebook may have changed since.
    if (!m_peers.isPrivate || m_peers.isPrivate(pageID)) {
        set(m_problem,
            std::optional<QString>(QStringLiteral("That note is in a private notebook, so Velt won't send it to your AI.")));
        return QtFuture::makeReadyFuture();
    }
    if (!m_peers.ready || !m_peers.ready() || !m_peers.pass) {
        set(m_problem, std::optional<QString>(QStringLiteral("Connect your AI first, then try again.")));
        return QtFuture::makeReadyFuture();
    }
    // With no page open `openPageID` gives none, which differs from the page's ID, so the page is
    // opened in that case too.
    if (m_peers.openPageID && m_peers.openPageID() != pageID && m_peers.openPage)
        m_peers.openPage(pageID);
    if (m_peers.showSplit)
        m_peers.showSplit();
    set(m_stage, Stage::running);
    return OffThread::then(this, m_peers.pass(pageID), [this](bool passed) {
        if (passed) {
            set(m_stage, Stage::clean);
            return;
        }
        set(m_stage, Stage::offer);
        // The stage has gone back to the offer, so `accept` can be called again; the engine's own
        // sentence is preferred to the general one.
        const std::optional<QString> failure = m_peers.passFailure ? m_peers.passFailure() : std::nullopt;
        set(m_problem, std::optional<QString>(
                           failure.value_or(QStringLiteral("Your AI didn't answer just now. Try again in a minute."))));
    });
}
