// Page-level operations that start from the page header or the editor: tags, the note mode, links,
// local files that need the user's word before they open, the example link and research on a selection.
#include "Storage/DateCoding.h"
#include "Storage/Tagging.h"

#include "App/Operations/PageActions.h"

#include "App/Core/AppLog.h"
#include "App/Editing/EditorSession.h"
#include "App/Editing/EditorTexts.h"
#include "App/Library/LibrarySession.h"
#include "App/Editing/LibraryWriter.h"
#include "App/Core/Messages.h"
#include "Import/NoteImporter.h"
#include "App/Core/Observed.h"
#include "App/Core/WindowState.h"
#include "Editor/Core/EditorBridge.h"
#include "Platform/TextCoding.h"
#include "Platform/FilePackage.h"
#include "Storage/LibraryStore.h"
#include "Storage/YAMLMap.h"
#include "Storage/PageDocument.h"
#include "Storage/LibrarySnapshot.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QMimeDatabase>
#include <QPointer>
#include <QSet>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>

namespace {

// Ends both wordings of localOpenWarning. It starts with the full stop, so the text before it must
// not bring its own.
const QString kTrustTail = QStringLiteral(". Open it only if you trust where this note came from.");

// Links written by the earlier product carry its word as the scheme.
QString currentLink(const QString &link)
{
    // The colon is part of the prefix, so a longer scheme that merely starts with the same letters
    // doesn't match. The prefix has 9 characters and the cut is made at 8, which keeps the colon:
    // "://page/ID" is left for the new scheme to go in front of.
    static const QString legacy = QStringLiteral("brindlow:");
    if (link.startsWith(legacy))
        return QStringLiteral("velt") + link.mid(legacy.size() - 1);
    return link;
}

// The extensions of files that start programs. The first group comes from the systems pages are shared
// with; the second are this desktop's own launchers, installers and scripts.
const QSet<QString> &runnableExtensions()
{
    // Lower case and without the dot, because canRun looks up the lower-cased suffix. Only the
    // part after the last dot is compared, so an entry with a dot inside would never match.
    static const QSet<QString> list = {
        QStringLiteral("app"),      QStringLiteral("command"),     QStringLiteral("sh"),
        QStringLiteral("bash"),     QStringLiteral("zsh"),         QStringLiteral("csh"),
        QStringLiteral("tool"),     QStringLiteral("terminal"),    QStringLiteral("workflow"),
        QStringLiteral("action"),   QStringLiteral("scpt"),        QStringLiteral("scptd"),
        QStringLiteral("applescript"), QStringLiteral("pkg"),      QStringLiteral("mpkg"),
        QStringLiteral("dmg"),      QStringLiteral("jar"),         QStringLiteral("py"),
        QStringLiteral("rb"),       QStringLiteral("pl"),          QStringLiteral("php"),
        QStringLiteral("js"),       QStringLiteral("osax"),        QStringLiteral("prefpane"),
        QStringLiteral("webloc"),   QStringLiteral("inetloc"),     QStringLiteral("fileloc"),
        QStringLiteral("shortcut"), QStringLiteral("definition"),
        // Linux desktop
        QStringLiteral("desktop"),  QStringLiteral("appimage"),    QStringLiteral("run"),
        QStringLiteral("deb"),      QStringLiteral("rpm"),         QStringLiteral("flatpak"),
        QStringLiteral("flatpakref"), QStringLiteral("snap"),      QStringLiteral("exe"),
        QStringLiteral("msi"),      QStringLiteral("bat"),         QStringLiteral("fish"),
    };
    return list;
}

QString kindLabel(ResearchKind kind)
{
    // There is no default case, so a compiler that warns about switches can point out a kind added
    // later. researchSelection puts the label, in lower case, into its request text.
    switch (kind) {
    case ResearchKind::company: return QStringLiteral("Company");
    case ResearchKind::person: return QStringLiteral("Person");
    case ResearchKind::topic: return QStringLiteral("Topic or term");
    case ResearchKind::competitor: return QStringLiteral("Competitor");
    case ResearchKind::claim: return QStringLiteral("Claim");
    case ResearchKind::place: return QStringLiteral("Place or logistics");
    }
    return QString();
}

} // namespace

PageActions::PageActions(LibrarySession &library, EditorSession &editor, WindowState &window, LibraryWriter &writer,
                         Messages &messages, QObject *parent)
    : QObject(parent), m_library(library), m_editor(editor), m_window(window), m_writer(writer), m_messages(messages)
{
    // Without an editor nothing is connected. This is done only once, here, so the editor has to
    // exist before this object is built for its signals to arrive.
    if (EditorBridge *page = m_editor.editor()) {
        connect(page, &EditorBridge::linkActivated, this, &PageActions::openLink);
        connect(page, &EditorBridge::researchRequested, this,
                [this](std::optional<ResearchKind> kind) { researchSelection(kind); });
    }
}

// Refers to the library's snapshot of the moment. Copy what is needed out of it before calling
// anything that may save, since a save can put another snapshot in its place.
const LibrarySnapshot &PageActions::snapshot() const { return m_library.snapshot(); }

// Brings the document in memory in line with its file after a write to the page's metadata. Does
// nothing when another page, or none, is open.
void PageActions::rereadOpenDocument(const QString &pageID)
{
    const std::optional<OpenPage> &open = m_editor.openPage();
    if (!open || open->id != pageID)
        return;
    try {
        // Works on a copy: if readPage throws, setOpenPage isn't reached and the session keeps
        // what it had.
        OpenPage page = *open;
        page.doc = m_library.store().readPage(page.url);
        m_editor.setOpenPage(page);
    } catch (const VeltError &error) {
        // The open document stays as it was; the failure was reported by the write, or shows at the next read.
        qCWarning(lcApp).noquote() << "Open page not read again:" << error.sentence() << error.details();
    }
}

void PageActions::setPendingLocalOpen(const std::optional<QString> &file)
{
    if (assignChanged(m_pendingLocalOpen, file))
        Q_EMIT pendingLocalOpenChanged();
}

// ---------------------------------------------------------------- Tags and note mode

void PageActions::setTags(const QStringList &tags, const QString &pageID)
{
    const auto it = snapshot().pagesByID.constFind(pageID);
    if (it == snapshot().pagesByID.constEnd())
        return;
    // Copied before the flush, which may replace the snapshot that `it` points into.
    const QString url = it->url;
    // Typing not yet saved goes to the file first. The document is read back from that file below,
    // and would otherwise come back without it.
    m_editor.flushPendingSave();

    QStringList list;
    for (const QString &tag : tags) {
        const QString normal = Tagging::normalize(tag);
        // Tags that normalize to nothing are dropped, and of several that normalize to the same
        // text the first keeps its place.
        if (!normal.isEmpty() && !list.contains(normal))
            list << normal;
    }
    // The tags and the new `modified` time are set in one edit of the page.
    m_writer.change({}, [&](LibraryWriter::Change &change) {
        change.editPage(url, [&](YAMLMap &meta) {
            meta.setList(QStringLiteral("tags"), list);
            meta.setRaw(QStringLiteral("modified"), DateCoding::internet(m_library.clock().now()));
        });
    });
    // Noted before the re-read, so the report below goes by the page that was open when the tags
    // were written.
    const bool isOpen = m_editor.openPage() && m_editor.openPage()->id == pageID;
    rereadOpenDocument(pageID);
    if (isOpen)
        m_editor.reportSaved(pageID);
}

// Follows the steps of setTags: copy the path, flush, write, read again. It leaves `modified`
// alone and reports no save.
void PageActions::setMode(const std::optional<QString> &mode, const QString &pageID)
{
    const auto it = snapshot().pagesByID.constFind(pageID);
    if (it == snapshot().pagesByID.constEnd())
        return;
    const QString url = it->url;
    m_editor.flushPendingSave();
    m_writer.change({}, [&](LibraryWriter::Change &change) {
        change.editPage(url, [&](YAMLMap &meta) {
            meta.setRaw(QStringLiteral("mode"),
                        mode ? std::optional<QString>(YAMLMap::quoteIfNeeded(*mode)) : std::nullopt);
        });
    });
    rereadOpenDocument(pageID);
}

// ---------------------------------------------------------------- Local files

void PageActions::openPendingLocal()
{
    if (m_pendingLocalOpen)
        Q_EMIT fileOpenRequested(*m_pendingLocalOpen);
    // Cleared after the signal and also when nothing was pending, so a second call has no file
    // left to open.
    setPendingLocalOpen(std::nullopt);
}

void PageActions::cancelPendingLocal() { setPendingLocalOpen(std::nullopt); }

// Goes from the name to the disk and back to the name; the first test that settles it gives the
// answer. A file that doesn't exist can still count as runnable by its extension.
bool PageActions::canRun(const QString &url)
{
    const QFileInfo info(url);
    if (runnableExtensions().contains(info.suffix().toLower()))
        return true;
    // Folders have to be settled before the permission test: they normally carry the execute bit,
    // so every ordinary folder would otherwise count as a program.
    if (info.isDir())
        return FilePackage::isPackage(url);
    if (info.exists() && info.isExecutable())
        return true;
    if (info.suffix().isEmpty())
        return false;
    // What the desktop's file types say of the name's extension.
    static const QStringList runnableTypes = {
        QStringLiteral("application/x-executable"),    QStringLiteral("application/x-shellscript"),
        QStringLiteral("application/x-desktop"),       QStringLiteral("application/x-ms-dos-executable"),
        QStringLiteral("application/x-msdownload"),    QStringLiteral("application/vnd.appimage"),
        QStringLiteral("application/x-sharedlib"),     QStringLiteral("application/x-executable-script"),
        QStringLiteral("application/vnd.debian.binary-package"), QStringLiteral("application/x-rpm"),
    };
    // MatchExtension goes by the name alone; the contents aren't read.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    // An extension the type database doesn't know gives the default type, which says nothing about
    // running.
    if (!type.isValid() || type.isDefault())
        return false;
    // `inherits` is true for the type itself and for types derived from it, so a kind of script
    // that has a listed type as its parent is caught as well.
    for (const QString &runnable : runnableTypes)
        if (type.inherits(runnable))
            return true;
    return false;
}

QString PageActions::localOpenWarning(const QString &url)
{
    const QFileInfo info(url);
    const QString name = kQuoteOpen + info.fileName() + kQuoteClose;
    // Runnable files get this wording wherever they are. openLink holds back a file that can run
    // or lies outside the library, so for its files the second wording is left to those outside.
    if (canRun(url))
        return name + QStringLiteral(" is an app or script and can run programs on this device") + kTrustTail;
    return name + QStringLiteral(" is outside your notes, at ") + QDir::cleanPath(info.absolutePath()) + kTrustTail;
}

// ---------------------------------------------------------------- Links

void PageActions::openLink(const QString &rawLink)
{
    // Sorts the link by its form: a page link, then a web or mail address, and whatever is left is
    // taken as a path. A path that belongs to a page of the library opens that page; another
    // existing file is opened or held back; the rest ends in an error message.
    const QString link = currentLink(rawLink);
    static const QString pagePrefix = QStringLiteral("velt://page/");
    if (link.startsWith(pagePrefix)) {
        m_editor.openPageForTyping(link.mid(pagePrefix.size()));
        return;
    }
    const QUrl asURL(link, QUrl::StrictMode);
    // An invalid link gets an empty scheme and so goes on to be treated as a path. A plain file
    // name with a space in it, such as "My list.pdf", takes this way because strict parsing
    // refuses it.
    const QString scheme = asURL.isValid() ? asURL.scheme().toLower() : QString();
    if (scheme == u"http" || scheme == u"https" || scheme == u"mailto") {
        Q_EMIT webLinkOpenRequested(link);
        return;
    }
    // What is left is treated as a link from the open page, whose folder is the base for relative
    // paths.
    if (!m_editor.openPage())
        return;

    // "plan%20b.png" becomes "plan b.png"; a link that can't be decoded is used as it stands.
    const QString decoded = TextCoding::percentDecoded(link).value_or(link);
    static const QString libPrefix = QStringLiteral("velt://lib/");
    QString target;
    if (link.startsWith(libPrefix)) {
        // The prefix has no percent signs, so it is equally long in the decoded text and can be
        // cut off there. cleanPath folds "..", which may lead out of the library; the test before
        // opening therefore looks at the folded path.
        target = QDir::cleanPath(m_library.store().root() + u'/' + decoded.mid(libPrefix.size()));
    } else if (link.startsWith(QStringLiteral("file://")) && asURL.isValid() && asURL.isLocalFile()) {
        // toLocalFile does its own decoding, so it starts from the parsed URL. Using `decoded`
        // would decode the path twice.
        target = QDir::cleanPath(asURL.toLocalFile());
    } else {
        // From a page in "/notes/A", the link "../B/x.pdf" gives "/notes/B/x.pdf".
        target = QDir::cleanPath(QFileInfo(m_editor.openPage()->url).absolutePath() + u'/' + decoded);
    }

    std::optional<QString> linked;
    // Paths are compared as text, so both sides go through cleanPath.
    for (const PageInfo &page : snapshot().pagesByID)
        if (QDir::cleanPath(page.url) == target) {
            linked = page.id;
            break;
        }
    // Opened once the walk is over: opening writes the typing of the page left, which puts a new snapshot
    // in place of the one walked.
    if (linked) {
        m_editor.openPageForTyping(*linked);
        return;
    }
    if (QFileInfo::exists(target)) {
        // Opened at once only when the file is inside the library and canRun says no. Otherwise it
        // waits for openPendingLocal or cancelPendingLocal, and a later link of this kind takes
        // its place.
        if (NoteImporter::inside(target, m_library.store().root()) && !canRun(target)) {
            Q_EMIT fileOpenRequested(target);
        } else {
            setPendingLocalOpen(target);
        }
        return;
    }
    m_messages.showError(kQuoteOpen + decoded + kQuoteClose + QStringLiteral(" can't be found."));
}

// ---------------------------------------------------------------- The example link

void PageActions::offerExample(const QString &pageID)
{
    // The window's state is set even when the editor shows another page; only the placeholder
    // below needs the page to be in the editor.
    m_window.setFreshPageID(pageID);
    m_window.setExampleLinkHidden(false);
    if (!m_editor.editor() || m_editor.editorPageID() != pageID)
        return;
    // The call is queued and runs after the current event, when this object or the editor may be
    // gone; hence the guarded pointer and the second look at the editor.
    QPointer<PageActions> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, pageID] {
            if (!self || !self->m_editor.editor())
                return;
            // Freshness is asked again at this point, since another page may have become the fresh
            // one in the meantime.
            const EditorPlaceholder placeholder = editorPlaceholder(self->m_window.freshPageID() == pageID);
            self->m_editor.editor()->setPlaceholder(placeholder.text, placeholder.room);
        },
        Qt::QueuedConnection);
}

bool PageActions::showsExampleLink() const
{
    // Holds only while the fresh page is also the open one and the link hasn't been hidden, so
    // opening another page is enough to take it away.
    return m_window.freshPageID() && m_editor.openPage() && m_editor.openPage()->id == *m_window.freshPageID() && !m_window.exampleLinkHidden();
}

QFuture<void> PageActions::showExample()
{
    m_window.setExampleLinkHidden(true);
    QPointer<PageActions> self(this);
    // Shared by both ways out below. A result may carry a page, a problem, both or neither; the
    // page is opened only if it isn't open already, and the advice is shown in each case.
    const auto finish = [self](const ExampleTour &tour) {
        if (!self)
            return;
        if (tour.pageID && (!self->m_editor.openPage() || self->m_editor.openPage()->id != *tour.pageID))
            self->m_editor.openPageByID(*tour.pageID);
        if (tour.problem)
            self->m_messages.setStatusMessage(*tour.problem);
        self->m_window.showAdvice();
    };
    // With no tour function set, the same ending runs at once with a message and no page, and the
    // returned future is already finished.
    if (!runExampleTour) {
        finish(ExampleTour{std::nullopt, QStringLiteral("The sample page isn't available in this version of Velt yet.")});
        return QtFuture::makeReadyFuture();
    }
    // With `this` as context the ending runs on this object's thread.
    return runExampleTour().then(this, finish);
}

// ---------------------------------------------------------------- Research on a selection

QFuture<std::optional<PageActions::ResearchRequest>> PageActions::researchSelection(std::optional<ResearchKind> kind,
                                                                              std::optional<QString> text)
{
    QPointer<PageActions> self(this);
    // Turns the source text into a request, or into a status message and no value. All three ways
    // of getting the text end here, so they share the same checks.
    const auto build = [self, kind](const QString &source) -> std::optional<ResearchRequest> {
        if (!self)
            return std::nullopt;
        // Trimmed first, so line breaks at the ends vanish and those inside become spaces:
        // "\nred\nfox\n" gives "red fox".
        const QString oneLine = source.trimmed().replace(u'\n', u' ');
        if (oneLine.isEmpty()) {
            self->m_messages.setStatusMessage(QStringLiteral("Select some text to research first."));
            return std::nullopt;
        }
        // Punctuation, digits or symbols alone name nothing a search could find.
        const QList<uint> points = oneLine.toUcs4();
        // Checked by whole code points, because a letter stored as two UTF-16 units isn't a letter
        // in either half. "2024: 15%" is refused, while "Q3" passes for its Q.
        if (std::none_of(points.cbegin(), points.cend(), [](uint point) { return QChar::isLetter(char32_t(point)); })) {
            self->m_messages.setStatusMessage(
                QStringLiteral("Select a name, a company or a topic to research; the selection has no words in it."));
            return std::nullopt;
        }
        // 300 units stay as they are; 301 are cut to 300 and get the ellipsis.
        const QString subject = oneLine.size() > 300 ? oneLine.left(300) + QStringLiteral("\u2026") : oneLine;
        QString line;
        // Only the start is searched for, so a long selection that runs past the end of its line
        // can still be placed. The first line containing it wins; `line` stays empty when none
        // does.
        const QString probe = subject.left(40);
        const QString body = self->m_editor.openPage() ? self->m_editor.openPage()->doc.body : QString();
        for (const QString &candidate : body.split(u'\n'))
            if (candidate.contains(probe)) {
                line = candidate;
                break;
            }
        QSet<QString> companies;
        // The section titles serve as the known company names for the guess. Spaces and tabs at
        // the ends are taken off so that they don't get in the way of a comparison.
        for (const SectionInfo &section : self->snapshot().sectionsByID) {
            QString title = section.title;
            while (!title.isEmpty() && (title.front() == u' ' || title.front() == u'\t'))
                title.remove(0, 1);
            while (!title.isEmpty() && (title.back() == u' ' || title.back() == u'\t'))
                title.chop(1);
            companies.insert(title);
        }
        ResearchRequest request;
        // A kind chosen by the caller wins, then the guess if a guessing function is set, then
        // `topic`.
        request.kind = kind ? *kind : self->guessKind ? self->guessKind(subject, line, companies) : ResearchKind::topic;
        request.subject = subject;
        request.pageID = self->m_editor.openPage() ? std::optional<QString>(self->m_editor.openPage()->id) : std::nullopt;
        // A claim has its own wording; a company gives "Research this company: " and the subject.
        if (request.kind == ResearchKind::claim)
            request.request = QStringLiteral("Check this claim: ") + subject;
        else
            request.request = QStringLiteral("Research this ") + kindLabel(request.kind).toLower() +
                              QStringLiteral(": ") + subject;
        // The advice is shown before the signal, so receivers of the request find it already asked
        // for.
        self->m_window.showAdvice();
        Q_EMIT self->researchStarted(request);
        return request;
    };
    if (text)
        return QtFuture::makeReadyFuture(build(*text));
    // The empty text runs into the first check of `build`, so a missing editor gives the same hint
    // as an empty selection.
    if (!m_editor.editor())
        return QtFuture::makeReadyFuture(build(QString()));
    // The editor delivers its selection later; `build` then runs on this object's thread and reads
    // the page open at that time.
    return m_editor.editor()->selectionText().then(this, build);
}
