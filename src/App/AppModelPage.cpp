// Page-level operations that start from the page header or the editor: tags, the note mode, links,
// local files that need the user's word before they open, the example link and research on a selection.
#include "App/AppModel.h"

#include "App/EditorTexts.h"
#include "App/NoteImporter.h"
#include "Editor/Core/EditorBridge.h"
#include "Platform/FilePackage.h"
#include "Platform/Prefs.h"
#include "Storage/DateCoding.h"
#include "Storage/LibraryStore.h"
#include "Storage/Tagging.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QMimeDatabase>
#include <QProcess>
#include <QSet>
#include <QStringDecoder>
#include <QUrl>

namespace {

// Finishes both texts of localOpenWarning, so it starts with the full stop that closes their
// sentence.
const QString kTrustTail = QStringLiteral(". Open it only if you trust where this note came from.");

// Links written by the earlier product carry its word as the scheme.
QString currentLink(const QString &link)
{
    static const QString legacy = QStringLiteral("brindlow:");
    if (link.startsWith(legacy))
        return QStringLiteral("velt") + link.mid(legacy.size() - 1);
    return link;
}

// Percent escapes removed; nothing when an escape is malformed or the bytes are not UTF-8.
std::optional<QString> percentDecoded(const QString &text)
{
    // Escapes are checked by hand first, because QByteArray::fromPercentEncoding reports no error
    // for a malformed one. "a%20b" passes and becomes "a b", while "100%" and "5%zz" give nothing.
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%')
            continue;
        // The cast to uchar matters: bytes of non-ASCII text can be negative as char, which
        // isxdigit does not accept.
        if (i + 2 >= utf8.size() || !isxdigit(uchar(utf8[i + 1])) || !isxdigit(uchar(utf8[i + 2])))
            return std::nullopt;
        i += 2;
    }
    const QByteArray bytes = QByteArray::fromPercentEncoding(utf8);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString is what runs the decoder, so hasError means something only after
    // this line. Stateless makes a sequence cut off at the end count as an error instead of
    // waiting for more bytes.
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

// The extensions of files that start programs. The first group comes from the systems pages are shared
// with; the second are this desktop's own launchers, installers and scripts.
const QSet<QString> &runnableExtensions()
{
    // Entries must be lower case and without the dot, since canRun looks up the lower-cased
    // suffix.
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

// The stand-in for research's own guess until that engine lands: a subject that names one of the
// user's sections is a company, anything else a topic.
ResearchKind guessKind(const QString &subject, const QSet<QString> &companies)
{
    // The whole subject has to match, in any letter case: with a section "Harbor", the subject
    // "harbor" is a company and "harbor prices" a topic.
    for (const QString &company : companies)
        if (!company.isEmpty() && company.compare(subject, Qt::CaseInsensitive) == 0)
            return ResearchKind::company;
    return ResearchKind::topic;
}

QString kindLabel(ResearchKind kind)
{
    // There is no default case, so a compiler that checks enum switches can point out a kind added
    // later. The labels also go, in lower case, into the request text of researchSelection.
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

// After a front-matter change the open page shows what is now on disk. On a failed read the open document
// stays as it was; the failure was reported by the write, or shows at the next read.
void rereadOpenDocument(AppModel &model, const QString &pageID)
{
    const std::optional<OpenPage> &open = model.openPage();
    if (!open || open->id != pageID)
        return;
    try {
        // The change is made on a copy, so when readPage throws, setOpenPage is never reached and
        // the model keeps the document it had.
        OpenPage page = *open;
        page.doc = model.store().readPage(page.url);
        model.setOpenPage(page);
    } catch (const std::exception &) {
    }
}

} // namespace

// The address is passed as one argument and not through a shell, so spaces and quotes in it need
// no escaping.
void AppModel::openWithDesktop(const QString &url) { QProcess::startDetached(QStringLiteral("xdg-open"), {url}); }

// Needs the editor to exist already; without one it returns and connects nothing. The callbacks
// hold a QPointer, which turns null when the model is destroyed, so a late call from the editor
// does nothing.
void AppModel::wirePageCallbacks()
{
    if (!m_editor)
        return;
    QPointer<AppModel> self(this);
    m_editor->onOpenLink = [self](const QString &href) {
        if (self)
            self->openLink(href);
    };
    m_editor->onResearch = [self](std::optional<ResearchKind> kind) {
        if (self)
            self->researchSelection(kind);
    };
}

// ---------------------------------------------------------------- Tags and note mode

void AppModel::setTags(const QStringList &tags, const QString &pageID)
{
    const auto it = m_library.pagesByID.constFind(pageID);
    if (it == m_library.pagesByID.constEnd())
        return;
    // Copied out here because the iterator points into m_library, and the steps below save and
    // reload. Nothing after this line relies on it.
    const QString url = it->url;
    // Has to come before readPage: the whole document is written back below, so typing still
    // waiting to be saved must already be in the file or the older body would be written again.
    flushPendingSave();

    QStringList list;
    // Duplicates are judged after normalizing, so two spellings of one tag leave a single entry at
    // the place of the first. Tags that normalize to nothing are dropped.
    for (const QString &tag : tags) {
        const QString normal = Tagging::normalize(tag);
        if (!normal.isEmpty() && !list.contains(normal))
            list << normal;
    }
    // Recorded before the file changes, so that the record already exists when the change is
    // noticed.
    recordOwnWrite(url);
    try {
        PageDocument doc = m_store->readPage(url);
        // The list replaces the page's earlier tags as a whole; callers pass the full set, not
        // only the additions.
        doc.meta.setList(QStringLiteral("tags"), list);
        doc.meta.setRaw(QStringLiteral("modified"), DateCoding::internet(m_clock.now()));
        m_store->writePage(doc, url);
    } catch (const std::exception &error) {
        // A failure is reported but does not end the method: the reread and reload below still
        // run, so the screen follows what the file really holds.
        report(error);
    }
    // Noted before the reread and the reload. The test after them checks m_openPage and the
    // library again, because the hooks dereference the open page and are given the page's entry
    // from the reloaded library.
    const bool isOpen = m_openPage && m_openPage->id == pageID;
    rereadOpenDocument(*this, pageID);
    reload();
    if (isOpen && m_openPage && m_library.pagesByID.contains(pageID))
        runHooks(afterPageSaved, m_library.pagesByID.value(pageID), m_openPage->doc);
}

void AppModel::setMode(const std::optional<QString> &mode, const QString &pageID)
{
    // Takes the same steps in the same order as setTags, but leaves the "modified" field alone and
    // runs no afterPageSaved hooks.
    const auto it = m_library.pagesByID.constFind(pageID);
    if (it == m_library.pagesByID.constEnd())
        return;
    const QString url = it->url;
    flushPendingSave();
    recordOwnWrite(url);
    try {
        PageDocument doc = m_store->readPage(url);
        // setRaw takes the text as it will stand in the front matter, so a mode that YAML could
        // misread is quoted first. No mode is passed on as no value, not as an empty string.
        doc.meta.setRaw(QStringLiteral("mode"),
                        mode ? std::optional<QString>(YAMLMap::quoteIfNeeded(*mode)) : std::nullopt);
        m_store->writePage(doc, url);
    } catch (const std::exception &error) {
        report(error);
    }
    rereadOpenDocument(*this, pageID);
    reload();
}

// ---------------------------------------------------------------- Local files

void AppModel::openPendingLocal()
{
    // Carries out the opening that openLink put on hold. The held path is cleared in either case,
    // so a second call opens nothing.
    if (m_pendingLocalOpen && openFile)
        openFile(*m_pendingLocalOpen);
    setPendingLocalOpen(std::nullopt);
}

// Decides whether openLink may open a file directly and which text localOpenWarning gives. The
// tests run from the name to the disk to the desktop's type list, and the first one that settles
// the matter ends the check. The suffix test comes first and needs no file, so "Setup.SH" counts
// as runnable even if it does not exist.
bool AppModel::canRun(const QString &url)
{
    const QFileInfo info(url);
    if (runnableExtensions().contains(info.suffix().toLower()))
        return true;
    // Folders are settled before the permission test, since they normally carry the execute bit
    // just to be entered and would all count as programs.
    if (info.isDir())
        return FilePackage::isPackage(url);
    // The permission alone is enough here: a "notes.txt" marked executable counts as runnable.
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
    // MatchExtension goes by the name only, so the file's content is not read.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    // An unknown extension yields the default type, which says nothing about running, so it counts
    // as not runnable.
    if (!type.isValid() || type.isDefault())
        return false;
    // inherits is true for the type itself and for types derived from it, so specialised kinds of
    // a listed type are caught without an entry of their own.
    for (const QString &runnable : runnableTypes)
        if (type.inherits(runnable))
            return true;
    return false;
}

// The runnable text takes precedence over the location text, because openLink also holds back
// runnable files that lie inside the library, where "outside your notes" would be untrue.
QString AppModel::localOpenWarning(const QString &url, const QString & /*library*/)
{
    const QFileInfo info(url);
    const QString name = kQuoteOpen + info.fileName() + kQuoteClose;
    if (canRun(url))
        return name + QStringLiteral(" is an app or script and can run programs on this device") + kTrustTail;
    return name + QStringLiteral(" is outside your notes, at ") + QDir::cleanPath(info.absolutePath()) + kTrustTail;
}

// ---------------------------------------------------------------- Links

void AppModel::openLink(const QString &rawLink)
{
    // Tries the link as a page id, then as a web or mail address, then as a path. The old scheme
    // is translated first so that the prefix tests below need to know only the current one.
    const QString link = currentLink(rawLink);
    static const QString pagePrefix = QStringLiteral("velt://page/");
    if (link.startsWith(pagePrefix)) {
        openPageByID(link.mid(pagePrefix.size()));
        return;
    }
    // A link that fails strict parsing, such as a file name with a bare space, gets an empty
    // scheme and goes on as a path.
    const QUrl asURL(link, QUrl::StrictMode);
    const QString scheme = asURL.isValid() ? asURL.scheme().toLower() : QString();
    if (scheme == u"http" || scheme == u"https" || scheme == u"mailto") {
        // Web and mail links end here even when no handler is set, so they are never looked up as
        // files.
        if (openWebLink)
            openWebLink(link);
        return;
    }
    // Everything from here on needs an open page, because a plain path is resolved from that
    // page's folder.
    if (!m_openPage)
        return;

    // A link that cannot be decoded is used as it stands. "a%20b.md" looks for "a b.md", while
    // "100% done.md" keeps its name because "% d" is no escape.
    const QString decoded = percentDecoded(link).value_or(link);
    static const QString libPrefix = QStringLiteral("velt://lib/");
    QString target;
    if (link.startsWith(libPrefix)) {
        target = QDir::cleanPath(m_store->root() + u'/' + decoded.mid(libPrefix.size()));
    } else if (link.startsWith(QStringLiteral("file://")) && asURL.isValid() && asURL.isLocalFile()) {
        // Taken from the URL and not from decoded, since toLocalFile removes the escapes itself;
        // doing it twice would turn "%2520" into a space.
        target = QDir::cleanPath(asURL.toLocalFile());
    } else {
        // For the open page /n/A/p.md, the link "../B/q.md" gives /n/B/q.md. cleanPath resolves
        // the dots in the text alone, which the comparison with page paths below relies on.
        target = QDir::cleanPath(QFileInfo(m_openPage->url).absolutePath() + u'/' + decoded);
    }

    // Notes are matched before the file test, so a link to one opens in the app by its id and not
    // in another program.
    for (const PageInfo &page : m_library.pagesByID)
        if (QDir::cleanPath(page.url) == target) {
            openPageByID(page.id);
            return;
        }
    if (QFileInfo::exists(target)) {
        // Only a file that is inside the library and not runnable opens at once. The others wait
        // as the pending path until openPendingLocal is called.
        if (NoteImporter::inside(target, m_store->root()) && !canRun(target)) {
            if (openFile)
                openFile(target);
        } else {
            setPendingLocalOpen(target);
        }
        return;
    }
    // Details of an earlier error are cleared first, so they do not stand beside the new message.
    setErrorDetails(std::nullopt);
    setErrorMessage(kQuoteOpen + decoded + kQuoteClose + QStringLiteral(" can't be found."));
}

// ---------------------------------------------------------------- The example link

void AppModel::offerExample(const QString &pageID)
{
    setFreshPageID(pageID);
    setExampleLinkHidden(false);
    // The placeholder belongs to the page in the editor, so it changes only if that is this page.
    // The link's state above is set in either case.
    if (!m_editor || editorPageID != pageID)
        return;
    QPointer<AppModel> self(this);
    // Queued, so it runs once control is back in the event loop. The model and the editor are
    // tested again because either may be gone by then, and the placeholder follows the fresh page
    // of that moment.
    QMetaObject::invokeMethod(
        this,
        [self, pageID] {
            if (!self || !self->m_editor)
                return;
            const EditorPlaceholder placeholder = editorPlaceholder(self->m_freshPageID == pageID);
            self->m_editor->setPlaceholder(placeholder.text, placeholder.room);
        },
        Qt::QueuedConnection);
}

bool AppModel::showsExampleLink() const
{
    // The test of m_freshPageID has to stay in front, since the comparison dereferences it.
    return m_freshPageID && m_openPage && m_openPage->id == *m_freshPageID && !m_exampleLinkHidden;
}

QFuture<void> AppModel::showExample()
{
    setExampleLinkHidden(true);
    QPointer<AppModel> self(this);
    // Shared by both ways out below, so the panel opens on its advice tab whether the tour ran or
    // not. The tour's page is opened only if it is not open already.
    const auto finish = [self](const ExampleTour &tour) {
        if (!self)
            return;
        if (tour.pageID && (!self->m_openPage || self->m_openPage->id != *tour.pageID))
            self->openPageByID(*tour.pageID);
        if (tour.problem)
            self->setStatusMessage(*tour.problem);
        self->setShowClaudePanel(true);
        self->m_prefs.set(QStringLiteral("claudePanelTab"), QStringLiteral("advice"));
    };
    if (!runExampleTour) {
        finish(ExampleTour{std::nullopt, QStringLiteral("The sample page isn't available in this version of Velt yet.")});
        return QtFuture::makeReadyFuture();
    }
    // Passing this as the context runs finish on the model's thread, and not at all if the model
    // is destroyed first.
    return runExampleTour().then(this, finish);
}

// ---------------------------------------------------------------- Research on a selection

QFuture<std::optional<AppModel::ResearchRequest>> AppModel::researchSelection(std::optional<ResearchKind> kind,
                                                                              std::optional<QString> text)
{
    QPointer<AppModel> self(this);
    // Turns the text into a request and starts it, whichever of the three returns at the end
    // supplied it. It gives nothing if the model is gone or the text is blank, and then no panel
    // opens.
    const auto build = [self, kind](const QString &source) -> std::optional<ResearchRequest> {
        if (!self)
            return std::nullopt;
        const QString oneLine = source.trimmed().replace(u'\n', u' ');
        if (oneLine.isEmpty()) {
            self->setStatusMessage(QStringLiteral("Select some text to research first."));
            return std::nullopt;
        }
        // Longer text keeps its first 300 characters and gains an ellipsis, so 450 characters
        // become 301.
        const QString subject = oneLine.size() > 300 ? oneLine.left(300) + QStringLiteral("\u2026") : oneLine;
        QString line;
        const QString probe = subject.left(40);
        const QString body = self->m_openPage ? self->m_openPage->doc.body : QString();
        for (const QString &candidate : body.split(u'\n'))
            if (candidate.contains(probe)) {
                line = candidate;
                break;
            }
        Q_UNUSED(line); // the research engine's guess reads it once that engine lands
        QSet<QString> companies;
        for (const SectionInfo &section : self->m_library.sectionsByID) {
            // Titles lose spaces and tabs at both ends so that they can equal the trimmed subject
            // in guessKind. The isEmpty tests guard front and back, which must not be called on an
            // empty string.
            QString title = section.title;
            while (!title.isEmpty() && (title.front() == u' ' || title.front() == u'\t'))
                title.remove(0, 1);
            while (!title.isEmpty() && (title.back() == u' ' || title.back() == u'\t'))
                title.chop(1);
            companies.insert(title);
        }
        ResearchRequest request;
        // A kind chosen by the caller wins over the guess.
        request.kind = kind.value_or(guessKind(subject, companies));
        request.subject = subject;
        request.pageID = self->m_openPage ? std::optional<QString>(self->m_openPage->id) : std::nullopt;
        // A claim is checked, the other kinds are researched: "Check this claim: X" against
        // "Research this company: X".
        if (request.kind == ResearchKind::claim)
            request.request = QStringLiteral("Check this claim: ") + subject;
        else
            request.request = QStringLiteral("Research this ") + kindLabel(request.kind).toLower() +
                              QStringLiteral(": ") + subject;
        self->setShowClaudePanel(true);
        self->m_prefs.set(QStringLiteral("claudePanelTab"), QStringLiteral("advice"));
        // The request is returned even when no startResearch handler is set.
        if (self->startResearch)
            self->startResearch(request);
        return request;
    };
    if (text)
        return QtFuture::makeReadyFuture(build(*text));
    // Without an editor there is no selection, so an empty string takes the same path as blank
    // text and asks the user to select something.
    if (!m_editor)
        return QtFuture::makeReadyFuture(build(QString()));
    // The selection arrives later. The context keeps build on the model's thread, which it needs
    // because it reads and changes the model.
    return m_editor->selectionText().then(this, build);
}
